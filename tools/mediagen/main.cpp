// Writes the demo character's media: skeleton and fight animation, skeleton
// proxy, staff, locator markers, muscles with their data file, the body skin,
// and the materials of all of them. The skin data file is another tool's
// work: it binds the skin written here.
//
//   mediagen <generated media folder> <run folder>
//   mediagen --reference <scale> <output folder>   (see ReferenceWorkload.h)
//
// The output depends on nothing but this program, so every run writes the
// same bytes.

#include "tools/character/CharacterSkeleton.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/HeadlessEngine.h"
#include "tools/character/LocatorMeshes.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleMedia.h"
#include "tools/character/ProxyMesh.h"
#include "ReferenceWorkload.h"
#include "tools/character/SkinMedia.h"
#include "tools/character/StaffMedia.h"

#include <Ogre.h>

#include <cmath>
#include <iostream>
#include <string>

namespace
{
// Everything the character and its staff can reach during the fight, with
// room for the solids, muscles and skins around the bones.
Ogre::AxisAlignedBox motionReach(SkeletonSampler& character, SkeletonSampler& staff)
{
    const float margin = 20.0f;
    Ogre::AxisAlignedBox reach = boneReach(character);
    for (float time : CharacterSkeleton::keyTimes())
    {
        staff.poseAt(time);
        reach.merge(staff.position(0, Ogre::Vector3(0, StaffMedia::halfLength, 0)));
        reach.merge(staff.position(0, Ogre::Vector3(0, -StaffMedia::halfLength, 0)));
    }
    return Ogre::AxisAlignedBox(reach.getMinimum() - margin, reach.getMaximum() + margin);
}

void saveSkeleton(const Ogre::SkeletonPtr& skeleton, const std::string& folder)
{
    // The file keeps the bones as they stand, which must be the bind pose.
    skeleton->reset();
    Ogre::SkeletonSerializer serializer;
    serializer.exportSkeleton(skeleton.get(), folder + "/" + skeleton->getName());
}

// Muscles and skins are rewritten in world coordinates by the viewer and can
// swell to several times their size; their bounds leave room for that.
Ogre::AxisAlignedBox deformableReach(const Ogre::AxisAlignedBox& reach)
{
    const float swelling = 40.0f;
    return Ogre::AxisAlignedBox(reach.getMinimum() - swelling, reach.getMaximum() + swelling);
}

void generateMedia(const std::string& mediaFolder, const std::string& runFolder)
{
    MaterialLibrary::createAll();

    const FightChoreography fight;
    Ogre::SkeletonPtr characterSkeleton = CharacterSkeleton::create(fight);
    SkeletonSampler character(characterSkeleton, CharacterSkeleton::animationName);
    Ogre::SkeletonPtr staffSkeleton = StaffMedia::createSkeleton(character, fight);
    SkeletonSampler staff(staffSkeleton, StaffMedia::animationName);
    const Ogre::AxisAlignedBox reach = motionReach(character, staff);

    saveSkeleton(characterSkeleton, mediaFolder);
    saveSkeleton(staffSkeleton, mediaFolder);
    MeshBuilder::save(ProxyMesh::create(reach), mediaFolder);
    MeshBuilder::save(StaffMedia::createMesh(reach), mediaFolder);
    for (const Ogre::MeshPtr& locator : LocatorMeshes::create())
        MeshBuilder::save(locator, mediaFolder);

    const MuscleMedia muscles(character);
    for (const Ogre::MeshPtr& mesh : muscles.createMeshes(deformableReach(reach)))
        MeshBuilder::save(mesh, mediaFolder);
    muscles.writeDataFile(runFolder);
    std::cout << "mediagen: " << muscles.muscles().size() << " muscles; each stays at least "
              << std::lround(muscles.smallestUpAngle()) << " degrees away from its up reference\n";

    const SkinMedia skin(muscles.muscles());
    MeshBuilder::save(skin.createMesh(deformableReach(reach)), mediaFolder);
    std::cout << "mediagen: skin of " << skin.logicalVertexCount()
              << " vertices (then seam and cap copies), at least "
              << std::round(skin.nearestMuscleGap() * 10.0f) / 10.0f
              << " units outside the muscles\n";

    MaterialLibrary::writeScript(mediaFolder);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == ReferenceWorkload::option)
        return ReferenceWorkload::main(argc, argv);
    if (argc != 3)
    {
        std::cerr << "usage: mediagen <generated media folder> <run folder>\n";
        return 2;
    }
    try
    {
        HeadlessEngine engine;
        generateMedia(argv[1], argv[2]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "mediagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

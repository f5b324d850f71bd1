// Writes the demo character's media: skeleton and fight animation, skeleton
// proxy, staff, locator markers, muscles with their data file, the body skin
// (read from the human body file of Debian's assimp-testmodels), and the
// materials of all of them. The skin data file is another tool's work: it
// binds the skin written here.
//
//   mediagen <generated media folder> <run folder> [<human body file>]
//   mediagen --reference <scale> <output folder>   (see ReferenceWorkload.h)
//
// The output depends on nothing but this program and the body file, so every
// run writes the same bytes. With MEDIAGEN_DEPTHS set in the environment it
// lists how deep every muscle lies under the skin at the bind pose (for
// fitting the muscle catalogue).

#include "ReferenceWorkload.h"
#include "tools/character/BodySkinMedia.h"
#include "tools/character/CharacterSkeleton.h"
#include "tools/character/ClosedSurface.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/FightFit.h"
#include "tools/character/HeadlessEngine.h"
#include "tools/character/LocatorMeshes.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleMedia.h"
#include "tools/character/ProxyMesh.h"
#include "tools/character/StaffMedia.h"

#include <Ogre.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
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

// How deep inside the skin the given points lie at the least (negative:
// outside), and which point that is.
struct Depth
{
    float least = std::numeric_limits<float>::max();
    std::size_t point = 0;
};

Depth leastDepth(const ClosedSurface& skin, const std::vector<Ogre::Vector3>& points)
{
    Depth depth;
    for (std::size_t p = 0; p < points.size(); ++p)
    {
        const float d = skin.signedDistance(points[p]);
        if (d < depth.least)
            depth = {d, p};
    }
    return depth;
}

std::string tenths(float value)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << value;
    return text.str();
}

// Every muscle must lie inside the skin at the bind pose; the report names
// the one that lies shallowest, or every one that reaches out.
void checkMusclesInside(const MuscleMedia& muscles, const ClosedSurface& skin)
{
    Depth shallowest;
    std::string name;
    std::string outside;
    for (const MuscleRecord& muscle : muscles.muscles())
    {
        const Depth depth = leastDepth(skin, muscle.bindVertices);
        if (std::getenv("MEDIAGEN_DEPTHS"))
            std::cout << muscle.design.name << " " << tenths(depth.least) << " at " << depth.point
                      << "\n";
        if (depth.least < 0.0f)
            outside += (outside.empty() ? "" : ", ") + muscle.design.name + " by " +
                       tenths(-depth.least) + " units at point " + std::to_string(depth.point);
        if (depth.least < shallowest.least)
        {
            shallowest = depth;
            name = muscle.design.name;
        }
    }
    if (!outside.empty())
        throw std::runtime_error("muscles reach out of the skin: " + outside);
    std::cout << "mediagen: every muscle lies inside the skin; the shallowest, " << name << ", "
              << tenths(shallowest.least) << " units under it\n";
}

// The skeleton proxy's solids stand inside the body at the bind pose.
void checkProxyInside(const Ogre::MeshPtr& proxy, const ClosedSurface& skin)
{
    const Depth depth = leastDepth(skin, MeshBuilder::sharedPositions(*proxy));
    if (depth.least < 0.0f)
        throw std::runtime_error("the skeleton proxy reaches " + tenths(-depth.least) +
                                 " units out of the skin at its vertex " +
                                 std::to_string(depth.point));
    std::cout << "mediagen: the skeleton proxy lies at least " << tenths(depth.least)
              << " units inside the skin\n";
}

// The staff in the hands and out of the body, no tearing skin, bending
// limbs and planted feet, measured over one loop of the fight.
void reportFightFit(const FightChoreography& fight, const BodySkinMedia& skin,
                    SkeletonSampler& character, SkeletonSampler& staff)
{
    const std::vector<Ogre::Vector3> logical(skin.worldPositions().begin(),
                                             skin.worldPositions().begin() +
                                                 skin.bodyLogicalVertexCount());
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t index : skin.bodyTriangles())
        triangles.push_back(skin.logicalVertices()[index]);
    if (fight.unreachedTargets() > 0)
        std::cout << "mediagen: the fight sets " << fight.unreachedTargets()
                  << " hand or foot targets out of reach (the limb stops short)\n";
    const FightFitFigures fit = FightFit::measure(logical, triangles, character, staff,
                                                  StaffMedia::halfLength, StaffMedia::radius);
    std::cout << "mediagen: over the fight's loop (skin moved by its bones): worst edge stretch "
              << fit.worstEdgeStretch << " (at " << fit.worstStretchTime << " s, between the "
              << fit.worstStretchBones[0] << " and the " << fit.worstStretchBones[1]
              << "); staff at least " << tenths(fit.staffClearance)
              << " units from the skin outside the hands (closest at " << fit.staffClearanceTime
              << " s, by the " << fit.staffClosestBone << "); hands at most " << tenths(fit.gripGap)
              << " units off the staff; elbows bend up to " << std::lround(fit.elbowBend)
              << " and knees up to " << std::lround(fit.kneeBend) << " degrees; ankles between "
              << tenths(fit.lowestAnkle - fit.bindAnkle) << " and "
              << tenths(fit.highestAnkle - fit.bindAnkle) << " units from their bind height\n";
}

void generateMedia(const std::string& mediaFolder, const std::string& runFolder,
                   const std::string& bodyFile)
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
    const Ogre::MeshPtr proxy = ProxyMesh::create(reach);
    MeshBuilder::save(proxy, mediaFolder);
    MeshBuilder::save(StaffMedia::createMesh(reach), mediaFolder);
    for (const Ogre::MeshPtr& locator : LocatorMeshes::create())
        MeshBuilder::save(locator, mediaFolder);

    const MuscleMedia muscles(character);
    for (const Ogre::MeshPtr& mesh : muscles.createMeshes(deformableReach(reach)))
        MeshBuilder::save(mesh, mediaFolder);
    muscles.writeDataFile(runFolder);
    std::cout << "mediagen: " << muscles.muscles().size() << " muscles; each stays at least "
              << std::lround(muscles.smallestUpAngle()) << " degrees away from its up reference\n";

    const BodySkinMedia skin(HumanBodyImport::read(bodyFile), bodyFile);
    MeshBuilder::save(skin.createMesh(deformableReach(reach)), mediaFolder);
    std::cout << "mediagen: skin of " << skin.vertexCount() << " vertices, "
              << skin.logicalVertexCount() << " of them logical (" << skin.bodyLogicalVertexCount()
              << " body, " << skin.logicalVertexCount() - skin.bodyLogicalVertexCount()
              << " eyes), " << (skin.bodyTriangles().size() + skin.eyeTriangles().size()) / 3
              << " triangles, from " << bodyFile << "\n";
    const ClosedSurface body(skin.worldPositions(), skin.bodyTriangles());
    checkMusclesInside(muscles, body);
    checkProxyInside(proxy, body);
    reportFightFit(fight, skin, character, staff);

    MaterialLibrary::writeScript(mediaFolder);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == ReferenceWorkload::option)
        return ReferenceWorkload::main(argc, argv);
    if (argc != 3 && argc != 4)
    {
        std::cerr << "usage: mediagen <generated media folder> <run folder> [<human body file>]\n";
        return 2;
    }
    try
    {
        HeadlessEngine engine;
        generateMedia(argv[1], argv[2], argc == 4 ? argv[3] : HumanBodyImport::defaultPath);
    }
    catch (const std::exception& e)
    {
        std::cerr << "mediagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

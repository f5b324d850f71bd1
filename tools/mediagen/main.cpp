// Writes the demo character's media: skeleton and fight animation, skeleton
// proxy, staff, locator markers, muscles with their data file, the body skin
// (read from the human body file of Debian's assimp-testmodels), and the
// materials of all of them, by the same code that writes an imported
// character. The skin data file is another tool's work: it binds the skin
// written here.
//
//   mediagen <generated media folder> <run folder> [<human body file>]
//   mediagen --reference <scale> <output folder>   (see ReferenceWorkload.h)
//
// The output depends on nothing but this program and the body file, so every
// run writes the same bytes. With MEDIAGEN_DEPTHS set in the environment it
// lists how deep every muscle lies under the skin at the bind pose (for
// fitting the muscle catalogue); with MEDIAGEN_MUSCLE_REACH, how far each
// muscle reaches out of it over the fight; with MEDIAGEN_PROXY_REACH, how
// far each of the skeleton proxy's solids does.

#include "ReferenceWorkload.h"
#include "tools/character/BodySkinMedia.h"
#include "tools/character/CharacterMedia.h"
#include "tools/character/ClosedSurface.h"
#include "tools/character/DemoCharacter.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/FightFit.h"
#include "tools/character/HeadlessEngine.h"
#include "tools/character/LocatorMeshes.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleLayout.h"
#include "tools/character/MuscleReach.h"
#include "tools/character/SkinChecks.h"
#include "tools/character/StaffMedia.h"

#include <Ogre.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
std::string tenths(float value)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << value;
    return text.str();
}

// The body's logical vertices at the bind pose, and its triangles over them
// (seam copies replaced by their logical vertex).
std::vector<Ogre::Vector3> bodyVertices(const BodySkinMedia& skin)
{
    return {skin.worldPositions().begin(),
            skin.worldPositions().begin() + skin.bodyLogicalVertexCount()};
}

std::vector<std::uint32_t> bodyTriangles(const BodySkinMedia& skin)
{
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t index : skin.bodyTriangles())
        triangles.push_back(skin.logicalVertices()[index]);
    return triangles;
}

// The staff in the hands and out of the body, no tearing skin, bending
// limbs and planted feet, measured over one loop of the fight.
void reportFightFit(const FightChoreography& fight, const BodySkinMedia& skin,
                    SkeletonSampler& character, SkeletonSampler& staff)
{
    const std::vector<Ogre::Vector3> logical = bodyVertices(skin);
    const std::vector<std::uint32_t> triangles = bodyTriangles(skin);
    if (fight.unreachedTargets() > 0)
        std::cout << "mediagen: the fight sets " << fight.unreachedTargets()
                  << " hand or foot targets out of reach (the limb stops short)\n";
    const FightFitFigures fit = FightFit::measure(logical, triangles, character, staff,
                                                  StaffMedia::halfLength, StaffMedia::radius);
    std::cout << "mediagen: over the fight's loop (skin moved by its bones): worst edge stretch "
              << fit.worstEdgeStretch << " (at " << fit.worstStretchTime << " s, "
              << (fit.worstStretchBones[0] == fit.worstStretchBones[1]
                      ? "on the " + fit.worstStretchBones[0]
                      : "between the " + fit.worstStretchBones[0] + " and the " +
                            fit.worstStretchBones[1])
              << "); staff at least " << tenths(fit.staffClearance)
              << " units from the skin outside the hands (closest at " << fit.staffClearanceTime
              << " s, by the " << fit.staffClosestBone << "); hands at most " << tenths(fit.gripGap)
              << " units off the staff; elbows bend up to " << std::lround(fit.elbowBend)
              << " and knees up to " << std::lround(fit.kneeBend) << " degrees; ankles between "
              << tenths(fit.lowestAnkle - fit.bindAnkle) << " and "
              << tenths(fit.highestAnkle - fit.bindAnkle) << " units from their bind height\n";
}

// How far the muscles reach out of the skin over the loop, the control
// points on their rest positions, sampled every 0.2 s (coarser misses the
// sharpest elbow bend; this costs about 20 s). With MEDIAGEN_MUSCLE_REACH set, every
// muscle's figures, densely sampled and with the spring.
void reportMuscleReach(const BodySkinMedia& skin, const MuscleLayout& muscles,
                       SkeletonSampler& character)
{
    const std::vector<Ogre::Vector3> logical = bodyVertices(skin);
    const std::vector<std::uint32_t> triangles = bodyTriangles(skin);
    std::vector<MuscleDescription> records;
    for (const LaidMuscle& muscle : muscles.muscles())
        records.push_back(muscle.record);
    const bool detailed = std::getenv("MEDIAGEN_MUSCLE_REACH") != nullptr;
    const std::vector<MuscleReachFigures> reach = MuscleReach::measure(
        logical, triangles, records, character, detailed ? 0.1f : 0.2f, detailed);
    const MuscleReachFigures* worst = &reach.front();
    for (const MuscleReachFigures& muscle : reach)
    {
        if (muscle.surface > worst->surface)
            worst = &muscle;
        if (detailed)
            std::cout << muscle.name << " out " << tenths(muscle.surface) << " at "
                      << muscle.surfaceTime << " s; without bulge " << tenths(muscle.withoutBulge)
                      << "; centre line " << tenths(muscle.centreLine) << "; sprung "
                      << tenths(muscle.sprung) << " at " << muscle.sprungTime
                      << " s; largest scale " << muscle.largestScale << "\n";
    }
    std::cout << "mediagen: over the fight's loop (muscles at rest on the skin moved by its "
                 "bones): muscles reach at most "
              << tenths(worst->surface) << " units out of the skin (" << worst->name << " at "
              << worst->surfaceTime << " s)\n";
}

// How far the skeleton proxy's solids reach out of the skin over the loop,
// each vertex carried rigidly by its bone; every solid sits inside at the
// bind pose, but a joint that folds the skin can bare one.
void reportProxyReach(const BodySkinMedia& skin, const CharacterModel& model,
                      const Ogre::Mesh& proxy, const Ogre::Skeleton& skeleton,
                      SkeletonSampler& character)
{
    const std::vector<Ogre::Vector3> logical = bodyVertices(skin);
    const std::vector<std::uint32_t> triangles = bodyTriangles(skin);
    const std::vector<Ogre::Vector3> positions = MeshBuilder::sharedPositions(proxy);
    struct Carried
    {
        int bone;
        Ogre::Vector3 offset; // in the bone's space
    };
    std::vector<Carried> carried;
    for (const auto& [vertex, assignment] : proxy.getBoneAssignments())
    {
        const int bone = model.findBone(skeleton.getBone(assignment.boneIndex)->getName());
        if (bone < 0 || vertex >= positions.size())
            throw std::runtime_error("the skeleton proxy's vertex " + std::to_string(vertex) +
                                     " hangs on a bone the model lacks");
        const BonePose& bind = model.bones[bone].bind;
        carried.push_back({bone, bind.orientation.Inverse() * (positions[vertex] - bind.position)});
    }
    const SkinByBones skinning(logical, triangles);
    std::vector<Ogre::Vector3> posedSkin;
    std::vector<float> worst(model.bones.size(), 0.0f);
    std::vector<float> worstTime(model.bones.size(), 0.0f);
    for (float time = 0.0f; time < FightChoreography::length; time += 0.2f)
    {
        character.poseAt(time);
        skinning.pose(character, posedSkin);
        const ClosedSurface body(posedSkin, triangles);
        for (const Carried& point : carried)
        {
            const float out = -body.signedDistance(character.position(point.bone, point.offset));
            if (out > worst[point.bone])
            {
                worst[point.bone] = out;
                worstTime[point.bone] = time;
            }
        }
    }
    for (std::size_t bone = 0; bone < worst.size(); ++bone)
        if (worst[bone] > 0.0f)
            std::cout << "mediagen: over the fight's loop the " << model.bones[bone].name
                      << "'s proxy solid reaches " << tenths(worst[bone])
                      << " units out of the skin (at " << worstTime[bone] << " s)\n";
}

void generateMedia(const std::string& mediaFolder, const std::string& runFolder,
                   const std::string& bodyFile)
{
    MaterialLibrary::createAll();

    // The demo is a character like any imported one: a model with its
    // authored parts, written by the same code.
    const FightChoreography fight;
    CharacterModel model = DemoCharacter::model(fight);
    const BodySkinMedia skin(HumanBodyImport::read(bodyFile), bodyFile);
    model.skins.push_back(skin.skin());
    const CharacterMedia media(model, RightHand, DemoCharacter::authoredMedia(model, fight));

    const Ogre::SkeletonPtr characterSkeleton = media.createSkeleton();
    const Ogre::SkeletonPtr staffSkeleton = media.createStaffSkeleton();
    CharacterMedia::save(characterSkeleton, mediaFolder);
    CharacterMedia::save(staffSkeleton, mediaFolder);
    const Ogre::MeshPtr proxy = media.createProxy();
    MeshBuilder::save(proxy, mediaFolder);
    MeshBuilder::save(StaffMedia::createMesh(media.reach()), mediaFolder);
    for (const Ogre::MeshPtr& locator : LocatorMeshes::create())
        MeshBuilder::save(locator, mediaFolder);

    const MuscleLayout muscles(model, DemoCharacter::muscles(MuscleCatalogue::all()));
    if (muscles.smallestUpAngle() < MuscleLayout::smallestSafeUpAngle)
        throw std::runtime_error("a muscle comes within " +
                                 std::to_string(muscles.smallestUpAngle()) +
                                 " degrees of its up reference during the fight");
    for (const Ogre::MeshPtr& mesh : muscles.createMeshes(media.deformableReach()))
        MeshBuilder::save(mesh, mediaFolder);
    muscles.writeDataFile(runFolder);
    std::cout << "mediagen: " << muscles.muscles().size() << " muscles; each stays at least "
              << std::lround(muscles.smallestUpAngle()) << " degrees away from its up reference\n";

    // The skin data file is skinbind's work, from the mesh written here.
    for (const SkinMesh& skinMesh : media.createSkins())
        MeshBuilder::save(skinMesh.mesh, mediaFolder);
    std::cout << "mediagen: skin of " << skin.vertexCount() << " vertices, "
              << skin.logicalVertexCount() << " of them logical (" << skin.bodyLogicalVertexCount()
              << " body, " << skin.logicalVertexCount() - skin.bodyLogicalVertexCount()
              << " eyes), " << (skin.bodyTriangles().size() + skin.eyeTriangles().size()) / 3
              << " triangles, from " << bodyFile << "\n";
    const SkinChecks body(skin.worldPositions(), skin.bodyTriangles());
    const std::string muscleDepth =
        body.musclesInside(muscles, std::getenv("MEDIAGEN_DEPTHS") ? &std::cout : nullptr);
    std::cout << "mediagen: " << muscleDepth << "\nmediagen: " << body.proxyInside(*proxy) << "\n";
    SkeletonSampler character(characterSkeleton, CharacterSkeleton::animationName);
    SkeletonSampler staff(staffSkeleton, StaffMedia::animationName);
    reportFightFit(fight, skin, character, staff);
    reportMuscleReach(skin, muscles, character);
    if (std::getenv("MEDIAGEN_PROXY_REACH"))
        reportProxyReach(skin, model, *proxy, *characterSkeleton, character);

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

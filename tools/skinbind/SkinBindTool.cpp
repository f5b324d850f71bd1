/*
 * Turns a command line into a skin data file. parseArguments fills the options; run() then
 * resolves the skin names, loads the skeleton, samples the muscle surfaces in its bind pose,
 * builds one SkinBinder from both and binds the skins in turn. The skeleton has to come before the
 * muscles because their attachment bones are looked up in it. The helpers report unusable input by
 * throwing SkinBindError, so run() has no error codes to check.
 */
#include "tools/skinbind/SkinBindTool.h"

#include "mesh/MeshVertexAccess.h"
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleFrame.h"
#include "tools/character/MuscleBindPose.h"
#include "tools/character/SkinDataWriter.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <tuple>

namespace
{
// The length test comes first because sizes are unsigned: for a text shorter than the suffix the
// subtraction would wrap to a huge position and compare() would throw.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Looks the name up in all resource groups before a load is tried, so a missing file is reported
// in the tool's own words and not as an engine exception.
void requireResource(const std::string& name, const std::string& what)
{
    if (!Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(name))
        throw SkinBindError(what + " " + quoted(name) + " is not in the media folders");
}

// from_chars skips no leading blanks, and the end-pointer check refuses trailing text: "2.5"
// passes, while "2.5cm", " 2.5" and an empty value throw. The test reads !(number > 0) so that
// NaN, for which number > 0 is false, is refused along with 0 and negative numbers.
float parsePositive(const std::string& option, const std::string& value)
{
    float number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    if (result.ec != std::errc() || result.ptr != value.data() + value.size() || !(number > 0))
        throw SkinBindError(option + " needs a number above 0, not " + quoted(value));
    return number;
}

// Keeps the whole-text rule of parsePositive. A minus sign is no match for an unsigned type, and a
// value past 4294967295 is an error instead of wrapping around. "3" gives 3; "3.5", "-3" and "0"
// throw.
std::uint32_t parseCount(const std::string& option, const std::string& value)
{
    std::uint32_t number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    if (result.ec != std::errc() || result.ptr != value.data() + value.size() || number == 0)
        throw SkinBindError(option + " needs a whole number above 0, not " + quoted(value));
    return number;
}

// Keeps the engine's skeleton, used for bone lookups and transforms, beside the plain bone list
// handed to the binder. The entry at index i describes the bone with handle i.
struct Skeleton
{
    Ogre::SkeletonPtr skeleton;
    std::vector<SkinBinder::Bone> bones;
};

// A .mesh is loaded only to reach the skeleton it links; any other name goes straight to the
// skeleton manager. A skeleton without bones throws, so the returned list has at least one entry.
Skeleton loadSkeleton(const std::string& name)
{
    requireResource(name, "skeleton");
    Skeleton loaded;
    if (endsWith(name, ".mesh"))
    {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(
            name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        if (!mesh->hasSkeleton())
            throw SkinBindError("mesh " + quoted(name) + " links no skeleton");
        loaded.skeleton = mesh->getSkeleton();
    }
    else
        loaded.skeleton =
            Ogre::static_pointer_cast<Ogre::Skeleton>(Ogre::SkeletonManager::getSingleton().load(
                name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME));
    if (loaded.skeleton->getNumBones() == 0)
        throw SkinBindError("skeleton " + quoted(name) + " has no bones");

    // Freshly loaded, the skeleton stands in its bind pose.
    for (unsigned short b = 0; b < loaded.skeleton->getNumBones(); ++b)
    {
        const Ogre::Bone* bone = loaded.skeleton->getBone(b);
        const auto* parent = static_cast<const Ogre::Bone*>(bone->getParent());
        // Bones are appended in handle order, so the parent's handle also serves as its index in
        // this list; -1 marks a root. Derived positions are in skeleton space, not relative to the
        // parent: a child 2 above an unrotated, unscaled parent at height 3 is stored at height 5.
        loaded.bones.push_back(
            {bone->getName(), parent ? int(parent->getHandle()) : -1, bone->_getDerivedPosition()});
    }
    return loaded;
}

// The test before getBone lets the message name the muscle and the bone's role. The skeleton still
// owns the returned bone, so the pointer must not outlive it.
Ogre::Bone* requireBone(const Skeleton& skeleton, const std::string& skeletonName,
                        const MuscleDescription& muscle, const std::string& boneName,
                        const char* role)
{
    if (!skeleton.skeleton->hasBone(boneName))
        throw SkinBindError("muscle " + quoted(muscle.name) + ": " + role + " bone " +
                            quoted(boneName) + " is not in skeleton " + quoted(skeletonName));
    return skeleton.skeleton->getBone(boneName);
}

std::vector<SkinBinder::Muscle> loadMuscles(const std::string& fileName, const Skeleton& skeleton,
                                            const std::string& skeletonName)
{
    // Opened as a plain path, so a relative name counts from the working directory and the media
    // folders play no part.
    std::ifstream input(fileName);
    if (!input)
        throw SkinBindError("muscle data file " + quoted(fileName) + " cannot be opened");
    std::vector<MuscleDescription> descriptions;
    std::string problems;
    // Messages are gathered whatever their level, and a single one fails the load. Throwing only
    // after the parse lets one run show all the problems the parser reports.
    MuscleDataFile::parse(
        input, fileName, nullptr,
        [&](MuscleDescription&& muscle) { descriptions.push_back(std::move(muscle)); },
        [&](Ogre::LogMessageLevel, const std::string& message) { problems += message + "\n"; });
    if (!problems.empty())
        throw SkinBindError(problems.substr(0, problems.size() - 1));
    if (descriptions.empty())
        throw SkinBindError("muscle data file " + quoted(fileName) + " holds no muscles");

    // The first muscle on a bone sets the orientation locator all muscles on it share.
    std::map<std::string, Ogre::Quaternion> locatorRotations;
    std::vector<SkinBinder::Muscle> muscles;
    for (const MuscleDescription& description : descriptions)
    {
        Ogre::Bone* origin =
            requireBone(skeleton, skeletonName, description, description.originBone, "origin");
        Ogre::Bone* insertion = requireBone(skeleton, skeletonName, description,
                                            description.insertionBone, "insertion");
        // emplace leaves an existing entry alone, so this yields the first rotation stored for the
        // bone. If two muscles start on one bone with angles (90, 0, 0) and then (0, 0, 0), both
        // get the rotation for (90, 0, 0). The key is the origin bone; a shared insertion bone has
        // no effect.
        const auto rotation =
            locatorRotations
                .emplace(description.originBone,
                         MuscleFrame::orientationFromAngles(description.orientationAngles))
                .first->second;
        // The bone's orientation stands on the left so that the locator rotation acts within the
        // bone's own axes; swapped, it would turn about the skeleton's axes.
        muscles.push_back(
            {description.name, description.sectionCount, description.pointsPerSection,
             MuscleBindPose::surfacePoints(description, origin->_getFullTransform(),
                                           insertion->_getFullTransform(),
                                           origin->_getDerivedOrientation() * rotation)});
    }
    return muscles;
}

// The triangles of a mesh's sub-meshes that use the shared vertices, with
// every vertex after the first `logicalCount` replaced by the logical vertex
// at its place; triangles on a vertex with no such place are left out.
std::vector<std::uint32_t> logicalTriangles(const Ogre::Mesh& mesh,
                                            const std::vector<Ogre::Vector3>& vertices,
                                            std::uint32_t logicalCount)
{
    // Keys are exact coordinates, so two vertices share a place only if all three floats are
    // equal. emplace keeps the first entry, so logical vertices at one place all map to the lowest
    // index.
    std::map<std::tuple<float, float, float>, std::uint32_t> logicalAt;
    for (std::uint32_t v = 0; v < logicalCount; ++v)
        logicalAt.emplace(std::make_tuple(vertices[v].x, vertices[v].y, vertices[v].z), v);
    // Has an entry for each mesh vertex, with -1 for no logical vertex at its place. With
    // logicalCount 4, four distinct places and vertex 5 lying on vertex 2, logicalOf[5] is 2 and
    // triangle (3, 5, 1) becomes (3, 2, 1). The signed 64-bit type holds -1 beside any 32-bit
    // index.
    std::vector<std::int64_t> logicalOf(vertices.size(), -1);
    for (std::uint32_t v = 0; v < vertices.size(); ++v)
    {
        const auto found =
            logicalAt.find(std::make_tuple(vertices[v].x, vertices[v].y, vertices[v].z));
        if (found != logicalAt.end())
            logicalOf[v] = found->second;
    }

    std::vector<std::uint32_t> triangles;
    for (const Ogre::SubMesh* subMesh : mesh.getSubMeshes())
    {
        const Ogre::IndexData* indexData = subMesh->indexData;
        // A sub-mesh with its own vertices counts its indices from its own buffer, so they would
        // pick wrong entries here. Strips and fans do not store three indices per triangle, which
        // the loop below expects.
        if (!subMesh->useSharedVertices ||
            subMesh->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST ||
            !indexData->indexBuffer)
            continue;
        const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
        // The lock covers the whole buffer, so pData is the buffer's start and i has to begin at
        // indexStart. The guard unlocks when this sub-mesh is done.
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const bool wide = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        // The i + 2 bound drops an incomplete triangle at the end: with indexStart 0 and
        // indexCount 7 the loop runs for i = 0 and 3, and index 6 stays unread.
        for (std::size_t i = indexData->indexStart;
             i + 2 < indexData->indexStart + indexData->indexCount; i += 3)
        {
            std::int64_t corner[3];
            for (int k = 0; k < 3; ++k)
            {
                const std::uint32_t index =
                    wide ? static_cast<const std::uint32_t*>(lock.pData)[i + k]
                         : static_cast<const std::uint16_t*>(lock.pData)[i + k];
                // An index past the vertex list counts as a vertex with no logical place, so its
                // triangle is left out instead of reading beyond the array.
                corner[k] = index < logicalOf.size() ? logicalOf[index] : -1;
            }
            if (corner[0] >= 0 && corner[1] >= 0 && corner[2] >= 0)
                for (int k = 0; k < 3; ++k)
                    triangles.push_back(static_cast<std::uint32_t>(corner[k]));
        }
    }
    return triangles;
}

// The list keeps the mesh's vertex order. logicalTriangles depends on this, since it uses the
// numbers in the index buffers as positions in the list.
std::vector<Ogre::Vector3> loadVertices(const std::string& meshName,
                                        Ogre::SceneManager* sceneManager)
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(
        meshName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    // Asked before the entity exists, so an unsupported mesh leaves nothing behind in the scene.
    const std::string problem = MeshVertexAccess::describeUnsupportedMesh(*mesh, 0);
    if (!problem.empty())
        throw SkinBindError(problem);

    Ogre::Entity* entity = sceneManager->createEntity("skinbind_" + meshName, meshName);
    // The inner block ends the life of the access object before the entity it was built on is
    // destroyed.
    std::vector<Ogre::Vector3> vertices;
    {
        // All vertices logical: every position is read, none is searched for repeats.
        const std::uint32_t count = MeshVertexAccess(entity, 0).getMeshVertexCount();
        MeshVertexAccess access(entity, count);
        for (std::uint32_t v = 0; v < count; ++v)
            vertices.push_back(access.getPosition(v));
    }
    sceneManager->destroyEntity(entity);
    if (vertices.empty())
        throw SkinBindError("skin mesh " + quoted(meshName) + " has no vertices");
    return vertices;
}
} // namespace

// The defaults in this text are written out by hand, so a change to those in SkinBinder::Settings
// has to be repeated here.
std::string SkinBindTool::usage()
{
    return "usage: skinbind [options] --skeleton <name> --output <file> <skin mesh>...\n"
           "\n"
           "Binds skin meshes to a character's bones and muscles and writes the skin data\n"
           "file (vorlanSkinData.txt): one record per skin, named after its mesh without\n"
           "\".mesh\". A record covers the mesh's vertices up to the last one at a place\n"
           "of its own; the vertices after it repeat earlier places (seams) and move\n"
           "with them.\n"
           "\n"
           "  --media <folder>          folder with the skeleton and the meshes (may be\n"
           "                            given several times; default: the current folder)\n"
           "  --skeleton <name>         the character's skeleton in its bind pose: a\n"
           "                            .skeleton, or the character .mesh that links it\n"
           "  --muscles <file>          the muscle data file (vorlanMuscleData.txt); without\n"
           "                            it the skins follow their bones only\n"
           "  --output <file>           the skin data file to write\n"
           "  --blend <units>           distance over which bone weights fade across a\n"
           "                            joint (default: a quarter of the median bone length)\n"
           "  --radius <units>          distance from a muscle's surface within which the\n"
           "                            skin follows it (default: twice each muscle's\n"
           "                            mean cross-section radius)\n"
           "  --muscle-strength <w>     muscle weight of a vertex right on a muscle, against\n"
           "                            bone weights adding up to 1 (default 1)\n"
           "  --points-per-muscle <n>   nearest surface points per muscle (default 3)\n"
           "  --max-influences <n>      muscle influences per vertex (default 8)\n"
           "  --max-bones <n>           bones per vertex (default 4)\n"
           "  --smooth <passes>         passes of bone-weight averaging along the skin's\n"
           "                            surface, against tearing where the nearest bone\n"
           "                            changes (default 30; 0: none)\n"
           "  --skip-missing-skins      leave out skins whose mesh is not found; with none\n"
           "                            left, write nothing\n"
           "  --help                    this text\n"
           "\n"
           "example, from the program's working directory:\n"
           "  skinbind --media media/generated --skeleton skeletonProxy.skeleton \\\n"
           "           --muscles vorlanMuscleData.txt --output vorlanSkinData.txt bodySkin\n";
}

// Options and skin names may come in any order. A repeated option overwrites its earlier value,
// while --media folders and skins add up. Required options are checked after the loop, when all
// arguments have been seen.
SkinBindOptions SkinBindTool::parseArguments(const std::vector<std::string>& arguments,
                                             bool& showHelp)
{
    SkinBindOptions options;
    showHelp = false;
    for (std::size_t a = 0; a < arguments.size(); ++a)
    {
        const std::string& argument = arguments[a];
        // Moves `a` onto the value so that the loop does not read it again as an option or a skin.
        // `argument` stays bound to the option, so error messages name that. The next argument is
        // taken as it stands: "--output --help" sets the output to "--help".
        auto value = [&]() -> const std::string&
        {
            if (a + 1 >= arguments.size())
                throw SkinBindError(argument + " needs a value");
            return arguments[++a];
        };
        if (argument == "--help" || argument == "-h")
            showHelp = true;
        else if (argument == "--media")
            options.mediaFolders.push_back(value());
        else if (argument == "--skeleton")
            options.skeleton = value();
        else if (argument == "--muscles")
            options.muscleData = value();
        else if (argument == "--output")
            options.output = value();
        else if (argument == "--blend")
            options.settings.blendDistance = parsePositive(argument, value());
        else if (argument == "--radius")
            options.settings.muscleRadius = parsePositive(argument, value());
        else if (argument == "--muscle-strength")
            options.settings.muscleStrength = parsePositive(argument, value());
        else if (argument == "--points-per-muscle")
            options.settings.maxPointsPerMuscle = parseCount(argument, value());
        else if (argument == "--max-influences")
            options.settings.maxInfluencesPerVertex = parseCount(argument, value());
        else if (argument == "--max-bones")
            options.settings.maxBonesPerVertex = parseCount(argument, value());
        else if (argument == "--smooth")
        {
            // parseCount refuses 0, which is a valid choice here, so the exact text "0" is let
            // through first; "00" still throws.
            const std::string& passes = value();
            options.settings.smoothingPasses = passes == "0" ? 0 : parseCount(argument, passes);
        }
        else if (argument == "--skip-missing-skins")
            options.skipMissingSkins = true;
        else if (argument.rfind("--", 0) == 0)
            throw SkinBindError("unknown option " + argument);
        else
            options.skins.push_back(argument);
    }
    // Returns ahead of the checks for required options, so --help works alone. A malformed option
    // elsewhere on the line still throws in the loop.
    if (showHelp)
        return options;
    if (options.skeleton.empty())
        throw SkinBindError("--skeleton is missing");
    if (options.output.empty())
        throw SkinBindError("--output is missing");
    if (options.skins.empty())
        throw SkinBindError("no skin mesh given");
    return options;
}

void SkinBindTool::run(const SkinBindOptions& options, Ogre::SceneManager* sceneManager,
                       std::ostream& report)
{
    // Skins first: with none left to bind there is nothing else to read.
    std::vector<std::string> meshNames;
    for (const std::string& skin : options.skins)
    {
        // Both spellings end up the same: "bodySkin" and "bodySkin.mesh" become "bodySkin.mesh",
        // the name used for every later lookup.
        const std::string meshName = endsWith(skin, ".mesh") ? skin : skin + ".mesh";
        if (options.skipMissingSkins &&
            !Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(meshName))
        {
            report << "skin mesh " << quoted(meshName) << " not found; left out\n";
            continue;
        }
        requireResource(meshName, "skin mesh");
        meshNames.push_back(meshName);
    }
    if (meshNames.empty())
    {
        report << "no skin to bind; " << quoted(options.output) << " left as it was\n";
        return;
    }

    const Skeleton skeleton = loadSkeleton(options.skeleton);
    std::vector<SkinBinder::Muscle> muscles;
    if (!options.muscleData.empty())
        muscles = loadMuscles(options.muscleData, skeleton, options.skeleton);
    // Counted before the vector is moved into the binder, as its size cannot be relied on
    // afterwards.
    const std::size_t muscleCount = muscles.size();
    const SkinBinder binder(skeleton.bones, std::move(muscles), options.settings);
    report << "skeleton " << quoted(options.skeleton) << ": " << skeleton.bones.size()
           << " bones; bone weights fade over " << binder.getBlendDistance() << " units\n";
    if (!options.muscleData.empty())
    {
        // loadMuscles throws when there are no muscles, so the loop runs at least once. The first
        // radius seeds `nearest`, which would otherwise stay at 0; radii of 2, 5 and 3 are
        // reported as 2 to 5.
        float nearest = 0.0f, farthest = 0.0f;
        for (std::size_t m = 0; m < muscleCount; ++m)
        {
            const float radius = binder.getMuscleRadius(m);
            nearest = m == 0 ? radius : std::min(nearest, radius);
            farthest = std::max(farthest, radius);
        }
        report << muscleCount << " muscles from " << quoted(options.muscleData)
               << "; the skin follows them within " << nearest << " to " << farthest
               << " units of their surface\n";
    }

    std::vector<SkinDescription> records;
    for (const std::string& meshName : meshNames)
    {
        // Cuts off the five characters of ".mesh", which the first loop made sure are there:
        // "bodySkin.mesh" gives "bodySkin".
        const std::string name = meshName.substr(0, meshName.size() - 5);
        std::vector<Ogre::Vector3> vertices = loadVertices(meshName, sceneManager);
        const std::size_t meshVertexCount = vertices.size();
        const std::uint32_t logicalCount = SkinBinder::countLogicalVertices(vertices);
        // Needs the full vertex list, because the index buffers also refer to the repeated
        // vertices at its end. The cut to logicalCount therefore has to come after this call.
        // loadVertices has already loaded the mesh, so it can be fetched by name.
        const std::vector<std::uint32_t> triangles = logicalTriangles(
            *Ogre::MeshManager::getSingleton().getByName(meshName), vertices, logicalCount);
        vertices.resize(logicalCount);
        SkinBinder::Statistics statistics;
        records.push_back(binder.bind(name, vertices, triangles, statistics));
        // Points into `records`, so it must not be used after another push_back, which may move
        // the elements.
        const SkinDescription& record = records.back();
        report << "skin " << quoted(name) << ": " << statistics.vertices << " of "
               << meshVertexCount << " vertices bound (the others repeat their places) to "
               << record.boneCount << " bones (at most " << statistics.mostBones << " per vertex), "
               << statistics.verticesWithoutBone << " vertices with no bone; "
               << statistics.verticesOverMuscles << " vertices over muscles get "
               << statistics.influences << " influences from " << record.skinMuscleCount
               << " muscles (at most " << statistics.mostInfluences << " per vertex)\n";
    }

    // Opening the file empties it, so this waits until all skins are bound; an error up to here
    // leaves an earlier file as it was.
    std::ofstream output(options.output);
    if (!output)
        throw SkinBindError("cannot write " + quoted(options.output));
    SkinDataWriter::write(output, records);
    // Closing flushes what is still buffered, so a full disk may show up only now. Testing the
    // stream before this call could miss it.
    output.close();
    if (!output)
        throw SkinBindError("writing " + quoted(options.output) + " failed");
    report << "wrote " << records.size() << (records.size() == 1 ? " skin record" : " skin records")
           << " to " << quoted(options.output) << "\n";
}

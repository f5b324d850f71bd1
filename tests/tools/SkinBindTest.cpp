/*
 * Checks the binding of a skin to bones and muscles at two levels. The SkinBinder tests hand small
 * vertex lists to the binder in memory and compare the record with numbers that can be worked out
 * by hand. The SkinBindTool tests run the whole tool on a skeleton, meshes and muscle data that
 * ToolMedia writes to a scratch folder, then read the output back through SkinDataFile or expect a
 * SkinBindError. Both levels build on the arm of armChain, so moving its joints changes expected
 * values in both.
 */
#include "skin/SkinDataFile.h"
#include "tests/mesh/MeshVertexAccessTestMesh.h"
#include "tests/support/HeadlessOgre.h"
#include "tools/character/SkinBinder.h"
#include "tools/skinbind/SkinBindTool.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace
{
// upper at the origin, lower 10 up, hand 20 up: an arm along y.
std::vector<SkinBinder::Bone> armChain()
{
    // Positions are in model space; the second value is the parent's index in this list, -1 for
    // the root.
    return {{"upper", -1, {0, 0, 0}}, {"lower", 0, {0, 10, 0}}, {"hand", 1, {0, 20, 0}}};
}

// Bone weights of vertex `v` of `record` by bone name.
std::map<std::string, float> boneWeightsOf(const SkinDescription& record, std::size_t v)
{
    // The weights are a dense table with a row of boneCount values for each vertex: with 3 bones,
    // vertex 2 starts at 2 * 3 = 6. Zeros are left out of the map, so at() throws for a bone
    // without weight.
    std::map<std::string, float> weights;
    for (std::uint32_t i = 0; i < record.boneCount; ++i)
        if (record.boneWeights[v * record.boneCount + i] != 0.0f)
            weights[record.boneNames[i]] = record.boneWeights[v * record.boneCount + i];
    return weights;
}

std::size_t firstInfluence(const SkinDescription& record, std::size_t v)
{
    // Influences are packed one vertex after another, so a vertex's first entry is the sum of the
    // counts before it: with counts {3, 0, 0, 3}, vertex 3 starts at 3. For a vertex with a count
    // of 0 the result is not an entry of its own.
    std::size_t first = 0;
    for (std::size_t u = 0; u < v; ++u)
        first += record.influenceCounts[u];
    return first;
}

TEST(SkinBinder, BoneWeightsBlendAcrossAJointWithoutASeam)
{
    const SkinBinder binder(armChain(), {}, SkinBinder::Settings());
    // The step of 0.25 is exact in binary, so index 36 lands on 1 + 36 * 0.25 = 10, the joint,
    // without rounding.
    std::vector<Ogre::Vector3> vertices;
    for (float y = 1.0f; y <= 19.0f; y += 0.25f)
        vertices.emplace_back(1.0f, y, 0.0f);
    SkinBinder::Statistics statistics;
    const SkinDescription record = binder.bind("arm", vertices, statistics);

    // Going up the arm, the weight of upper may only fall, and by less than 0.2 from one vertex to
    // the next. The blended flag demands a real mix somewhere, since a weight that stayed at 1
    // would pass both step checks.
    float previousUpper = 1.0f;
    bool blended = false;
    for (std::size_t v = 0; v < vertices.size(); ++v)
    {
        SCOPED_TRACE(vertices[v].y);
        const auto weights = boneWeightsOf(record, v);
        float sum = 0.0f;
        for (const auto& weight : weights)
            sum += weight.second;
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        const float upper = weights.count("upper") ? weights.at("upper") : 0.0f;
        EXPECT_LE(upper, previousUpper + 1e-6f);
        EXPECT_LT(previousUpper - upper, 0.2f) << "a step in the weights: a seam";
        blended = blended || (upper > 0.1f && upper < 0.9f);
        previousUpper = upper;
    }
    EXPECT_TRUE(blended);
    EXPECT_EQ(boneWeightsOf(record, 0), (std::map<std::string, float>{{"upper", 1.0f}}));
    // At the joint both bones are equally near.
    const auto atJoint = boneWeightsOf(record, 36);
    ASSERT_EQ(vertices[36].y, 10.0f);
    EXPECT_FLOAT_EQ(atJoint.at("upper"), 0.5f);
    EXPECT_FLOAT_EQ(atJoint.at("lower"), 0.5f);
    EXPECT_EQ(statistics.verticesWithoutBone, 0u);
}

TEST(SkinBinder, AVertexIsSharedOnlyByBonesThatMeet)
{
    // Legs and an arm branching off a spine, with vertices all around them.
    const std::vector<SkinBinder::Bone> bones = {
        {"pelvis", -1, {0, 0, 0}},     {"spine", 0, {0, 10, 0}},
        {"leftThigh", 0, {-3, -1, 0}}, {"leftShin", 2, {-3, -11, 0}},
        {"rightThigh", 0, {3, -1, 0}}, {"rightShin", 4, {3, -11, 0}},
        {"leftArm", 1, {-4, 9, 0}},    {"leftForearm", 6, {-4, -1, 0}}};
    // The fixed seed repeats the same points in each run of a build. Depth is squeezed to -3..3,
    // near the plane z = 0 in which the bones lie.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-15.0f, 15.0f);
    std::vector<Ogre::Vector3> vertices;
    for (int v = 0; v < 2000; ++v)
        vertices.emplace_back(coordinate(random), coordinate(random), coordinate(random) * 0.2f);
    SkinBinder::Settings settings;
    settings.maxBonesPerVertex = 3;
    SkinBinder::Statistics statistics;
    const SkinDescription record =
        SkinBinder(bones, {}, settings).bind("body", vertices, statistics);
    EXPECT_LE(statistics.mostBones, 3u);

    // Two bones meet when they are the same or parent and child; siblings do not.
    auto meet = [&](const std::string& a, const std::string& b)
    {
        int ia = -1, ib = -1;
        for (int i = 0; i < int(bones.size()); ++i)
        {
            ia = bones[i].name == a ? i : ia;
            ib = bones[i].name == b ? i : ib;
        }
        return ia == ib || bones[ia].parent == ib || bones[ib].parent == ia;
    };
    for (std::size_t v = 0; v < vertices.size(); ++v)
    {
        const auto weights = boneWeightsOf(record, v);
        ASSERT_FALSE(weights.empty());
        // Some bone of the vertex meets every other bone of the vertex.
        bool connected = false;
        // One bone that meets all the others is enough: pelvis with both thighs passes through
        // pelvis, though the thighs are only siblings. The two thighs without pelvis would fail.
        for (const auto& centre : weights)
        {
            bool all = true;
            for (const auto& other : weights)
                all = all && meet(centre.first, other.first);
            connected = connected || all;
        }
        EXPECT_TRUE(connected) << "vertex " << v << " at " << vertices[v];
    }
}

TEST(SkinBinder, LogicalVerticesEndAtTheLastVertexWithAPlaceOfItsOwn)
{
    // nearA must count as the same place as a, and offA as another, which pins the tolerance
    // between 0.000009 and 0.00003. In {a, b, a, c, b} the last new place is c at index 3, which
    // gives 4: the repeated a before it still counts, because the result is the length of the
    // list's front part, not a number of distinct places.
    const Ogre::Vector3 a(1, 2, 3), b(-4, 5, 6), c(7, -8, 9);
    const Ogre::Vector3 nearA = a + Ogre::Vector3(0.000009f, 0, 0);
    const Ogre::Vector3 offA = a + Ogre::Vector3(0, 0.00003f, 0);
    const std::pair<std::vector<Ogre::Vector3>, std::uint32_t> cases[] = {
        {{}, 0},
        {{a, b, c}, 3},
        {{a, b, c, a, nearA}, 3},
        {{a, b, a, c, b}, 4},
        {{a, b, c, offA}, 4},
    };
    for (const auto& [vertices, expected] : cases)
        EXPECT_EQ(SkinBinder::countLogicalVertices(vertices), expected) << vertices.size();
}

// A muscle of three sections of four points on a circle of radius 1 around
// the line x = `centre`, at y = 4, 5 and 6; point j = 0 of each section lies
// at x = centre + 1.
SkinBinder::Muscle ringMuscle(const std::string& name, float centre)
{
    // Points are stored section by section, so point j of section s has index s * 4 + j: index 4
    // is j = 0 of the middle section, at (centre + 1, 5, 0). The 3 and 4 must match the loops
    // below.
    SkinBinder::Muscle muscle{name, 3, 4, {}};
    for (float y : {4.0f, 5.0f, 6.0f})
        for (const Ogre::Vector3& offset : {Ogre::Vector3(1, 0, 0), Ogre::Vector3(0, 0, 1),
                                            Ogre::Vector3(-1, 0, 0), Ogre::Vector3(0, 0, -1)})
            muscle.surfacePoints.push_back(Ogre::Vector3(centre, y, 0) + offset);
    return muscle;
}

TEST(SkinBinder, OnlyVerticesNearAMuscleGetItsNearestSurfacePoints)
{
    struct Case
    {
        const char* what;
        // 0 leaves the radius to the binder, which is then expected to use twice the muscle's own
        // radius of 1.
        float radius;
        std::uint32_t maxInfluences;
        std::vector<std::uint32_t> points; // of the vertex at (4.5, 5, 0), nearest first
        float muscleWeight;
    };
    // The vertex is 0.5 from point 4 and sqrt(0.25 + 1) = 1.118 from points 0 and 8. The expected
    // weights equal (1 - (0.5 / 1)²)² = 0.5625 for a radius of 1 and (1 - (0.5 / 2)²)² =
    // 0.87890625 for 2. Points 0 and 8 are equally far; the lower index is expected first, which
    // decides what the cap of 2 keeps.
    const Case cases[] = {
        {"a radius of 1 reaches one point", 1, 8, {4}, 0.5625f},
        {"twice the muscle's radius (2) reaches three", 0, 8, {4, 0, 8}, 0.87890625f},
        {"influences stop at the cap", 2, 2, {4, 0}, 0.87890625f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkinBinder::Settings settings;
        settings.muscleRadius = c.radius;
        settings.maxInfluencesPerVertex = c.maxInfluences;
        // The muscle out of reach comes first, so finding biceps alone at index 0 shows that
        // unused muscles are dropped and the rest renumbered.
        const SkinBinder binder(armChain(), {ringMuscle("elsewhere", -20), ringMuscle("biceps", 3)},
                                settings);
        SkinBinder::Statistics statistics;
        // The near vertex, then one far from every muscle.
        const SkinDescription record = binder.bind("arm", {{4.5f, 5, 0}, {-5, 5, 0}}, statistics);

        ASSERT_EQ(record.influenceCounts.size(), 2u);
        EXPECT_EQ(record.influenceCounts[1], 0u);
        EXPECT_EQ(statistics.verticesOverMuscles, 1u);
        ASSERT_EQ(record.muscleNames, std::vector<std::string>{"biceps"});
        ASSERT_EQ(record.influenceCounts[0], c.points.size());
        float sum = 0.0f;
        for (std::size_t t = 0; t < c.points.size(); ++t)
        {
            EXPECT_EQ(record.influenceMuscles[t], 0u);
            EXPECT_EQ(record.influencePoints[t], c.points[t]);
            sum += record.influenceWeights[t];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        // The allowance lets a single influence pass, where the first and last weights are the
        // same value.
        EXPECT_GT(record.influenceWeights[0], record.influenceWeights.back() - 1e-6f);
        EXPECT_FLOAT_EQ(record.muscleWeights[0], c.muscleWeight);
        EXPECT_EQ(record.muscleWeights[1], 0.0f);
    }
}

// Media for the tool on disk: the arm skeleton, a skin mesh, a skeleton-less
// mesh and a muscle data file, in a folder of their own.
struct ToolMedia
{
    std::string folder;
    std::string muscleData;

    ToolMedia()
    {
        // The engine must exist before the resource singletons below are used.
        headless::sceneManager();
        folder = headless::scratchFolder() + "/skinbind";
        std::filesystem::create_directories(folder);

        Ogre::SkeletonPtr skeleton =
            Ogre::SkeletonManager::getSingleton().create("bindToolArm.skeleton", "General", true);
        Ogre::Bone* previous = nullptr;
        for (const SkinBinder::Bone& bone : armChain())
        {
            Ogre::Bone* created = skeleton->createBone(bone.name);
            // Positions here are relative to the parent, unlike in armChain: steps of 10 rebuild
            // the heights 0, 10 and 20.
            created->setPosition(previous ? Ogre::Vector3(0, 10, 0) : Ogre::Vector3::ZERO);
            if (previous)
                previous->addChild(created);
            previous = created;
        }
        skeleton->setBindingPose();
        // Only a loaded skeleton frees its bones when it is removed.
        skeleton->load();
        Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), folder + "/bindToolArm.skeleton");
        // Once exported, the copy in memory is released and removed, so that the tool has to load
        // the skeleton from the file. The meshes below are treated the same way.
        skeleton.reset();
        Ogre::SkeletonManager::getSingleton().remove("bindToolArm.skeleton", "General");

        // A seam repeats vertex 1 at the end.
        testmesh::MeshSpec skin;
        // Vertices 0 and 3 lie near the muscle, 1 and 2 away from it. The repeated last vertex has
        // no place of its own, hence the report of 4 of 5 vertices bound.
        skin.positions = {{2.5f, 5, 0}, {-5, 5, 0}, {0.5f, 15, 0}, {0.5f, 2, 0}, {-5, 5, 0}};
        for (const char* name : {"bindToolSkin.mesh", "bindToolPlain.mesh"})
        {
            Ogre::MeshPtr mesh = testmesh::build(name, skin);
            Ogre::MeshSerializer().exportMesh(mesh.get(), folder + "/" + name);
            mesh.reset();
            Ogre::MeshManager::getSingleton().remove(name, "General");
        }
        headless::addMediaFolder(folder);

        // biceps from (1, 3, 0) on the upper bone to (1, 7, 0) on the lower,
        // at its rest length 4; its locator turns up to +z, so the outline
        // is a ring of radius 1 about the line x = 1 at y = 3, 5, 7.
        muscleData = writeMuscleData("bindTool.txt", "upper");
    }

    std::string writeMuscleData(const std::string& name, const std::string& originBone) const
    {
        // The origin bone is a parameter so that a test can name one the skeleton lacks. The
        // outline rows must keep to the counts in the line above them. The stream closes on
        // return, so the caller finds the complete file.
        const std::string path = folder + "/" + name;
        std::ofstream out(path);
        out << "1 25\n"
            << "biceps " << originBone << " lower  90 0 0  1 3 0  1 -3 0  0 0 0  0.5 2  3 4 4\n";
        for (int section = 0; section < 3; ++section)
            out << "0 1 0  0 0 1  0 -1 0  0 0 -1\n";
        out << "10 0.5 1 1\n";
        return path;
    }

    SkinBindOptions options() const
    {
        // Each call builds a new, valid set, so a test can spoil its copy without affecting the
        // next.
        SkinBindOptions options;
        options.skeleton = "bindToolArm.skeleton";
        options.muscleData = muscleData;
        options.skins = {"bindToolSkin"};
        options.output = folder + "/skins.txt";
        return options;
    }
};

const ToolMedia& toolMedia()
{
    // Built on first use and then shared, so either tool test can run alone and the media are
    // written once per process.
    static const ToolMedia media;
    return media;
}

TEST(SkinBindTool, WritesARecordTheSkinReaderAccepts)
{
    const ToolMedia& media = toolMedia();
    // A file left by an earlier run could otherwise be read back as this run's output.
    std::filesystem::remove(media.folder + "/skins.txt");
    std::ostringstream report;
    SkinBindTool::run(media.options(), headless::sceneManager(), report);
    EXPECT_NE(report.str().find("skin 'bindToolSkin': 4 of 5 vertices bound"), std::string::npos)
        << report.str();

    std::ifstream written(media.folder + "/skins.txt");
    std::vector<SkinDescription> records;
    std::vector<std::string> messages;
    // Parser messages are collected, so that the check of the record count can print the first one
    // as the reason for a missing record.
    SkinDataFile::parse(
        written, "skins.txt", nullptr,
        [&](SkinDescription&& record) { records.push_back(std::move(record)); },
        [&](Ogre::LogMessageLevel, const std::string& message) { messages.push_back(message); });
    ASSERT_EQ(records.size(), 1u) << (messages.empty() ? "" : messages[0]);
    const SkinDescription& record = records[0];
    EXPECT_EQ(record.name, "bindToolSkin");
    EXPECT_EQ(record.vertexCount, 4u);
    EXPECT_EQ(boneWeightsOf(record, 0), (std::map<std::string, float>{{"upper", 1.0f}}));
    EXPECT_EQ(boneWeightsOf(record, 2), (std::map<std::string, float>{{"lower", 1.0f}}));

    // Vertex 0 lies half a unit outside the middle section's ring of radius 1,
    // vertex 3 within 1.5 of the first ring; the other two are far away.
    ASSERT_EQ(record.muscleNames, std::vector<std::string>{"biceps"});
    EXPECT_EQ(record.influenceCounts, (std::vector<std::uint32_t>{3, 0, 0, 3}));
    // Point 5 is 1 * 4 + 1, the second outline point of the middle section, which the locator
    // turns to (2, 5, 0). It is 0.5 from the vertex, which gives the same muscle weight as a
    // radius of 2 in the binder test.
    EXPECT_EQ(record.influencePoints[firstInfluence(record, 0)], 5u) << "nearest first";
    EXPECT_EQ(record.influencePoints[firstInfluence(record, 3)] / 4, 0u) << "first section";
    EXPECT_NEAR(record.muscleWeights[0], 0.87890625f, 1e-4f);
    EXPECT_EQ(record.muscleWeights[1], 0.0f);
}

TEST(SkinBindTool, NonsenseInputIsRejectedBeforeAnythingIsWritten)
{
    const ToolMedia& media = toolMedia();
    const std::string wrongBone = media.writeMuscleData("bindToolWrongBone.txt", "tail");
    struct Case
    {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the path of the
        // wrong-bone file is passed as an argument.
        void (*spoil)(SkinBindOptions&, const std::string&);
        const char* message;
    };
    const Case cases[] = {
        {"missing skeleton",
         [](SkinBindOptions& o, const std::string&) { o.skeleton = "no.skeleton"; },
         "skeleton 'no.skeleton' is not in the media folders"},
        {"mesh without skeleton",
         [](SkinBindOptions& o, const std::string&) { o.skeleton = "bindToolPlain.mesh"; },
         "mesh 'bindToolPlain.mesh' links no skeleton"},
        {"missing skin mesh",
         [](SkinBindOptions& o, const std::string&) { o.skins.push_back("bindToolGone"); },
         "skin mesh 'bindToolGone.mesh' is not in the media folders"},
        {"missing muscle data",
         [](SkinBindOptions& o, const std::string&) { o.muscleData = "/nonexistent/muscles.txt"; },
         "muscle data file '/nonexistent/muscles.txt' cannot be opened"},
        {"muscle on a bone the skeleton lacks",
         [](SkinBindOptions& o, const std::string& path) { o.muscleData = path; },
         "muscle 'biceps': origin bone 'tail' is not in skeleton 'bindToolArm.skeleton'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkinBindOptions options = media.options();
        // A separate name keeps the output of the successful test from being taken for that of a
        // rejected run.
        options.output = media.folder + "/rejected.txt";
        c.spoil(options, wrongBone);
        std::ostringstream report;
        try
        {
            // The run must throw. ADD_FAILURE only records the failure, and an exception of
            // another type leaves the loop and fails the test.
            SkinBindTool::run(options, headless::sceneManager(), report);
            ADD_FAILURE() << "accepted";
        }
        catch (const SkinBindError& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
}

TEST(SkinBindTool, CommandLineNamesWhatIsMissingOrWrong)
{
    bool help = false;
    // Words that are neither options nor their values are skins, kept in order and as typed, with
    // or without .mesh.
    const SkinBindOptions options = SkinBindTool::parseArguments(
        {"--media", "m", "--skeleton", "s.skeleton", "--output", "o.txt", "--radius", "2.5",
         "--max-influences", "6", "bodySkin", "armSkin.mesh"},
        help);
    EXPECT_FALSE(help);
    EXPECT_EQ(options.skins, (std::vector<std::string>{"bodySkin", "armSkin.mesh"}));
    EXPECT_EQ(options.settings.muscleRadius, 2.5f);
    EXPECT_EQ(options.settings.maxInfluencesPerVertex, 6u);

    // The last list also lacks an output and a skin, yet the option without a value is what must
    // be reported.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--skeleton", "s", "--output", "o"}, "no skin mesh given"},
        {{"--output", "o", "skin"}, "--skeleton is missing"},
        {{"--skeleton", "s", "--output", "o", "--radius", "-1", "skin"},
         "--radius needs a number above 0"},
        {{"--skeleton", "s", "--output", "o", "--frobnicate", "skin"},
         "unknown option --frobnicate"},
        {{"--skeleton"}, "--skeleton needs a value"},
    };
    for (const auto& [arguments, message] : bad)
    {
        SCOPED_TRACE(message);
        try
        {
            SkinBindTool::parseArguments(arguments, help);
            ADD_FAILURE() << "accepted";
        }
        catch (const SkinBindError& error)
        {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}
} // namespace

/*
 * Checks how SkinDeformation places vertices as weighted means of the positions to which bones and
 * muscle surface points would carry them. The helper run() takes a record through construction,
 * bindBones, bindMuscles and deform, in that order. Results are held against values worked out by
 * hand, against runDense(), a plain reference that works from full tables, or against another run.
 * Further tests cover refused influences, memory use, skins deformed in parallel, the MotionPool
 * that lends motion buffers, and the check of array sizes.
 */
#include "skin/SkinDeformation.h"

#include "skin/MotionPool.h"

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace
{
// Ties a vertex to a surface point; point counts within its muscle. The tests fill the members by
// position, so their order matters: {0, 1, 3} is muscle 0, point 1, weight 3.
struct Influence
{
    std::uint32_t muscle;
    std::uint32_t point;
    float weight;
};

// A record over `boneCount` bones and `muscleCount` muscles from per-vertex rows.
SkinDescription makeDescription(std::uint32_t boneCount, std::uint32_t muscleCount,
                                const std::vector<std::vector<float>>& boneRows,
                                const std::vector<std::vector<float>>& muscleRows,
                                const std::vector<std::vector<Influence>>& influences)
{
    SkinDescription description;
    description.name = "fixture";
    description.vertexCount = static_cast<std::uint32_t>(boneRows.size());
    description.boneCount = boneCount;
    // Names play no part in the expected positions, as transforms are passed by index in the
    // record's order.
    description.boneNames.assign(boneCount, "bone");
    description.skinMuscleCount = muscleCount;
    description.muscleNames.assign(muscleCount, "muscle");
    // Rows are laid end to end, so the weight of vertex v for bone i lies at v * boneCount + i,
    // where runDense() reads it. The caller must give muscleRows and influences a row for each
    // bone row, with rows as long as the counts say.
    for (std::size_t v = 0; v < boneRows.size(); ++v)
    {
        description.boneWeights.insert(description.boneWeights.end(), boneRows[v].begin(),
                                       boneRows[v].end());
        description.muscleWeights.insert(description.muscleWeights.end(), muscleRows[v].begin(),
                                         muscleRows[v].end());
        // The counts must match the flat arrays filled below, because an influence carries no
        // vertex number and is found only by adding up the counts before it.
        description.influenceCounts.push_back(static_cast<std::uint32_t>(influences[v].size()));
        for (const Influence& influence : influences[v])
        {
            description.influenceMuscles.push_back(influence.muscle);
            description.influencePoints.push_back(influence.point);
            description.influenceWeights.push_back(influence.weight);
        }
    }
    return description;
}

Ogre::Matrix4 rigid(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
{
    Ogre::Matrix4 transform;
    transform.makeTransform(position, Ogre::Vector3::UNIT_SCALE, orientation);
    return transform;
}

Ogre::Quaternion randomOrientation(std::mt19937& random)
{
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    Ogre::Vector3 axis(angle(random), angle(random), angle(random) + 0.1f);
    // Ogre expects a unit axis when it builds a rotation from an angle and an axis; with another
    // length the quaternion would not be a unit one and the transform would distort distances.
    axis.normalise();
    return Ogre::Quaternion(Ogre::Radian(angle(random)), axis);
}

// C++ leaves open the order of draws within one argument list and the exact numbers a distribution
// yields, so a seed may give other poses with another compiler. Expected values have to be
// computed from the drawn fixture, not stored as constants.
Ogre::Matrix4 randomRigid(std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    return rigid(Ogre::Vector3(coordinate(random), coordinate(random), coordinate(random)),
                 randomOrientation(random));
}

// The surfaces the kernel reads for a set of point transforms, each point in
// a section of its own.
struct Surfaces
{
    std::vector<std::vector<Ogre::Matrix3>> frames;
    std::vector<std::vector<Ogre::Vector3>> points;
    // Points into the buffers of frames and points, so the views are good only while this object
    // lives. The views of a copy would still refer to the object it was copied from.
    std::vector<SkinDeformation::MuscleSurface> views;

    explicit Surfaces(const std::vector<std::vector<Ogre::Matrix4>>& musclePoints)
        : frames(musclePoints.size()), points(musclePoints.size())
    {
        for (std::size_t m = 0; m < musclePoints.size(); ++m)
        {
            for (const Ogre::Matrix4& transform : musclePoints[m])
            {
                frames[m].push_back(transform.linear());
                points[m].push_back(transform.getTrans());
            }
            // The addresses are taken only after both inner lists are full, since a further
            // push_back could move their storage.
            views.push_back({frames[m].data(), points[m].data(), 1});
        }
    }
};

// Bones and surface points of the fixtures, as they stood at the binding and
// as they stand now.
struct Pose
{
    // One transform per bone entry of the record, so a bone named twice takes two places.
    // musclePoints is indexed by muscle, then by point.
    std::vector<Ogre::Affine3> bones;
    std::vector<std::vector<Ogre::Matrix4>> musclePoints;
};

// The counts come from the bind pose, yet the moved pose is read with the same point indices, so
// both poses must have the same shape.
std::vector<std::uint32_t> pointCountsOf(const Pose& pose)
{
    std::vector<std::uint32_t> counts;
    for (const auto& points : pose.musclePoints)
        counts.push_back(static_cast<std::uint32_t>(points.size()));
    return counts;
}

std::vector<Ogre::Vector3> run(const SkinDescription& description,
                               const std::vector<Ogre::Vector3>& bindPositions,
                               const Pose& bindPose, const Pose& pose, float multiplier,
                               std::vector<std::string>* problems = nullptr,
                               std::vector<bool> muscleFound = {})
{
    // An empty list means that all muscles were found, the case for callers that leave the
    // argument out.
    if (muscleFound.empty())
        muscleFound.assign(description.skinMuscleCount, true);
    // Messages are dropped when no list is given, so a test that cares about refused influences
    // has to pass one.
    SkinDeformation deformation(description, bindPositions, pointCountsOf(bindPose), muscleFound,
                                [problems](const std::string& problem)
                                {
                                    if (problems)
                                        problems->push_back(problem);
                                });
    deformation.bindBones(bindPose.bones.data());
    // The temporary Surfaces lives until the end of this statement, so bindMuscles must take what
    // it needs during the call. The same goes for the deform call below.
    deformation.bindMuscles(Surfaces(bindPose.musclePoints).views.data());
    // deform writes through a bare pointer, so room for one position per vertex must exist
    // beforehand.
    std::vector<Ogre::Vector3> positions(description.vertexCount);
    deformation.deform(pose.bones.data(), Surfaces(pose.musclePoints).views.data(), multiplier,
                       positions.data());
    return positions;
}

// The deformation as the full tables define it: every bone and every surface
// point holds every vertex in its frame, and a vertex reads what it needs.
// `magnitudes`, when given, receives per vertex the size that rounding errors
// scale with: the weighted sum of the rigid positions' sizes over |W|.
std::vector<Ogre::Vector3> runDense(const SkinDescription& d,
                                    const std::vector<Ogre::Vector3>& bindPositions,
                                    const Pose& bindPose, const Pose& pose, float k,
                                    std::vector<float>* magnitudes = nullptr)
{
    // B, C and G count vertices, bones and muscles. Influence indices are used below without a
    // range check, so pass only records whose muscle and point indices are valid.
    const std::uint32_t B = d.vertexCount, C = d.boneCount, G = d.skinMuscleCount;
    // Indexed by bone, then vertex: the bind position as seen from the bone's bind frame.
    // Multiplied by the bone's current transform, it gives the place to which that bone alone
    // would carry the vertex.
    std::vector<std::vector<Ogre::Vector3>> boneLocalPositions(C);
    for (std::uint32_t i = 0; i < C; ++i)
        for (std::uint32_t v = 0; v < B; ++v)
            boneLocalPositions[i].push_back(Ogre::Matrix4(bindPose.bones[i]).inverse() *
                                            bindPositions[v]);
    // Indexed by muscle, point and vertex. RandomFixture fills it with (6 + 4) points x 24
    // vertices = 240 positions, although few of them are read.
    std::vector<std::vector<std::vector<Ogre::Vector3>>> muscleLocalPositions(G);
    for (std::uint32_t m = 0; m < G; ++m)
        for (const Ogre::Matrix4& point : bindPose.musclePoints[m])
        {
            muscleLocalPositions[m].emplace_back();
            for (std::uint32_t v = 0; v < B; ++v)
                muscleLocalPositions[m].back().push_back(point.inverse() * bindPositions[v]);
        }

    std::vector<Ogre::Vector3> positions;
    // Start of the current vertex's influences in the flat arrays. It advances by the full count
    // even when a muscle weight of 0 leaves influences out of the sum; otherwise later vertices
    // would read the wrong entries.
    std::size_t t0 = 0;
    for (std::uint32_t v = 0; v < B; ++v)
    {
        Ogre::Vector3 Sb = Ogre::Vector3::ZERO;
        float Wb = 0;
        float weightedSize = 0;
        for (std::uint32_t i = 0; i < C; ++i)
        {
            const float w = d.boneWeights[v * C + i];
            if (w != 0)
            {
                const Ogre::Vector3 q = Ogre::Matrix4(pose.bones[i]) * boneLocalPositions[i][v];
                Sb += w * q;
                Wb += w;
                // Uses the absolute weight, because opposed weights cancel in the sum while their
                // rounding errors do not.
                weightedSize += std::abs(w) * (q.length() + bindPositions[v].length());
            }
        }
        Ogre::Vector3 Sm = Ogre::Vector3::ZERO;
        float Wm = 0;
        for (std::uint32_t t = 0; t < d.influenceCounts[v]; ++t)
        {
            const std::uint32_t m = d.influenceMuscles[t0 + t];
            const std::uint32_t p = d.influencePoints[t0 + t];
            if (d.muscleWeights[v * G + m] != 0)
            {
                // The pull of a tie is a product of three factors. With influence weight 1, muscle
                // weight 1 and k = 3 it is 3; next to a bone of weight 1, x in TranslatedFixture
                // becomes (1 x 11 + 3 x 1) / 4 = 3.5.
                const float e = d.influenceWeights[t0 + t] * d.muscleWeights[v * G + m] * k;
                const Ogre::Vector3 q = pose.musclePoints[m][p] * muscleLocalPositions[m][p][v];
                Sm += e * q;
                Wm += e;
                weightedSize += std::abs(e) * (q.length() + bindPositions[v].length());
            }
        }
        t0 += d.influenceCounts[v];
        const float W = Wm + Wb;
        // Weights such as 1 and -1 add up to 0 although the vertex has ties. There is no mean to
        // divide out then, so it keeps its bind position.
        positions.push_back(W == 0 ? bindPositions[v] : (Sm + Sb) * (1.0f / W));
        // A size of 0 gives the comparison no tolerance, so for such a vertex the kernel must
        // return the bind position exactly.
        if (magnitudes)
            magnitudes->push_back(W == 0 ? 0.0f : weightedSize / std::abs(W));
    }
    return positions;
}

// Two bones and one muscle of two surface points, bound at the identity and
// then translated each along its own axis, so every rigid position is obvious:
// bone 0 carries the vertex to (11, 2, 3), bone 1 to (1, 12, 3), surface
// point 0 to (1, 2, 13) and surface point 1 to (1, 2, 23).
struct TranslatedFixture
{
    const Ogre::Vector3 bindPosition{1, 2, 3};
    Pose bindPose;
    Pose pose;

    TranslatedFixture()
    {
        bindPose.bones.assign(2, Ogre::Affine3::IDENTITY);
        bindPose.musclePoints = {{Ogre::Matrix4::IDENTITY, Ogre::Matrix4::IDENTITY}};
        pose.bones = {Ogre::Affine3::getTrans(10, 0, 0), Ogre::Affine3::getTrans(0, 10, 0)};
        pose.musclePoints = {{Ogre::Matrix4(Ogre::Affine3::getTrans(0, 0, 10)),
                              Ogre::Matrix4(Ogre::Affine3::getTrans(0, 0, 20))}};
    }
};

// Describes a single vertex of TranslatedFixture, with one weight for each of the two bones and
// one for the muscle.
struct MeanCase
{
    const char* what;
    std::vector<float> boneWeights;
    float muscleWeight;
    std::vector<Influence> influences;
    float multiplier;
    Ogre::Vector3 expected;
};

TEST(SkinDeformation, WeightedMeanOfBonesAndMuscleSurfacePoints)
{
    // Each result is the weighted sum over the total weight. Bone weights 2 and -1 give (2 x (11,
    // 2, 3) - (1, 12, 3)) / 1 = (21, -8, 3). In the last row the pulls 1 and 3 on the two surface
    // points give z = (1 x 13 + 3 x 23) / 4 = 20.5.
    const MeanCase cases[] = {
        {"one bone", {1, 0}, 0, {}, 1, {11, 2, 3}},
        {"two bones halved", {0.5f, 0.5f}, 0, {}, 1, {6, 7, 3}},
        {"doubled bone weights give the same mean", {1, 1}, 0, {}, 1, {6, 7, 3}},
        {"negative weight pulls away", {2, -1}, 0, {}, 1, {21, -8, 3}},
        {"weights adding up to zero keep the bind position", {1, -1}, 0, {}, 1, {1, 2, 3}},
        {"no weight keeps the bind position", {0, 0}, 0, {}, 1, {1, 2, 3}},
        {"muscle weight zero switches a heavy influence off",
         {1, 0},
         0,
         {{0, 0, 100}},
         1,
         {11, 2, 3}},
        {"influence weight zero adds nothing to the weights",
         {1, 0},
         1,
         {{0, 0, 0}},
         1,
         {11, 2, 3}},
        {"only a zero influence keeps the bind position", {0, 0}, 1, {{0, 0, 0}}, 1, {1, 2, 3}},
        {"multiplier 0 leaves the bones alone", {1, 0}, 1, {{0, 0, 1}}, 0, {11, 2, 3}},
        {"multiplier 0 without bones keeps the bind position",
         {0, 0},
         1,
         {{0, 0, 1}},
         0,
         {1, 2, 3}},
        {"bone and muscle equally", {1, 0}, 1, {{0, 0, 1}}, 1, {6, 2, 8}},
        {"a larger multiplier draws towards the muscle",
         {1, 0},
         1,
         {{0, 0, 1}},
         3,
         {3.5f, 2, 10.5f}},
        {"muscle weight scales all influences of the muscle",
         {1, 0},
         3,
         {{0, 0, 1}},
         1,
         {3.5f, 2, 10.5f}},
        {"influence weights share the muscle's pull",
         {0, 0},
         1,
         {{0, 0, 1}, {0, 1, 3}},
         1,
         {1, 2, 20.5f}},
    };
    const TranslatedFixture fixture;
    for (const MeanCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SkinDescription description =
            makeDescription(2, 1, {c.boneWeights}, {{c.muscleWeight}}, {c.influences});
        const auto positions =
            run(description, {fixture.bindPosition}, fixture.bindPose, fixture.pose, c.multiplier);
        EXPECT_FLOAT_EQ(positions[0].x, c.expected.x);
        EXPECT_FLOAT_EQ(positions[0].y, c.expected.y);
        EXPECT_FLOAT_EQ(positions[0].z, c.expected.z);
    }
}

// A small skin over three bones (one of them named twice) and two muscles,
// with zero and non-zero weights mixed, bound and moved at random.
struct RandomFixture
{
    SkinDescription description;
    std::vector<Ogre::Vector3> bindPositions;
    Pose bindPose;
    Pose pose;

    explicit RandomFixture(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
        // Negative weights are drawn too, so a total can come close to 0, where rounding errors
        // grow; the magnitudes from runDense() grow with them.
        std::uniform_real_distribution<float> weight(-0.5f, 2.0f);
        // Exact zeros need a draw of their own, since the continuous range would hardly ever yield
        // one, and a weight of 0 is what switches a tie off.
        std::bernoulli_distribution zero(0.3);
        const std::uint32_t vertexCount = 24;
        const std::vector<std::uint32_t> pointCounts = {6, 4};

        std::vector<std::vector<float>> boneRows, muscleRows;
        std::vector<std::vector<Influence>> influences;
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            bindPositions.emplace_back(coordinate(random), coordinate(random), coordinate(random));
            boneRows.emplace_back();
            for (int i = 0; i < 4; ++i)
                boneRows.back().push_back(zero(random) ? 0.0f : weight(random));
            muscleRows.push_back({zero(random) ? 0.0f : weight(random), weight(random)});
            influences.emplace_back();
            // Vertices get 0 to 4 influences in turn, so some depend on bones alone.
            for (std::uint32_t t = 0; t < v % 5; ++t)
            {
                // Alternates between the muscles, and the point number wraps at that muscle's
                // count, so all indices are valid. Vertex 4 gets the muscle and point pairs (0,
                // 4), (1, 1), (0, 0) and (1, 3).
                const std::uint32_t m = (v + t) % 2;
                influences.back().push_back(
                    {m, (v * 7 + t) % pointCounts[m], zero(random) ? 0.0f : weight(random)});
            }
        }
        description = makeDescription(4, 2, boneRows, muscleRows, influences);

        for (Pose* p : {&bindPose, &pose})
        {
            for (int i = 0; i < 3; ++i)
                p->bones.emplace_back(randomRigid(random));
            p->musclePoints.resize(2);
            for (std::uint32_t m = 0; m < 2; ++m)
                for (std::uint32_t point = 0; point < pointCounts[m]; ++point)
                    p->musclePoints[m].push_back(randomRigid(random));
        }
        // The record names bone 1 twice.
        bindPose.bones.push_back(bindPose.bones[1]);
        // Entry 3 has to repeat entry 1 in both poses, or the two entries would move like
        // different bones.
        pose.bones.push_back(pose.bones[1]);
    }
};

// The kernel moves each bind position by current × inverse bind transform,
// where the full tables hold inverse bind transform × bind position: the same
// product grouped the other way, equal within single-precision rounding.
TEST(SkinDeformation, SparseBindingGivesTheFullTablesResultWithinRounding)
{
    for (unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        const RandomFixture fixture(seed);
        // Multiplier 0 takes all weight from the muscles, which leaves the bones to be compared
        // alone; 2.5 shifts each mean towards the muscles and changes the total it is divided by.
        for (float multiplier : {0.0f, 1.0f, 2.5f})
        {
            const auto sparse = run(fixture.description, fixture.bindPositions, fixture.bindPose,
                                    fixture.pose, multiplier);
            std::vector<float> magnitudes;
            const auto dense = runDense(fixture.description, fixture.bindPositions,
                                        fixture.bindPose, fixture.pose, multiplier, &magnitudes);
            for (std::size_t v = 0; v < dense.size(); ++v)
            {
                // A few units in the last place of the sizes involved.
                const float tolerance = 8 * std::numeric_limits<float>::epsilon() * magnitudes[v];
                EXPECT_NEAR(sparse[v].x, dense[v].x, tolerance) << "vertex " << v;
                EXPECT_NEAR(sparse[v].y, dense[v].y, tolerance) << "vertex " << v;
                EXPECT_NEAR(sparse[v].z, dense[v].z, tolerance) << "vertex " << v;
            }
        }
    }
}

TEST(SkinDeformation, VerticesLandOnTheirBindPositionsWhileNothingMoves)
{
    // The bind pose also serves as the current pose, so each bone and point carries a vertex back
    // to where it was bound, and a mean of equal positions is that position whatever the weights.
    // Another seed might draw a total near 0 and exceed the tolerance.
    const RandomFixture fixture(7);
    const auto positions =
        run(fixture.description, fixture.bindPositions, fixture.bindPose, fixture.bindPose, 1.0f);
    for (std::size_t v = 0; v < positions.size(); ++v)
    {
        // Weights near cancelling amplify rounding; the fixture's sums stay well away from 0.
        EXPECT_NEAR(positions[v].x, fixture.bindPositions[v].x, 1e-3f) << "vertex " << v;
        EXPECT_NEAR(positions[v].y, fixture.bindPositions[v].y, 1e-3f) << "vertex " << v;
        EXPECT_NEAR(positions[v].z, fixture.bindPositions[v].z, 1e-3f) << "vertex " << v;
    }
}

TEST(SkinDeformation, InvalidInfluencesAreDroppedWithAMessageAndTheRestStillWorks)
{
    // A null message means that the influence must be dropped without a report, as happens when
    // muscleFound marks its muscle as missing.
    struct Case
    {
        const char* what;
        Influence bad;
        bool muscleFound;
        const char* message;
    };
    const Case cases[] = {
        {"muscle index beyond the record's muscles",
         {2, 0, 1},
         true,
         "vertex 1, influence 0: muscle index 2 is not below skinMuscleCount 1"},
        {"point index beyond the muscle's points",
         {0, 2, 1},
         true,
         "vertex 1, influence 0: point index 2 is not below the 2 surface points of muscle"},
        {"muscle that was not found", {0, 0, 1}, false, nullptr},
    };
    const TranslatedFixture fixture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Vertex 1 has the bad influence first, then a good one; vertex 0 is untouched.
        const std::vector<std::vector<Influence>> withBad = {{{0, 1, 1}}, {c.bad, {0, 1, 1}}};
        const std::vector<std::vector<Influence>> withoutBad = {
            {{0, 1, 1}}, {c.muscleFound ? Influence{0, 1, 1} : Influence{0, 1, 0}}};
        const std::vector<std::vector<float>> bones = {{1, 0}, {0, 1}};
        std::vector<std::string> problems;
        const auto positions = run(makeDescription(2, 1, bones, {{1}, {1}}, withBad),
                                   {fixture.bindPosition, fixture.bindPosition}, fixture.bindPose,
                                   fixture.pose, 1.0f, &problems, {c.muscleFound});
        // With the bad influence gone, vertex 1 is the mean of bone 1 and surface point 1: ((1,
        // 12, 3) + (1, 2, 23)) / 2 = (1, 7, 13). For a missing muscle the good influences go as
        // well, those of vertex 0 included, so each vertex simply follows its bone.
        const auto expected = c.muscleFound
                                  ? run(makeDescription(2, 1, bones, {{1}, {1}}, withoutBad),
                                        {fixture.bindPosition, fixture.bindPosition},
                                        fixture.bindPose, fixture.pose, 1.0f)
                                  : std::vector<Ogre::Vector3>{{11, 2, 3}, {1, 12, 3}};
        // Exact equality: a dropped influence must leave no trace, not even in the rounding.
        EXPECT_EQ(positions, expected);
        if (c.message)
        {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(c.message), std::string::npos) << problems[0];
        }
        else
            EXPECT_TRUE(problems.empty());
    }
}

TEST(SkinDeformation, ManyBadInfluencesAreSummedUpAfterTheFirstFew)
{
    const std::uint32_t vertexCount = 100;
    std::vector<std::vector<float>> bones(vertexCount, std::vector<float>{1, 0});
    std::vector<std::vector<float>> muscles(vertexCount, std::vector<float>{1});
    std::vector<std::vector<Influence>> influences(vertexCount, std::vector<Influence>{{5, 0, 1}});
    const TranslatedFixture fixture;
    std::vector<std::string> problems;
    run(makeDescription(2, 1, bones, muscles, influences),
        std::vector<Ogre::Vector3>(vertexCount, fixture.bindPosition), fixture.bindPose,
        fixture.pose, 1.0f, &problems);
    // The number of influences described singly is left open; of the 100 refused here, fewer than
    // 20 messages may result, the last one speaking for the rest.
    ASSERT_LT(problems.size(), 20u);
    EXPECT_NE(problems.back().find("further influences dropped"), std::string::npos)
        << problems.back();
}

// A record may name the same large muscle many times; the binding's memory
// follows the ties, and point numbers past 2^32 across the names do not wrap.
TEST(SkinDeformation, BindingMemoryFollowsTheTiesNotTheNamedMusclesSizes)
{
    const std::uint32_t names = 1000;
    const std::vector<float> muscleRow(names, 1.0f);
    // Numbering the points of all names in one row would reach 1000 x 4000000000 = 4 x 10^12.
    // 3999999999 is the last valid point of the last name. Two ties share muscle 0 and point 7,
    // yet both count as influences.
    const SkinDescription description = makeDescription(
        1, names, {{1}}, {muscleRow}, {{{0, 7, 1}, {names - 1, 3999999999u, 1}, {0, 7, 0.5f}}});
    std::vector<std::string> problems;
    const SkinDeformation deformation(
        description, {Ogre::Vector3::ZERO}, std::vector<std::uint32_t>(names, 4000000000u),
        std::vector<bool>(names, true), [&](const std::string& p) { problems.push_back(p); });
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(deformation.getInfluenceCount(), 3u);
    // A table with an entry per point would take terabytes, and even 8 bytes for each of the 1000
    // names would exceed this bound.
    EXPECT_LT(deformation.memoryBytes(), 4096u);
}

// The skins share the buffers they form their motions in: skins deformed at
// the same time, on every core, must each have a buffer of their own and give
// the bits each gives alone, whether each is deformed in one task or shared
// out among the cores too.
TEST(SkinDeformation, SkinsDeformedAtOnceGiveTheBitsEachGivesAlone)
{
    constexpr unsigned skinCount = 8;
    std::vector<std::unique_ptr<RandomFixture>> fixtures;
    std::vector<std::unique_ptr<Surfaces>> surfaces;
    std::vector<std::unique_ptr<SkinDeformation>> skins;
    std::vector<std::vector<Ogre::Vector3>> alone;
    for (unsigned seed = 1; seed <= skinCount; ++seed)
    {
        fixtures.push_back(std::make_unique<RandomFixture>(seed));
        // The reference stays good while fixtures grows, because the vector moves its pointers and
        // not the objects they own.
        const RandomFixture& f = *fixtures.back();
        skins.push_back(std::make_unique<SkinDeformation>(
            f.description, f.bindPositions, pointCountsOf(f.bindPose),
            std::vector<bool>(f.description.skinMuscleCount, true), [](const std::string&) {}));
        skins.back()->bindBones(f.bindPose.bones.data());
        skins.back()->bindMuscles(Surfaces(f.bindPose.musclePoints).views.data());
        surfaces.push_back(std::make_unique<Surfaces>(f.pose.musclePoints));
        alone.emplace_back(f.description.vertexCount);
        skins.back()->deform(f.pose.bones.data(), surfaces.back()->views.data(), 1.0f,
                             alone.back().data());
    }
    std::vector<std::vector<Ogre::Vector3>> together = alone;
    for (int round = 0; round < 2000; ++round)
    {
        // A grain of 1 lets TBB split the range down to single skins, so that they can overlap in
        // time.
        tbb::parallel_for(
            tbb::blocked_range<unsigned>(0, skinCount, 1),
            [&](const tbb::blocked_range<unsigned>& range)
            {
                for (unsigned s = range.begin(); s != range.end(); ++s)
                {
                    // Clears the previous round's result, which would otherwise hide a vertex that
                    // deform did not write.
                    std::fill(together[s].begin(), together[s].end(), Ogre::Vector3::ZERO);
                    // Even rounds keep a skin in one task, odd rounds split it as well. A thread
                    // that waits for an inner TBB loop may take up another outer task, so a buffer
                    // tied to a thread would not be enough to keep two skins apart.
                    skins[s]->deform(fixtures[s]->pose.bones.data(), surfaces[s]->views.data(),
                                     1.0f, together[s].data(),
                                     round % 2 == 0 ? SkinDeformation::Split::OneTask
                                                    : SkinDeformation::Split::AcrossCores);
                }
            });
        // Compares bytes, so even the sign of a zero counts. Splitting a skin must not change the
        // order in which its floats are added.
        for (unsigned s = 0; s < skinCount; ++s)
            ASSERT_EQ(std::memcmp(together[s].data(), alone[s].data(),
                                  alone[s].size() * sizeof(Ogre::Vector3)),
                      0)
                << "skin " << s << ", round " << round;
    }
}

// Leases held at once never share a buffer, the buffer given back last is
// lent first, and a buffer holds as many motions as its borrower asks for.
TEST(MotionPool, LeasesHeldAtOnceAreApartAndTheLastGivenBackIsLentFirst)
{
    MotionPool pool;
    pool.reserve(10);
    EXPECT_GE(pool.memoryBytes(), 10 * sizeof(SkinBlend::Motion));
    const SkinBlend::Motion* lastGivenBack;
    {
        const MotionPool::Lease a = pool.borrow(10);
        const MotionPool::Lease b = pool.borrow(10);
        const MotionPool::Lease c = pool.borrow(10);
        EXPECT_NE(a.data(), b.data());
        EXPECT_NE(b.data(), c.data());
        EXPECT_NE(a.data(), c.data());
        lastGivenBack = a.data(); // c, b, then a end
    }
    // This lease ends with the statement, so no buffer is on loan when the memory is measured
    // below.
    EXPECT_EQ(pool.borrow(10).data(), lastGivenBack);

    const std::size_t before = pool.memoryBytes();
    {
        const MotionPool::Lease large = pool.borrow(300);
        // Writes to the full length asked for, far beyond the 10 motions reserved at the start.
        for (int i = 0; i < 300; ++i)
            large.data()[i] = SkinBlend::Motion{};
    }
    // Measured after the lease has ended, so the pool must have kept the larger buffer. Growing
    // one from 10 to 300 motions adds 290, the least that is accepted.
    EXPECT_GE(pool.memoryBytes(), before + 290 * sizeof(SkinBlend::Motion));
}

TEST(SkinDeformation, ArraysThatDoNotFitTheirCountsAreNamed)
{
    const SkinDescription good =
        makeDescription(2, 1, {{1, 0}, {0, 1}}, {{1}, {1}}, {{{0, 0, 1}}, {}});
    EXPECT_EQ(SkinDeformation::describeShapeMismatch(good), "");

    SkinDescription shortBones = good;
    // 2 vertices x 2 bones need 4 weights; this leaves 3.
    shortBones.boneWeights.pop_back();
    EXPECT_NE(SkinDeformation::describeShapeMismatch(shortBones).find("3 bone weights for 2 x 2"),
              std::string::npos);

    SkinDescription extraInfluence = good;
    // Only the count is raised: the counts now add up to 1 + 1 = 2 while the influence arrays
    // still hold one entry.
    extraInfluence.influenceCounts[1] = 1;
    EXPECT_NE(SkinDeformation::describeShapeMismatch(extraInfluence).find("for 2 influences"),
              std::string::npos);
}
} // namespace

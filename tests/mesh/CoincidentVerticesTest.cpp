/*
 * Checks CoincidentVertices::find() against a direct all-pairs search. The first logicalCount
 * positions are the logical vertices and the rest are further ones; the result has one list per
 * logical vertex, with its own index and then the further vertices within 0.00001 of it on every
 * axis. Hand-written cases hold both searches to known lists, then random clusters compare the two
 * with each other. EXPECT_EQ compares whole lists, so order and duplicates count as well.
 */
#include "mesh/CoincidentVertices.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
using Lists = std::vector<std::vector<std::uint32_t>>;

// The rule as stated: every further vertex against every logical vertex.
Lists bruteForce(const std::vector<Ogre::Vector3>& positions, std::uint32_t logicalCount)
{
    Lists lists(logicalCount);
    // A logical vertex heads its own list even when nothing coincides with it, and it is never
    // compared with other logical ones.
    for (std::uint32_t r = 0; r < logicalCount; ++r)
        lists[r].push_back(r);
    // With the further vertices in the outer loop, each list grows in increasing index order.
    // There is no early exit, since one vertex can belong to several lists: 0.0000075 is within
    // 0.00001 of both 0 and 0.000015.
    for (std::uint32_t j = logicalCount; j < positions.size(); ++j)
        for (std::uint32_t k = 0; k < logicalCount; ++k)
        {
            // NaN fails every <= test, and infinity minus infinity is NaN, so a non-finite
            // position matches nothing, not even its equal.
            const Ogre::Vector3& a = positions[k];
            const Ogre::Vector3& p = positions[j];
            if (std::abs(a.x - p.x) <= 0.00001f && std::abs(a.y - p.y) <= 0.00001f &&
                std::abs(a.z - p.z) <= 0.00001f)
                lists[k].push_back(j);
        }
    return lists;
}

Lists find(const std::vector<Ogre::Vector3>& positions, std::uint32_t logicalCount)
{
    return CoincidentVertices::find(positions.data(), static_cast<std::uint32_t>(positions.size()),
                                    logicalCount);
}

struct Case
{
    const char* what;
    std::vector<Ogre::Vector3> positions;
    std::uint32_t logicalCount;
    Lists expected;
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

TEST(CoincidentVertices, TrickyCasesGiveTheListsOfTheRule)
{
    using V = Ogre::Vector3;
    const std::vector<Case> cases = {
        {"no logical vertices", {V(0, 0, 0), V(0, 0, 0)}, 0, {}},
        {"every vertex logical", {V(0, 0, 0), V(0, 0, 0)}, 2, {{0}, {1}}},
        {"exactly the tolerance apart on one axis",
         {V(0, 0, 0), V(0.00001f, 0, 0), V(0, -0.00001f, 0), V(0, 0, 0.00001f)},
         1,
         {{0, 1, 2, 3}}},
        {"twice the tolerance apart",
         {V(0, 0, 0), V(0.00002f, 0, 0), V(0, 0, -0.00002f)},
         1,
         {{0}}},
        {"within the tolerance on every axis at once",
         {V(-3, 2, 1), V(0, 0, 0), V(-3.000005f, 2.000005f, 0.999995f),
          V(0.00001f, -0.00001f, 0.00001f)},
         2,
         {{0, 2}, {1, 3}}},
        // 1.00001f - 1.0f is 1.00136e-5 in single precision, and 0.001f - 0.00099f
        // is 1.00001e-5: neither is a match.
        {"single-precision difference just over the tolerance",
         {V(1, 0, 0), V(0.001f, 0, 0), V(1.00001f, 0, 0), V(0.00099f, 0, 0)},
         2,
         {{0}, {1}}},
        {"one further vertex between two logical ones",
         {V(0, 0, 0), V(0.000015f, 0, 0), V(0.0000075f, 0, 0)},
         2,
         {{0, 2}, {1, 2}}},
        {"two logical vertices at one place keep separate lists",
         {V(5, 5, 5), V(5, 5, 5), V(5, 5, 5), V(6, 5, 5)},
         2,
         {{0, 2}, {1, 2}}},
        {"further vertices listed in increasing order",
         {V(1, 1, 1), V(2, 2, 2), V(2, 2, 2), V(1, 1, 1), V(2, 2, 2.000005f), V(1, 1, 1)},
         2,
         {{0, 3, 5}, {1, 2, 4}}},
        {"non-finite positions never coincide",
         {V(0, 0, 0), V(nan, 0, 0), V(inf, 0, 0), V(0, 0, 0), V(inf, 0, 0)},
         3,
         {{0, 3}, {1}, {2}}},
        // Extent 1.024 makes cells 0.001 wide with the grid starting at 0, so
        // these points sit on and around cell boundaries.
        {"cell boundaries",
         {V(0, 0, 0), V(1.024f, 1.024f, 1.024f), V(0.5f, 0.25f, 0.001f), V(0.001f, 0.002f, 0.003f),
          V(0.499995f, 0.250005f, 0.001f), V(0.5f, 0.24999f, 0.001f),
          V(0.000995f, 0.002005f, 0.002995f), V(0.00099f, 0.002f, 0.003f)},
         4,
         {{0}, {1}, {2, 4, 5}, {3, 6}}},
        {"further vertices just outside the logical vertices' bounds",
         {V(0, 0, 0), V(1, 1, 1), V(-0.00001f, 0, 0), V(1, 1.00001f, 1), V(1, 1, 1.00002f),
          V(1, 1.000005f, 1)},
         2,
         {{0, 2}, {1, 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The reference is held to the hand-written lists too, so a mistake in it shows here
        // rather than in the random test, which relies on it.
        EXPECT_EQ(bruteForce(c.positions, c.logicalCount), c.expected);
        EXPECT_EQ(find(c.positions, c.logicalCount), c.expected);
    }
}

// Clusters of points a few tolerances across, at several scales and offsets,
// so that many pairs sit right at the tolerance and on cell boundaries.
TEST(CoincidentVertices, RandomClustersMatchTheRule)
{
    struct Scene
    {
        float centre;
        float spread;
    };
    // At 1000 and -250000 neighbouring floats lie about 0.00006 and 0.016 apart, more than twice
    // the largest offset of 0.0000225, so further vertices there round back onto their source. In
    // the last scene all logical vertices lie within one tolerance of each other, which gives long
    // lists.
    const Scene scenes[] = {{0, 0.0002f}, {0, 2.0f}, {1000, 0.5f}, {-250000, 4000}, {0.3f, 1e-6f}};
    std::mt19937 random(7);
    for (const Scene& scene : scenes)
    {
        SCOPED_TRACE(scene.centre);
        std::uniform_real_distribution<float> place(-scene.spread, scene.spread);
        // Offsets in steps of a quarter tolerance hit the bound exactly.
        std::uniform_int_distribution<int> quarterTolerances(-9, 9);
        const std::uint32_t logicalCount = 400;
        std::vector<Ogre::Vector3> positions;
        for (std::uint32_t k = 0; k < logicalCount; ++k)
            positions.emplace_back(scene.centre + place(random), scene.centre + place(random),
                                   scene.centre + place(random));
        for (int i = 0; i < 1200; ++i)
        {
            // Copied, so the logical vertex stays where it is. Four steps make 0.00001, the
            // tolerance, and nine make 0.0000225, so offsets fall on both sides of it.
            Ogre::Vector3 p = positions[random() % logicalCount];
            for (int axis = 0; axis < 3; ++axis)
                p[axis] += quarterTolerances(random) * 0.0000025f;
            positions.push_back(p);
        }
        EXPECT_EQ(find(positions, logicalCount), bruteForce(positions, logicalCount));
    }
}
} // namespace

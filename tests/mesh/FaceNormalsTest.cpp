#include "mesh/FaceNormals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// A random triangle soup; the last vertex is infinitely far, so the faces
// that use it are left out, and vertex 0 is in no face.
struct Soup
{
    std::vector<Ogre::Vector3> positions;
    std::vector<std::uint32_t> triangles;

    Soup()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
        for (int v = 0; v < 200; ++v)
            positions.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        positions.back().y = std::numeric_limits<float>::infinity();
        for (int i = 0; i < 3 * 300; ++i)
            triangles.push_back(1 + random() % (positions.size() - 1));
    }
};

std::vector<float> normalsOf(SimdPath path, const Soup& soup, std::vector<FaceNormals::Sum>& sums)
{
    const auto count = static_cast<std::uint32_t>(soup.positions.size());
    sums.assign(count, FaceNormals::Sum{{9, 9, 9, 9}});
    FaceNormals::sum(path, soup.positions.data(), count, soup.triangles.data(),
                     soup.triangles.size(), sums.data());
    // Four floats per vertex with one of padding, which must stay untouched.
    std::vector<float> buffer(4 * count, -1.0f);
    FaceNormals::storeNormalised(path, sums.data(), count,
                                 reinterpret_cast<unsigned char*>(buffer.data()),
                                 4 * sizeof(float));
    return buffer;
}

// The vectorised path does the scalar path's arithmetic in the same order,
// so both give the same bits; and the scalar path is the plain formula.
TEST(FaceNormals, EveryPathGivesTheScalarPathsBitsAndTheFormulasNormals)
{
    const Soup soup;
    std::vector<FaceNormals::Sum> scalarSums;
    const std::vector<float> scalar = normalsOf(SimdPath::scalar, soup, scalarSums);

    std::vector<Ogre::Vector3> expected(soup.positions.size(), Ogre::Vector3::ZERO);
    for (std::size_t i = 0; i < soup.triangles.size(); i += 3)
    {
        const Ogre::Vector3& a = soup.positions[soup.triangles[i]];
        const Ogre::Vector3 n = (soup.positions[soup.triangles[i + 1]] - a)
                                    .crossProduct(soup.positions[soup.triangles[i + 2]] - a);
        if (n.isNaN() || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
            continue;
        for (int corner = 0; corner < 3; ++corner)
            expected[soup.triangles[i + corner]] += n;
    }
    for (std::size_t v = 0; v < expected.size(); ++v)
    {
        EXPECT_EQ(Ogre::Vector3(scalarSums[v].v), expected[v]) << "vertex " << v;
        if (expected[v] == Ogre::Vector3::ZERO)
        {
            EXPECT_EQ(scalar[4 * v], -1.0f) << "vertex " << v << " without faces keeps its normal";
            continue;
        }
        const Ogre::Vector3 normal = expected[v].normalisedCopy();
        EXPECT_TRUE(Ogre::Vector3(&scalar[4 * v]).positionEquals(normal, 1e-6f)) << "vertex " << v;
        EXPECT_EQ(scalar[4 * v + 3], -1.0f);
    }

    // 16-bit vertex numbers give the same sums.
    const std::vector<std::uint16_t> shortTriangles(soup.triangles.begin(), soup.triangles.end());
    for (SimdPath path : {SimdPath::scalar, SimdPath::sse2})
    {
        std::vector<FaceNormals::Sum> sums(soup.positions.size());
        FaceNormals::sum(path, soup.positions.data(), std::uint32_t(sums.size()),
                         shortTriangles.data(), shortTriangles.size(), sums.data());
        EXPECT_EQ(std::memcmp(sums.data(), scalarSums.data(), sums.size() * sizeof(sums[0])), 0)
            << "16-bit, " << simdName(path);
    }

    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2})
    {
        if (!simdSupported(path))
            continue;
        std::vector<FaceNormals::Sum> sums;
        const std::vector<float> normals = normalsOf(path, soup, sums);
        EXPECT_EQ(std::memcmp(sums.data(), scalarSums.data(), sums.size() * sizeof(sums[0])), 0)
            << simdName(path);
        EXPECT_EQ(normals, scalar) << simdName(path);
    }
}
// Positions stored with their bounds: the same bytes and bounds on every
// path; a position that is not finite is stored but left out of the bounds.
TEST(FaceNormals, PositionsAreStoredWithTheBoundsOfTheFiniteOnes)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Ogre::Vector3> finite = {{1, -2, 3}, {-4, 5, 0.5f}, {0, 0, -6}};
    std::vector<Ogre::Vector3> infinite = finite;
    infinite.insert(infinite.begin() + 1, Ogre::Vector3(infinity, 0, 0));
    const std::vector<Ogre::Vector3>& withInfinity = infinite;
    for (const std::vector<Ogre::Vector3>* positions : {&finite, &withInfinity})
    {
        const auto count = static_cast<std::uint32_t>(positions->size());
        std::vector<float> scalarBuffer(5 * count, -1.0f);
        FaceNormals::Bounds scalar;
        FaceNormals::storePositions(SimdPath::scalar, positions->data(), count,
                                    reinterpret_cast<unsigned char*>(scalarBuffer.data()),
                                    5 * sizeof(float), scalar);
        ASSERT_FALSE(scalar.empty);
        EXPECT_EQ(scalar.minimum, Ogre::Vector3(-4, -2, -6));
        EXPECT_EQ(scalar.maximum, Ogre::Vector3(1, 5, 3));
        EXPECT_EQ(scalar.largestSquaredLength, 41.25f);
        for (std::uint32_t v = 0; v < count; ++v)
        {
            EXPECT_EQ(Ogre::Vector3(&scalarBuffer[5 * v]), (*positions)[v]);
            EXPECT_EQ(scalarBuffer[5 * v + 3], -1.0f);
        }
        for (SimdPath path : {SimdPath::sse2, SimdPath::avx2})
        {
            if (!simdSupported(path))
                continue;
            std::vector<float> buffer(5 * count, -1.0f);
            FaceNormals::Bounds bounds;
            FaceNormals::storePositions(path, positions->data(), count,
                                        reinterpret_cast<unsigned char*>(buffer.data()),
                                        5 * sizeof(float), bounds);
            EXPECT_EQ(std::memcmp(buffer.data(), scalarBuffer.data(), buffer.size() * 4), 0);
            EXPECT_EQ(bounds.minimum, scalar.minimum) << simdName(path);
            EXPECT_EQ(bounds.maximum, scalar.maximum) << simdName(path);
            EXPECT_EQ(bounds.largestSquaredLength, scalar.largestSquaredLength) << simdName(path);
        }
    }
}
} // namespace

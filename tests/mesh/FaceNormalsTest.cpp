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
} // namespace

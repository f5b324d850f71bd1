// The inside test looks only at the triangles near each ray: over a finely
// tessellated long body, where the slightly tilted rays drift across many
// cells of that grid, it must agree with the body's own equation, as a test
// of every triangle would.
#include "tools/character/ClosedSurface.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using V = Ogre::Vector3;

// An ellipsoid of the given radii around `centre`, `slices` × `slices`
// quads between its poles.
ClosedSurface ellipsoid(const V& radii, const V& centre, int slices)
{
    std::vector<V> vertices;
    std::vector<std::uint32_t> triangles;
    for (int i = 0; i <= slices; ++i)
        for (int j = 0; j < slices; ++j)
        {
            const float polar = Ogre::Math::PI * i / slices;
            const float around = Ogre::Math::TWO_PI * j / slices;
            vertices.push_back(centre + V(radii.x * std::sin(polar) * std::cos(around),
                                          radii.y * std::cos(polar),
                                          radii.z * std::sin(polar) * std::sin(around)));
        }
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < slices; ++j)
        {
            const std::uint32_t a = i * slices + j, b = i * slices + (j + 1) % slices;
            const std::uint32_t c = a + slices, d = b + slices;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    return ClosedSurface(vertices, triangles);
}
} // namespace

TEST(ClosedSurface, InsideTestAgreesWithTheShapeItTessellates)
{
    const V radii(40.0f, 6.0f, 12.0f), centre(5.0f, -3.0f, 1.0f);
    const ClosedSurface solid = ellipsoid(radii, centre, 48);
    int checked = 0;
    for (float x = -45.0f; x <= 45.0f; x += 3.1f)
        for (float y = -7.0f; y <= 7.0f; y += 1.3f)
            for (float z = -14.0f; z <= 14.0f; z += 1.7f)
            {
                const V offset(x / radii.x, y / radii.y, z / radii.z);
                const float level = offset.length();
                // Too near the surface, the flat facets decide.
                if (std::fabs(level - 1.0f) < 0.05f)
                    continue;
                const V point = centre + V(x, y, z);
                ASSERT_EQ(solid.contains(point), level < 1.0f) << point;
                ++checked;
            }
    EXPECT_GT(checked, 1000);
}

/*
 * Collects tubes as stacks of rings and turns them into one submesh of textured triangles with
 * closed ends. addTube checks each tube's shape, and build relies on those checks when it divides
 * by ring counts and indexes across rings. build goes over the tubes twice: first it adds the ring
 * points of them all, then the triangles with their seam and cap vertices, so that vertexNumber
 * can find a ring point by arithmetic alone.
 */
#include "tools/character/TubeSurface.h"

#include <stdexcept>

namespace
{
using Ogre::Vector2;
using Ogre::Vector3;

Vector3 centroid(const TubeSurface::Ring& ring)
{
    Vector3 sum = Vector3::ZERO;
    for (const Vector3& p : ring)
        sum += p;
    return sum / static_cast<float>(ring.size());
}

// Smooth normals from the neighbouring ring points, pointing away from the
// tube's axis.
std::vector<Vector3> tubeNormals(const std::vector<TubeSurface::Ring>& rings)
{
    const size_t ringCount = rings.size();
    const size_t pointCount = rings.front().size();
    std::vector<Vector3> normals;
    for (size_t r = 0; r < ringCount; ++r)
    {
        // An end ring has a neighbour on one side only, so it stands in for the missing one and
        // the slope covers a single step.
        const size_t before = r == 0 ? r : r - 1;
        const size_t after = r + 1 == ringCount ? r : r + 1;
        const Vector3 centre = centroid(rings[r]);
        for (size_t j = 0; j < pointCount; ++j)
        {
            // Adding pointCount before subtracting keeps the unsigned index from wrapping: with 8
            // points, j = 0 has the neighbours 1 and 7.
            const Vector3 around =
                rings[r][(j + 1) % pointCount] - rings[r][(j + pointCount - 1) % pointCount];
            const Vector3 along = rings[after][j] - rings[before][j];
            Vector3 normal = around.crossProduct(along);
            // The sign of the cross product depends on which way the rings go round, so the ring's
            // centre decides which side is out.
            if (normal.dotProduct(rings[r][j] - centre) < 0.0f)
                normal = -normal;
            normals.push_back(normal.normalisedCopy());
        }
    }
    return normals;
}

// Adds a triangle facing the side that `outward` points to.
void addFacing(MeshBuilder& builder, uint32_t a, uint32_t b, uint32_t c, const Vector3& outward)
{
    const Vector3 normal = (builder.position(b) - builder.position(a))
                               .crossProduct(builder.position(c) - builder.position(a));
    // A triangle without area gives zero here and keeps the order it came in.
    if (normal.dotProduct(outward) >= 0.0f)
        builder.addTriangle(a, b, c);
    else
        builder.addTriangle(a, c, b);
}
} // namespace

void TubeSurface::addTube(std::vector<Ring> rings)
{
    if (rings.size() < 2 || rings.front().size() < 3)
        throw std::invalid_argument("TubeSurface: a tube needs two rings of three points");
    for (const Ring& ring : rings)
    {
        if (ring.size() != rings.front().size())
            throw std::invalid_argument("TubeSurface: rings of one tube differ in size");
    }
    tubes.push_back(std::move(rings));
}

// Counts the points of the earlier tubes, then whole rings: after a first tube of 3 rings of 8
// points, point 5 of ring 2 in tube 1 is 24 + 16 + 5 = 45.
uint32_t TubeSurface::vertexNumber(size_t tubeIndex, size_t ring, size_t point) const
{
    uint32_t first = 0;
    for (size_t t = 0; t < tubeIndex; ++t)
        first += static_cast<uint32_t>(tubes[t].size() * tubes[t].front().size());
    return first + static_cast<uint32_t>(ring * tubes.at(tubeIndex).front().size() + point);
}

void TubeSurface::build(MeshBuilder& builder, const std::string& material) const
{
    const uint32_t base = builder.vertexCount();
    // Ring points first, for every tube.
    std::vector<std::vector<Vector3>> normals;
    for (const auto& rings : tubes)
    {
        normals.push_back(tubeNormals(rings));
        const size_t pointCount = rings.front().size();
        for (size_t r = 0; r < rings.size(); ++r)
        {
            for (size_t j = 0; j < pointCount; ++j)
            {
                // With 8 points u stops at 0.875 here; the seam vertices added later supply u = 1.
                // addTube's minimum of two rings keeps the divisor for v above zero.
                const Vector2 uv(static_cast<float>(j) / pointCount,
                                 static_cast<float>(r) / (rings.size() - 1));
                builder.addVertex(rings[r][j], normals.back()[r * pointCount + j], uv);
            }
        }
    }

    builder.beginSubMesh(material);
    for (size_t t = 0; t < tubes.size(); ++t)
    {
        const auto& rings = tubes[t];
        const size_t pointCount = rings.front().size();
        const auto vertex = [&](size_t r, size_t j) { return base + vertexNumber(t, r, j); };

        // The seam: the ring's first point again, at the far end of the texture.
        std::vector<uint32_t> seam;
        for (size_t r = 0; r < rings.size(); ++r)
            seam.push_back(
                builder.addVertex(rings[r][0], normals[t][r * pointCount],
                                  Vector2(1.0f, static_cast<float>(r) / (rings.size() - 1))));
        for (size_t r = 0; r + 1 < rings.size(); ++r)
        {
            const Vector3 centre = centroid(rings[r]);
            for (size_t j = 0; j < pointCount; ++j)
            {
                const uint32_t a = vertex(r, j);
                // The last quad of a ring ends on the seam vertices, so u runs on from 0.875 to 1
                // and not back to 0 across the whole texture.
                const uint32_t b = j + 1 < pointCount ? vertex(r, j + 1) : seam[r];
                const uint32_t c = j + 1 < pointCount ? vertex(r + 1, j + 1) : seam[r + 1];
                const uint32_t d = vertex(r + 1, j);
                const Vector3 outward = builder.position(a) - centre;
                addFacing(builder, a, b, c, outward);
                addFacing(builder, a, c, d, outward);
            }
        }

        // Flat caps facing away from the tube.
        for (size_t end : {size_t(0), rings.size() - 1})
        {
            const size_t inner = end == 0 ? 1 : end - 1;
            const Vector3 away = (centroid(rings[end]) - centroid(rings[inner])).normalisedCopy();
            std::vector<uint32_t> cap;
            // The caps need vertices of their own because the ring vertices carry normals that
            // point sideways.
            for (size_t j = 0; j < pointCount; ++j)
                cap.push_back(builder.addVertex(rings[end][j], away, Vector2(0.5f, 0.5f)));
            for (size_t j = 1; j + 1 < pointCount; ++j)
                addFacing(builder, cap[0], cap[j], cap[j + 1], away);
        }
    }
}

/*
 * Tests the skinning kernel against a plain formula in double, against its own scalar path and
 * against itself on part of a range. A fixture draws seeded random motions and ties, then lays
 * them out in the flat arrays the kernel reads, with the bone motions first and the scaled muscle
 * point motions after them. Further tests compose motions from a current and an inverse bind
 * transform and compare the paths bit for bit. Paths the processor lacks are skipped, so the
 * coverage depends on the machine.
 */
#include "skin/SkinBlend.h"

#include <OgreMatrix3.h>
#include <OgreMatrix4.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using SkinBlend::Path;

// Random motions and ties: rotations with scaling and far translations,
// weights of both signs, up to 12 ties per vertex; vertex 0 has no tie and
// vertex 1's weights cancel.
struct BlendFixture
{
    std::vector<Ogre::Vector3> bindPositions;
    // Vertex v owns the ties from boneOffsets[v] up to, but not including, boneOffsets[v + 1];
    // influenceOffsets does the same for muscleTies. The leading 0 is the start of vertex 0, so
    // each holds one entry more than there are vertices.
    std::vector<std::uint32_t> boneOffsets{0}, influenceOffsets{0};
    // A tie's frame indexes boneMotions in the first list and pointMotions in the second; arrays()
    // merges the two numberings.
    std::vector<SkinBlend::Tie> boneTies, muscleTies;
    std::vector<SkinBlend::Motion> boneMotions, pointMotions;

    // The default count is no multiple of 4, 8 or 16, so a kernel working in groups of such a size
    // has a remainder to handle: 301 = 18 × 16 + 13.
    explicit BlendFixture(unsigned seed, std::uint32_t vertexCount = 301)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const auto motions = [&](std::size_t count)
        {
            std::vector<SkinBlend::Motion> made(count);
            for (SkinBlend::Motion& motion : made)
            {
                for (int c = 0; c < 4; ++c)
                {
                    // Column 3 is the translation, up to 50 either way. The other columns form an
                    // arbitrary block with entries between -1 and 1, so it may shear as well as
                    // rotate and scale.
                    for (int r = 0; r < 3; ++r)
                        motion.column[c][r] = c == 3 ? 50.0f * unit(random) : unit(random);
                    motion.column[c][3] = 0;
                }
            }
            return made;
        };
        boneMotions = motions(20);
        pointMotions = motions(200);
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            bindPositions.emplace_back(10 * unit(random), 10 * unit(random), 10 * unit(random));
            // 0.5 and -0.5 add up to exactly 0, while the two different motions leave a sum that
            // is not zero in general: dividing would fail, so the bind position must be used.
            if (v == 1)
                boneTies.insert(boneTies.end(), {{3, 0.5f}, {4, -0.5f}});
            else if (v > 1)
            {
                // 0 to 4 bone ties, and below 0 to 8 muscle ties, so later vertices can end up
                // with no tie too. The count is drawn once, before the loop runs.
                for (int t = random() % 5; t > 0; --t)
                    boneTies.push_back({std::uint32_t(random() % 20), unit(random)});
                for (int t = random() % 9; t > 0; --t)
                    muscleTies.push_back({std::uint32_t(random() % 200), unit(random)});
            }
            // Pushed for untied vertices as well: their two equal offsets make an empty range and
            // keep the numbering in step.
            boneOffsets.push_back(static_cast<std::uint32_t>(boneTies.size()));
            influenceOffsets.push_back(static_cast<std::uint32_t>(muscleTies.size()));
        }
    }

    // The kernel's arrays for `multiplier`: each vertex's bone ties, then its
    // muscle ties into the point motions scaled by the multiplier; the
    // weights summed in tie order, bones and muscles apart, as the skin does.
    // The frame numbers take 16 bits unless `longFrames`.
    struct Arrays
    {
        std::vector<std::uint32_t> tieOffsets{0};
        SkinBlend::Ties ties;
        std::vector<SkinBlend::Motion> motions;
        std::vector<float> weights;
        // Points at the fixture's own positions, so the fixture must outlive these arrays.
        const std::vector<Ogre::Vector3>* bindPositions = nullptr;

        // The result holds pointers into this object; it is valid only while the object lives and
        // its vectors are not resized.
        SkinBlend::Input input() const
        {
            SkinBlend::Input in;
            in.vertexCount = static_cast<std::uint32_t>(bindPositions->size());
            in.bindPositions = bindPositions->data();
            in.tieOffsets = tieOffsets.data();
            in.ties = &ties;
            in.motions = motions.data();
            in.weights = weights.data();
            return in;
        }
    };

    Arrays arrays(float multiplier, bool longFrames = false) const
    {
        std::vector<SkinBlend::Tie> ties;
        Arrays made;
        made.motions = boneMotions;
        for (SkinBlend::Motion motion : pointMotions)
        {
            // Scaling a whole motion by the multiplier acts like scaling its tie's weight: weight
            // 0.4 on a motion scaled by 2.5 contributes as weight 1 would. The ties themselves
            // therefore stay the same for every multiplier.
            for (auto& column : motion.column)
                for (float& element : column)
                    element *= multiplier;
            made.motions.push_back(motion);
        }
        const auto boneCount = static_cast<std::uint32_t>(boneMotions.size());
        for (std::size_t v = 0; v + 1 < boneOffsets.size(); ++v)
        {
            float boneWeight = 0, muscleWeight = 0;
            for (std::uint32_t t = boneOffsets[v]; t < boneOffsets[v + 1]; ++t)
            {
                ties.push_back(boneTies[t]);
                boneWeight += boneTies[t].weight;
            }
            for (std::uint32_t t = influenceOffsets[v]; t < influenceOffsets[v + 1]; ++t)
            {
                // Point motions follow the 20 bone motions in the merged array, so point 7 becomes
                // frame 27.
                ties.push_back({boneCount + muscleTies[t].frame, muscleTies[t].weight});
                muscleWeight += muscleTies[t].weight;
            }
            made.tieOffsets.push_back(static_cast<std::uint32_t>(ties.size()));
            // The divisor must carry the same scale as the motions: bone weights of 0.6 and muscle
            // weights of 0.4 at multiplier 2.5 give 1.6.
            made.weights.push_back(boneWeight + multiplier * muscleWeight);
        }
        // The second argument is the number of frames, which decides the index width. 65537 is one
        // more than 16 bits can number, so it forces the long form although the ties here use no
        // frame above 219.
        made.ties = SkinBlend::Ties(
            ties, longFrames ? 65537u : static_cast<std::uint32_t>(made.motions.size()));
        EXPECT_EQ(made.ties.hasShortFrames(), !longFrames);
        made.bindPositions = &bindPositions;
        return made;
    }

    // The straightforward formula in double: each tie moves the point, the
    // moved points are averaged. Also the size of the terms summed, for the
    // rounding tolerance.
    Ogre::Vector3 expected(std::uint32_t v, float multiplier, double& magnitude) const
    {
        const Ogre::Vector3& p = bindPositions[v];
        double sum[3] = {0, 0, 0}, weight = 0;
        magnitude = 0;
        const auto add = [&](const SkinBlend::Motion& m, double w)
        {
            for (int r = 0; r < 3; ++r)
            {
                // The casts make these products double, so the reference does not pick up the
                // float rounding it is meant to measure.
                const double terms[4] = {m.column[0][r] * double(p.x), m.column[1][r] * double(p.y),
                                         m.column[2][r] * double(p.z), m.column[3][r]};
                for (double term : terms)
                {
                    sum[r] += w * term;
                    magnitude += std::abs(w * term);
                }
            }
            weight += w;
        };
        for (std::uint32_t t = boneOffsets[v]; t < boneOffsets[v + 1]; ++t)
            add(boneMotions[boneTies[t].frame], boneTies[t].weight);
        // Here the multiplier goes on the weight and the motion stays unscaled, the reverse of
        // arrays(), so the two ways check each other.
        for (std::uint32_t t = influenceOffsets[v]; t < influenceOffsets[v + 1]; ++t)
            add(pointMotions[muscleTies[t].frame], double(muscleTies[t].weight) * multiplier);
        // An exact test is enough: no ties leave 0, and vertex 1's weights cancel without
        // rounding.
        if (weight == 0)
            return p;
        // Divided like the sum, so the tolerance widens where weights nearly cancel: terms
        // totalling 100 over a weight of 0.01 give 10000.
        magnitude /= std::abs(weight);
        return Ogre::Vector3(float(sum[0] / weight), float(sum[1] / weight),
                             float(sum[2] / weight));
    }
};

std::vector<Ogre::Vector3> blend(Path path, const SkinBlend::Input& input)
{
    // The fill value marks entries the kernel has not written.
    std::vector<Ogre::Vector3> positions(input.vertexCount, Ogre::Vector3(-7, -7, -7));
    SkinBlend::run(path, input, 0, input.vertexCount, positions.data());
    return positions;
}

// Every path this processor runs against the formula in double, within a few
// units in the last place of the terms summed; the vectorised paths against
// the scalar one likewise.
TEST(SkinBlend, EveryPathAgreesWithTheFormulaWithinAFewUlps)
{
    const float epsilon = std::numeric_limits<float>::epsilon();
    for (unsigned seed : {1u, 2u})
        for (float multiplier : {0.0f, 1.0f, 2.5f})
            for (bool longFrames : {false, true})
            {
                const BlendFixture fixture(seed);
                const BlendFixture::Arrays arrays = fixture.arrays(multiplier, longFrames);
                const SkinBlend::Input input = arrays.input();
                const std::vector<Ogre::Vector3> scalar = blend(Path::scalar, input);
                for (Path path : {Path::scalar, Path::sse2, Path::avx2, Path::avx512})
                {
                    if (!simdSupported(path))
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << simdName(path) << ", seed " << seed << ", multiplier "
                                 << multiplier << (longFrames ? ", 32-bit frames" : ""));
                    const std::vector<Ogre::Vector3> positions = blend(path, input);
                    for (std::uint32_t v = 0; v < input.vertexCount; ++v)
                    {
                        double magnitude = 0;
                        const Ogre::Vector3 exact = fixture.expected(v, multiplier, magnitude);
                        // About 9.5e-7 times the magnitude, so terms totalling 100 may be off by
                        // 9.5e-5.
                        const float tolerance = 8 * epsilon * float(magnitude);
                        for (int axis = 0; axis < 3; ++axis)
                        {
                            EXPECT_NEAR(positions[v][axis], exact[axis], tolerance)
                                << "vertex " << v;
                            EXPECT_NEAR(positions[v][axis], scalar[v][axis], tolerance)
                                << "vertex " << v;
                        }
                    }
                    // No tie, and weights that cancel: exactly the bind position.
                    EXPECT_EQ(positions[0], fixture.bindPositions[0]);
                    // Vertex 1 has no muscle ties, so its weight is 0 whatever the multiplier.
                    EXPECT_EQ(positions[1], fixture.bindPositions[1]);
                    if (path == Path::avx512)
                    {
                        // A processor with AVX-512 also has AVX2, so this path needs no support
                        // check of its own.
                        EXPECT_TRUE(positions == blend(Path::avx2, input)) << "not AVX2's bits";
                    }
                }
            }
}

// A current 3 × 3 block and the top three rows of an inverse bind transform,
// entries in [-2, 2].
void randomBlockAndInverse(std::mt19937& random, Ogre::Matrix3& block, float (&inverse)[3][4])
{
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            block[r][c] = unit(random);
        for (int c = 0; c < 4; ++c)
            inverse[r][c] = unit(random);
    }
}

// current × inverse bind: the plain product on the scalar path, and the same
// bits on the others.
TEST(SkinBlend, ComposedMotionsAreTheProductWithTheSameBitsOnEveryPath)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (int trial = 0; trial < 50; ++trial)
    {
        Ogre::Matrix3 block;
        float inverse[3][4];
        randomBlockAndInverse(random, block, inverse);
        const Ogre::Vector3 translation(unit(random), unit(random), unit(random));
        Ogre::Matrix4 current(block);
        current.setTrans(translation);
        // Starting from the identity keeps the bottom row at 0 0 0 1, so the product stays affine.
        Ogre::Matrix4 inverseBind = Ogre::Matrix4::IDENTITY;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                inverseBind[r][c] = inverse[r][c];
        const Ogre::Matrix4 product = current * inverseBind;

        SkinBlend::Motion scalar;
        SkinBlend::compose(Path::scalar, block[0], block[1], block[2], translation, inverse,
                           scalar);
        // Motions are stored by column and Ogre's matrices by row, hence the swapped indices. An
        // element is at most 3 × 2 × 2 + 2 = 14 in size, where 1e-5 is about ten units in the last
        // place.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(scalar.column[c][r], product[r][c], 1e-5f) << r << ", " << c;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(scalar.column[c][3], 0.0f);
        for (Path path : {Path::sse2, Path::avx2})
        {
            if (!simdSupported(path))
                continue;
            SkinBlend::Motion motion;
            SkinBlend::compose(path, block[0], block[1], block[2], translation, inverse, motion);
            // Compares bits, not values: a zero of the other sign would fail, and the unused
            // fourth float of each column counts too.
            EXPECT_EQ(std::memcmp(&motion, &scalar, sizeof(motion)), 0) << simdName(path);
        }
    }
}

// The points of a muscle section share their frame's block: each gets the
// bits compose() gives it, times the scale, on every path. The section's
// points are picked out of the muscle's by index, with gaps.
TEST(SkinBlend, ASectionsMotionsAreComposedAsEachPointsAloneThenScaled)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    Ogre::Matrix3 frame;
    float inverse[3][4];
    randomBlockAndInverse(random, frame, inverse);
    std::vector<Ogre::Vector3> points(40);
    for (Ogre::Vector3& point : points)
        point = {20 * unit(random), 20 * unit(random), 20 * unit(random)};
    // Holds runs, gaps and a step back to 0. Nine entries leave one over in groups of 2, 4 or 8.
    // These numbers index the points only; offsets and motions go by position in this list.
    const std::vector<std::uint32_t> indices{3, 4, 5, 9, 17, 18, 30, 39, 0};
    std::vector<SkinBlend::Offset> offsets(indices.size());
    for (SkinBlend::Offset& offset : offsets)
        offset = {{30 * unit(random), 30 * unit(random), 30 * unit(random), 0.0f}};
    const auto count = static_cast<std::uint32_t>(indices.size());

    for (const float scale : {1.0f, 0.37f, -2.0f, 0.0f})
    {
        std::vector<SkinBlend::Motion> expected(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            float pointInverse[3][4];
            std::memcpy(pointInverse, inverse, sizeof inverse);
            // Points differ only in this translation column. The section call gets the shared
            // inverse with its own random fourth column, which must not affect the result.
            for (int r = 0; r < 3; ++r)
                pointInverse[r][3] = offsets[i].xyz[r];
            SkinBlend::compose(Path::scalar, frame[0], frame[1], frame[2], points[indices[i]],
                               pointInverse, expected[i]);
            // The fourth float is scaled as well: 0 times -2 is -0, which the bitwise comparison
            // below tells from 0.
            for (float(&column)[4] : expected[i].column)
                for (float& element : column)
                    element *= scale;
        }
        for (Path path : {Path::scalar, Path::sse2, Path::avx2})
        {
            if (!simdSupported(path))
                continue;
            std::vector<SkinBlend::Motion> motions(count);
            SkinBlend::composeSection(path, frame[0], frame[1], frame[2], inverse, offsets.data(),
                                      points.data(), indices.data(), count, scale, motions.data());
            for (std::uint32_t i = 0; i < count; ++i)
                EXPECT_EQ(std::memcmp(&motions[i], &expected[i], sizeof(SkinBlend::Motion)), 0)
                    << simdName(path) << ", scale " << scale << ", point " << i;
        }
    }
}

// A range writes its own vertices only, with the bits the whole run gives,
// which is what lets a skin be cut into tasks.
TEST(SkinBlend, ARangeWritesItsVerticesOnlyWithTheWholeRunsBits)
{
    const BlendFixture fixture(3);
    const BlendFixture::Arrays arrays = fixture.arrays(1.5f);
    const SkinBlend::Input input = arrays.input();
    const Path path = fastestSimdPath();
    const std::vector<Ogre::Vector3> whole = blend(path, input);
    std::vector<Ogre::Vector3> parts(input.vertexCount, Ogre::Vector3(-7, -7, -7));
    // Output is indexed by vertex number, not from the start of the range. A kernel taking 8
    // vertices at a time from the start would group 100 to 107 here but 96 to 103 in the whole
    // run, and the bits must not depend on that.
    SkinBlend::run(path, input, 100, 200, parts.data());
    for (std::uint32_t v = 0; v < input.vertexCount; ++v)
    {
        // The end is exclusive: vertices 99 and 200 must both keep the fill value.
        if (v >= 100 && v < 200)
            EXPECT_EQ(parts[v], whole[v]) << "vertex " << v;
        else
            EXPECT_EQ(parts[v], Ogre::Vector3(-7, -7, -7)) << "vertex " << v;
    }
}

} // namespace

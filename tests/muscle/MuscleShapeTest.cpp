// The shape kernels: cross-section scale, muscle and section frames, sweep.
#include "muscle/CrossSectionScale.h"
#include "muscle/MuscleFrame.h"
#include "muscle/MuscleSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using V = Ogre::Vector3;

bool near(const V& a, const V& b, float tolerance = 1e-5f)
{
    return a.positionEquals(b, tolerance);
}

TEST(CrossSectionScale, WorkedValues)
{
    struct Case
    {
        float restLength, length, stretchDivisor, bulgeFactor, sizeMultiplier, expected;
    };
    // The results are (1 + bulge × sine of an angle) × √(restLength / length) × size multiplier.
    // For a shortened muscle the angle is 90° × (1 - length / restLength): length 5 of 10 gives
    // 45°, length 1 of 4 gives 67.5°. Stretched from 10 to 20 with divisor 2 it is -45°, so the
    // bulge term thins the muscle and the factor √0.5 thins it further.
    const Case cases[] = {
        {10, 10, 2, 1, 1, 1}, // at rest length
        {10, 5, 2, 1, 1, static_cast<float>(1 + std::sqrt(0.5)) * std::sqrt(2.0f)},  // ≈ 2.414
        {10, 20, 2, 1, 1, static_cast<float>(1 - std::sqrt(0.5)) * std::sqrt(0.5f)}, // ≈ 0.207
        {10, 5, 2, 0, 1, std::sqrt(2.0f)}, // no bulge: the volume factor alone
        {10, 10, 2, 1, 2.5f, 2.5f},        // the size multiplier scales the result
        {4, 1, 1, 0.5f, 1, static_cast<float>(1 + 0.5 * std::sin(0.75 * M_PI / 2)) * 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CrossSectionScale::compute(c.restLength, c.length, c.stretchDivisor,
                                               c.bulgeFactor, c.sizeMultiplier),
                    c.expected, 2e-6f)
            << c.restLength << " " << c.length;
    // The same two cases against plain numbers, so that a mistake shared by the table's formulas
    // and the kernel would show: 1.7071 × 1.4142 ≈ 2.414 and 0.2929 × 0.7071 ≈ 0.207.
    EXPECT_NEAR(CrossSectionScale::compute(10, 5, 2, 1, 1), 2.414f, 5e-4f);
    EXPECT_NEAR(CrossSectionScale::compute(10, 20, 2, 1, 1), 0.207f, 5e-4f);
    // Length 0 divides restLength by zero and the result is not clamped, so a caller has to expect
    // a value that is not finite.
    EXPECT_FALSE(std::isfinite(CrossSectionScale::compute(10, 0, 2, 1, 1)));
}

TEST(MuscleFrame, AxesAreTheAxisAndTheCrossProductsWithUp)
{
    Ogre::Matrix3 frame;
    ASSERT_TRUE(MuscleFrame::build(V(0, 0, 4), V(0, 1, 0), frame));
    // Column 0 is the axis without its length of 4, column 2 is axis × up = z × y = -x, and column
    // 1 is column 2 × column 0, which brings back y. Swapping the factors of one product would
    // flip that column.
    EXPECT_EQ(frame.GetColumn(0), V(0, 0, 1));
    EXPECT_EQ(frame.GetColumn(1), V(0, 1, 0));
    EXPECT_EQ(frame.GetColumn(2), V(-1, 0, 0));

    // An up that is not perpendicular still gives an orthonormal frame.
    ASSERT_TRUE(MuscleFrame::build(V(1, 1, 0), V(0, 1, 0), frame));
    EXPECT_TRUE(near(frame.GetColumn(0), V(1, 1, 0).normalisedCopy()));
    EXPECT_TRUE(near(frame.GetColumn(2), V(0, 0, 1)));
    // Column 1 is up with its part along the axis taken out: (0, 1, 0) becomes (-1, 1, 0),
    // normalised.
    EXPECT_TRUE(near(frame.GetColumn(1), V(-1, 1, 0).normalisedCopy()));
}

TEST(MuscleFrame, DegenerateAxesLeaveTheFrameAsItWas)
{
    // Neither zero nor the identity, so that a build that cleared or reset the frame on failure
    // would be caught.
    const Ogre::Matrix3 lastGood(0, 0, 1, 0, 1, 0, -1, 0, 0);
    // No frame exists where axis × up vanishes: a zero axis, one along up in either direction, or
    // one so close to up that the product is about 1e-9 long. NaN and infinite axes are refused
    // too.
    const V cases[] = {
        V(0, 0, 0),       V(0, 3, 0), V(0, -1e-20f, 0), V(1e-9f, 1, 0), V(std::nanf(""), 0, 0),
        V(INFINITY, 0, 0)};
    for (const V& axis : cases)
    {
        Ogre::Matrix3 frame = lastGood;
        EXPECT_FALSE(MuscleFrame::build(axis, V(0, 1, 0), frame)) << axis;
        EXPECT_EQ(frame, lastGood) << axis;
    }
}

// Several muscles' frames at once, each with its own up, some degenerate
// among them (more than a register's lanes, so a tail too).
TEST(MuscleSweep, MuscleFramesOfManyGiveEachBuildsBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Entries 1, 3, 5, 6, 8 and 10 have no frame; they are strewn among the good ones so that one
    // register holds both kinds.
    const V axes[] = {V(0.3f, -1, 2),       V(0, 3, 0),     V(1, 1, 0),     V(0, 0, 0),
                      V(2.7f, 3.1f, -0.4f), V(nan, 0, 0),   V(1e-9f, 1, 0), V(-4, 0.5f, 9),
                      V(INFINITY, 0, 0),    V(5, 1e-3f, 2), V(0, 1e-30f, 0)};
    const V ups[] = {V(0, 1, 0),       V(0, 1, 0),  V(0.2f, 0.9f, 0.1f), V(0, 1, 0),
                     V(0.6f, 0.8f, 0), V(0, 1, 0),  V(0, 1, 0),          V(1, 0, 0),
                     V(0, 1, 0),       V(0, 0, -1), V(0, 3, 0)};
    constexpr std::uint32_t count = sizeof(axes) / sizeof(axes[0]);
    Ogre::Matrix3 before[count];
    for (std::uint32_t i = 0; i < count; ++i)
        before[i].FromAngleAxis(V(1, 2, 3 + float(i)).normalisedCopy(), Ogre::Radian(0.1f * i));
    Ogre::Matrix3 expected[count];
    for (std::uint32_t i = 0; i < count; ++i)
    {
        expected[i] = before[i];
        MuscleFrame::build(axes[i], ups[i], expected[i]);
    }
    // With 4 floats a register on SSE2, 8 on AVX2 and 16 on AVX-512, the lengths cover full
    // registers with a tail (11), exactly filled ones (8) and fewer entries than the narrowest
    // holds (3).
    for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512})
        for (std::uint32_t n : {count, 8u, 3u})
        {
            if (!simdSupported(path))
                continue;
            Ogre::Matrix3 frames[count];
            std::copy(before, before + count, frames);
            MuscleSweep::buildMuscleFrames(axes, ups, n, frames, path);
            // Entries from n onwards must keep their old bytes, so a path that writes whole
            // registers past the end fails. memcmp also tells 0 from -0, which == does not.
            for (std::uint32_t i = 0; i < count; ++i)
                EXPECT_EQ(std::memcmp(&frames[i], i < n ? &expected[i] : &before[i],
                                      sizeof(Ogre::Matrix3)),
                          0)
                    << simdName(path) << ", " << n << " frames, frame " << i << " " << axes[i];
        }
    // Among the cases both kinds: frames built and frames kept.
    EXPECT_NE(std::memcmp(&expected[0], &before[0], sizeof(Ogre::Matrix3)), 0);
    EXPECT_EQ(std::memcmp(&expected[1], &before[1], sizeof(Ogre::Matrix3)), 0);
}

TEST(MuscleSweep, SectionParametersForTwoAndFiveSections)
{
    float parameters[8];
    ASSERT_EQ(MuscleSweep::sectionParameters(2, parameters, 8), 2u);
    EXPECT_EQ(parameters[0], 0.0f);
    EXPECT_EQ(parameters[1], 1.0f);
    ASSERT_EQ(MuscleSweep::sectionParameters(5, parameters, 8), 5u);
    const float expected[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(parameters[i], expected[i]);
    // A single section has no spacing, as 1 / (1 - 1) would divide by zero; it sits at the origin
    // end, parameter 0.
    ASSERT_EQ(MuscleSweep::sectionParameters(1, parameters, 8), 1u);
    EXPECT_EQ(parameters[0], 0.0f);
}

TEST(MuscleSweep, SteppingYieldsExactlySectionCountSectionsFromOneToAHundred)
{
    std::vector<float> parameters(1000);
    for (std::uint32_t count = 1; count <= 100; ++count)
    {
        // The room for 1000 values is far above count, so a surplus section caused by rounding
        // would show in the returned number instead of being cut off.
        ASSERT_EQ(MuscleSweep::sectionParameters(count, parameters.data(), 1000), count);
        EXPECT_NEAR(parameters[count - 1], count == 1 ? 0.0f : 1.0f, 1e-5f) << count;
    }
}

// A straight muscle along x from (0,0,0) to (8,0,0) with up y: every section
// frame is the identity, so vertex V = B + S * outline point.
struct StraightMuscle
{
    std::uint32_t sectionCount;
    std::uint32_t pointsPerSection;
    std::vector<V> outline;
    std::vector<V> positions;
    std::vector<Ogre::Matrix4> transforms;
    std::vector<V> curve;
    // Holds bare pointers into the vectors above. Whatever reallocates one of them has to set its
    // pointer again, and a copy of this struct would still point into the original.
    MuscleSweep sweep;

    StraightMuscle(std::uint32_t sectionCount, std::uint32_t pointsPerSection, float scale)
        : sectionCount(sectionCount), pointsPerSection(pointsPerSection)
    {
        // Outlines are stored section after section. Adding i to z makes the sections' outlines
        // differ, and the x of 0.1 j tests the offset along the tangent.
        for (std::uint32_t i = 0; i < sectionCount; ++i)
            for (std::uint32_t j = 0; j < pointsPerSection; ++j)
                outline.emplace_back(0.1f * j, std::cos(float(j)), std::sin(float(j)) + i);
        positions.assign(outline.size(), V::ZERO);
        transforms.assign(outline.size(), Ogre::Matrix4::ZERO);
        curve.assign(sectionCount, V::ZERO);
        sweep.origin = V(0, 0, 0);
        // Half way between the ends, which spaces the curve evenly: its point at parameter t is x
        // = 8t.
        sweep.control = V(4, 0, 0);
        sweep.insertion = V(8, 0, 0);
        sweep.up = V(0, 1, 0);
        sweep.scale = scale;
        sweep.sectionCount = sectionCount;
        sweep.pointsPerSection = pointsPerSection;
        sweep.sectionPoints = outline.data();
        sweep.vertexPositions = positions.data();
        sweep.vertexTransforms = transforms.data();
        sweep.curvePoints = curve.data();
    }
};

TEST(MuscleSweep, StraightCurvePlacesScaledOutlinesOnTheLine)
{
    StraightMuscle muscle(5, 3, 2.0f);
    ASSERT_EQ(muscle.sweep.run(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        // Five sections lie at t = i / 4, so x = 8i / 4 = 2i.
        const V centre(2.0f * i, 0, 0);
        EXPECT_TRUE(near(muscle.curve[i], centre)) << i;
        for (std::uint32_t j = 0; j < 3; ++j)
        {
            const std::uint32_t k = i * 3 + j;
            // Doubling the scale doubles the distance from the curve point,
            // along the tangent too.
            EXPECT_TRUE(near(muscle.positions[k], centre + 2.0f * muscle.outline[k])) << k;
            // The transform maps the section-frame origin onto the vertex.
            EXPECT_EQ(muscle.transforms[k] * V::ZERO, muscle.positions[k]) << k;
            // The frame is the identity and the scale of 2 is not part of the matrix, so a unit
            // along x stays a unit.
            EXPECT_TRUE(near(muscle.transforms[k] * V::UNIT_X, muscle.positions[k] + V::UNIT_X));
            EXPECT_EQ(muscle.transforms[k][3][3], 1.0f);
            EXPECT_EQ(muscle.transforms[k][3][0], 0.0f);
        }
    }
}

TEST(MuscleSweep, BentCurveTurnsEachSectionOntoItsTangent)
{
    StraightMuscle muscle(3, 1, 1.0f);
    // The curve bends in the xy plane, so an outline point on z is not moved by the turning frames
    // and the expected positions stay simple.
    muscle.outline[0] = muscle.outline[1] = muscle.outline[2] = V(0, 0, 1);
    muscle.sweep.control = V(4, 4, 0);
    ASSERT_EQ(muscle.sweep.run(), 3u);
    // Bézier at t = 0.5: 0.25 P0 + 0.5 C + 0.25 P2, tangent along x there.
    EXPECT_TRUE(near(muscle.curve[1], V(4, 2, 0)));
    // The tangent at the origin runs along (1, 1, 0); z = x × up stays z.
    const Ogre::Matrix4& first = muscle.transforms[0];
    EXPECT_TRUE(near(V(first[0][0], first[1][0], first[2][0]), V(1, 1, 0).normalisedCopy()));
    EXPECT_TRUE(near(muscle.positions[0], V(0, 0, 1)));
    EXPECT_TRUE(near(muscle.positions[2], V(8, 0, 1)));
}

TEST(MuscleSweep, DegenerateTangentsUseTheFallbackFrame)
{
    // Control point on the origin: the tangent at t = 0 is zero. Insertion
    // straight above: the tangent runs along up everywhere else.
    StraightMuscle muscle(3, 1, 1.0f);
    muscle.outline[0] = muscle.outline[1] = muscle.outline[2] = V(1, 0, 0);
    muscle.sweep.control = V(0, 0, 0);
    muscle.sweep.insertion = V(0, 6, 0);
    // Turns the outline point (1, 0, 0) into (0, 0, -1), a direction that cannot be mistaken for
    // the outline left unturned.
    muscle.sweep.fallbackFrame = Ogre::Matrix3(0, 0, 1, 0, 1, 0, -1, 0, 0);
    ASSERT_EQ(muscle.sweep.run(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_TRUE(near(muscle.positions[k], muscle.curve[k] + V(0, 0, -1))) << k;
        EXPECT_TRUE(std::isfinite(muscle.transforms[k][0][0]));
    }
}

// The vectorised frames and placement do the scalar arithmetic lane by lane,
// including where a section has no frame of its own: curves along up, a
// muscle shrunk to a point, a tangent through up at one section, NaN ends;
// and for outlines of fewer points than a register holds, and of a number
// that is no multiple of it.
TEST(MuscleSweep, EveryPathGivesTheScalarPathsBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the two cases through up, the control point lies to one side of a line along y, so the
    // curve swings out and back and its tangent has no x at t = 0.5. That is index 1 of 3 sections
    // and index 5 of 11.
    const struct
    {
        const char* label;
        V origin, control, insertion;
        std::uint32_t sectionCount;
    } cases[] = {{"curved", V(0.3f, -1, 2), V(2.7f, 3.1f, -0.4f), V(9, 1.5f, 1), 7},
                 {"along up", V(0, 0, 0), V(0, 4, 0), V(0, 10, 0), 6},
                 {"a point", V(1, 2, 3), V(1, 2, 3), V(1, 2, 3), 5},
                 {"through up", V(0, 0, 0), V(3, 5, 0), V(0, 10, 0), 3},
                 {"NaN end", V(nan, 0, 0), V(1, 1, 1), V(5, 0, 0), 4},
                 {"one section", V(0, 0, 0), V(1, 1, 0), V(4, 0, 0), 1},
                 // More sections than a register's lanes; along up at
                 // section 5, the second half of the first eight.
                 {"through up, eleven sections", V(0, 0, 0), V(9, 5, 0), V(0, 10, 0), 11}};
    Ogre::Matrix3 fallback;
    // An arbitrary rotation, so that a section frame built in the normal way is not equal to it by
    // chance; the search for fallback frames below relies on that.
    fallback.FromAngleAxis(V(1, 2, 3).normalisedCopy(), Ogre::Radian(0.7f));
    for (const auto& row : cases)
        for (const std::uint32_t points : {12u, 3u, 16u, 17u})
        {
            SCOPED_TRACE(std::to_string(points) + " points a section");
            std::vector<Ogre::Vector3> outline;
            for (std::uint32_t k = 0; k < row.sectionCount * points; ++k)
                outline.emplace_back(0.01f * k, std::sin(0.7f * k), std::cos(1.3f * k));
            struct Result
            {
                std::vector<Ogre::Vector3> positions, curve;
                std::vector<Ogre::Matrix3> frames;
            };
            // A second form of the same outline. The vector has to outlive the sweeps, which get a
            // bare pointer to it.
            const std::vector<float> rows =
                MuscleSweep::outlineRows(outline.data(), row.sectionCount, points);
            const auto sweepWith = [&](SimdPath path, bool withRows)
            {
                Result result{std::vector<Ogre::Vector3>(outline.size()),
                              std::vector<Ogre::Vector3>(row.sectionCount),
                              std::vector<Ogre::Matrix3>(row.sectionCount)};
                MuscleSweep sweep;
                sweep.origin = row.origin;
                sweep.control = row.control;
                sweep.insertion = row.insertion;
                sweep.fallbackFrame = fallback;
                // Not exactly representable in binary, so a different order of multiplication or a
                // fused multiply-add can show in the last bit.
                sweep.scale = 1.37f;
                sweep.sectionCount = row.sectionCount;
                sweep.pointsPerSection = points;
                sweep.sectionPoints = outline.data();
                sweep.sectionRows = withRows ? rows.data() : nullptr;
                sweep.vertexPositions = result.positions.data();
                sweep.curvePoints = result.curve.data();
                sweep.sectionFrames = result.frames.data();
                sweep.path = path;
                EXPECT_EQ(sweep.run(), row.sectionCount) << row.label;
                return result;
            };
            // Bytes are compared because the NaN case would fail under ==, where NaN differs from
            // itself. Both arrays must have equal length, as just the size of a is used.
            const auto sameBits = [](const auto& a, const auto& b)
            { return std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0; };
            const Result scalar = sweepWith(SimdPath::scalar, false);
            for (SimdPath path : {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512})
                for (bool withRows : {false, true})
                {
                    if (!simdSupported(path))
                        continue;
                    const Result vectorised = sweepWith(path, withRows);
                    const std::string what =
                        row.label + std::string(" ") + simdName(path) + (withRows ? " rows" : "");
                    EXPECT_TRUE(sameBits(vectorised.frames, scalar.frames)) << what;
                    EXPECT_TRUE(sameBits(vectorised.positions, scalar.positions)) << what;
                }
            // The rows that have sections without a frame of their own use the
            // fallback there.
            const bool someFallback =
                std::any_of(scalar.frames.begin(), scalar.frames.end(),
                            [&](const Ogre::Matrix3& frame) { return frame == fallback; });
            // The labels are compared as std::string, since == on two const char pointers compares
            // addresses. These two cases alone have a usable tangent at each of their sections.
            EXPECT_EQ(someFallback,
                      row.label != std::string("curved") && row.label != std::string("one section"))
                << row.label;
        }
}

TEST(MuscleSweep, NeverWritesPastTheArraysWhateverTheSectionCount)
{
    // Zero, and counts above 100, the largest for which the stepping is tested. run may return
    // fewer sections than asked for, so the check on its result is an upper bound.
    for (const std::uint32_t count : {0u, 101u, 150u, 1000u})
    {
        StraightMuscle muscle(count, 2, 1.0f);
        // One guard element past each array.
        muscle.curve.push_back(V(7, 7, 7));
        muscle.positions.push_back(V(7, 7, 7));
        // push_back may have moved both arrays, so the pointers taken in the constructor are set
        // again.
        muscle.sweep.curvePoints = muscle.curve.data();
        muscle.sweep.vertexPositions = muscle.positions.data();
        EXPECT_LE(muscle.sweep.run(), count);
        EXPECT_EQ(muscle.curve.back(), V(7, 7, 7)) << count;
        EXPECT_EQ(muscle.positions.back(), V(7, 7, 7)) << count;
    }
}
} // namespace

/*
 * Exercises the damped-spring integrator that moves one control point towards a rest position in
 * fixed steps. An advance call takes the point's state, its parameters, the rest position and the
 * frame time, and returns what it did. State carries over between calls: the two latest positions
 * hold the velocity, and the accumulator gathers frame time until it covers a step. Parameters are
 * listed as stiffness, damping, mass and step length.
 */
#include "muscle/ControlPointDynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using V = Ogre::Vector3;

const float infinity = std::numeric_limits<float>::infinity();

bool isFinite(const V& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A point already placed, standing still.
ControlPoint restingAt(const V& position, float timeAccumulator)
{
    ControlPoint point;
    // Verlet keeps velocity as the difference of the two positions, so equal positions mean
    // standing still.
    point.position = point.previousPosition = position;
    point.timeAccumulator = timeAccumulator;
    // Left pending, the first advance would put the point on the rest position and discard the one
    // set here.
    point.initialisePending = false;
    return point;
}

TEST(ControlPointDynamics, StepLengthIsOneOverTheUnsignedProductInDouble)
{
    EXPECT_EQ(ControlPointDynamics::stepLength(25, 4), 0.01f);
    EXPECT_EQ(ControlPointDynamics::stepLength(25, 1), 0.04f);
    EXPECT_EQ(ControlPointDynamics::stepLength(30, 7), static_cast<float>(1.0 / 210.0));
    // A zero on either side gives an infinite step instead of an error, and such a step never
    // comes due.
    EXPECT_EQ(ControlPointDynamics::stepLength(25, 0), infinity);
    EXPECT_EQ(ControlPointDynamics::stepLength(0, 4), infinity);
}

TEST(ControlPointDynamics, OneVerletStepMovesTowardsTheRestPosition)
{
    const ControlPointParameters parameters{1, 0.5f, 1, 0.1f};
    ControlPoint point = restingAt(V(0, -1, 0), 0.1f);
    EXPECT_EQ(ControlPointDynamics::advance(point, parameters, V(0, 0, 0), 0.02f, 1, 1),
              ControlPointUpdate::Stepped);
    // Displacement 1, stiffness 1 and mass 1 give an acceleration of 1; times 0.1 squared that
    // moves y by 0.01, from -1 to -0.99.
    EXPECT_FLOAT_EQ(point.position.y, -0.99f);
    EXPECT_EQ(point.position.x, 0);
    EXPECT_EQ(point.previousPosition, V(0, -1, 0));
    // The accumulator paid for the step of 0.1 and the frame's 0.02 was not added, so it ends at
    // 0, not 0.02.
    EXPECT_NEAR(point.timeAccumulator, 0, 1e-9);

    // At rest with no velocity the point stays put, whatever the spring.
    ControlPoint still = restingAt(V(3, 4, 5), 1);
    ControlPointDynamics::advance(still, {50, 0.5f, 2, 0.1f}, V(3, 4, 5), 0, 1, 1);
    EXPECT_EQ(still.position, V(3, 4, 5));
}

TEST(ControlPointDynamics, StepFollowsTheFormulaInItsOrderWithBothMultipliers)
{
    const ControlPointParameters parameters{3.3f, 0.45f, 0.7f, 0.013f};
    ControlPoint point = restingAt(V(1.5f, -2.25f, 0.125f), 0.02f);
    point.previousPosition = V(1.25f, -2.5f, 0.5f);
    const V rest(0.3f, 0.7f, -1.1f);
    const float stiffnessMultiplier = 1.7f;
    const float dampingMultiplier = 2.6f; // d above 1: applied unclamped

    const float h = parameters.stepLength;
    const float d = dampingMultiplier * parameters.damping;
    const float inverseMass = static_cast<float>(1.0 / 0.7f);
    const V x = point.position;
    // The comparison at the end is exact, so the order of the float multiplications has to match
    // the integrator's; regrouping a product can change the last bit.
    const V a = (rest - x) * parameters.stiffness * stiffnessMultiplier * inverseMass;
    // With d = 2.6 × 0.45 = 1.17 the factor 1 - d is -0.17, so the previous position is in effect
    // added, not subtracted.
    const V expected = ((2.0f - d) * x - (1.0f - d) * point.previousPosition) + (a * h) * h;

    ControlPointDynamics::advance(point, parameters, rest, 0.016f, stiffnessMultiplier,
                                  dampingMultiplier);
    EXPECT_EQ(point.position, expected);
    EXPECT_EQ(point.previousPosition, x);
}

TEST(ControlPointDynamics, FrameTimeIsAddedOnlyInUpdatesThatTakeNoStep)
{
    const ControlPointParameters parameters{1, 0.5f, 1, 0.01f};
    ControlPoint point;
    const V rest(1, 2, 3);
    const ControlPointUpdate expected[] = {
        ControlPointUpdate::Accumulated, ControlPointUpdate::Accumulated,
        ControlPointUpdate::Accumulated, ControlPointUpdate::Stepped};
    // The due check comes before the addition: the third update lifts the accumulator to 0.012,
    // past the step of 0.01, yet the step waits for the fourth, which leaves 0.012 - 0.01 = 0.002.
    const float accumulators[] = {0.004f, 0.008f, 0.012f, 0.002f};
    for (int update = 0; update < 4; ++update)
    {
        EXPECT_EQ(ControlPointDynamics::advance(point, parameters, rest, 0.004f, 1, 1),
                  expected[update]);
        EXPECT_NEAR(point.timeAccumulator, accumulators[update], 1e-7) << update;
    }
    // The first update placed the point on the rest position.
    EXPECT_EQ(point.position, rest);
}

TEST(ControlPointDynamics, AResetWaitsForTheNextDueStepAndKeepsTheAccumulator)
{
    const ControlPointParameters parameters{10, 0.1f, 1, 0.01f};
    ControlPoint point = restingAt(V(0, 5, 0), 0.004f);
    point.previousPosition = V(0, 4, 0);
    point.resetRequested = true;

    EXPECT_EQ(ControlPointDynamics::advance(point, parameters, V(0, 0, 0), 0.008f, 1, 1),
              ControlPointUpdate::Accumulated);
    EXPECT_TRUE(point.resetRequested);
    EXPECT_EQ(point.position, V(0, 5, 0));

    // 0.004 + 0.008 = 0.012 now covers the step of 0.01, so the reset takes the place of that step
    // and the time is not spent.
    EXPECT_EQ(ControlPointDynamics::advance(point, parameters, V(0, 0, 0), 0.008f, 1, 1),
              ControlPointUpdate::Reset);
    EXPECT_FALSE(point.resetRequested);
    EXPECT_EQ(point.position, V(0, 0, 0));
    EXPECT_EQ(point.previousPosition, V(0, 0, 0));
    EXPECT_FLOAT_EQ(point.timeAccumulator, 0.012f);

    // Integration resumes from rest: nothing moves a point at rest.
    EXPECT_EQ(ControlPointDynamics::advance(point, parameters, V(0, 0, 0), 0.008f, 1, 1),
              ControlPointUpdate::Stepped);
    EXPECT_EQ(point.position, V(0, 0, 0));
}

TEST(ControlPointDynamics, DisabledDynamicsFollowTheRestPositionAndResumeFromRest)
{
    const ControlPointParameters parameters{10, 0.1f, 1, 0.01f};
    ControlPoint point = restingAt(V(0, 5, 0), 0.5f);
    point.previousPosition = V(0, 3, 0);
    // Both a reset and a step are due (0.5 against 0.01), yet neither happens while dynamics are
    // off.
    point.resetRequested = true;
    point.dynamicsEnabled = false;

    for (const V rest : {V(1, 0, 0), V(2, 0, 0)})
    {
        EXPECT_EQ(ControlPointDynamics::advance(point, parameters, rest, 0.1f, 1, 1),
                  ControlPointUpdate::Followed);
        EXPECT_EQ(point.position, rest);
        EXPECT_EQ(point.previousPosition, rest);
    }
    EXPECT_FLOAT_EQ(point.timeAccumulator, 0.5f);
    EXPECT_TRUE(point.resetRequested);

    point.dynamicsEnabled = true;
    // Cleared so that the next update integrates instead of resetting; following left both
    // positions equal, so there is no velocity to resume with.
    point.resetRequested = false;
    ControlPointDynamics::advance(point, parameters, V(2, 0, 0), 0.1f, 1, 1);
    EXPECT_EQ(point.position, V(2, 0, 0));
}

TEST(ControlPointDynamics, AnInfiniteStepNeverComesDue)
{
    const ControlPointParameters parameters{10, 0.1f, 1, infinity};
    ControlPoint point;
    ControlPointDynamics::advance(point, parameters, V(1, 1, 1), 0.02f, 1, 1);
    for (int update = 0; update < 100; ++update)
        EXPECT_EQ(ControlPointDynamics::advance(point, parameters, V(9, 9, 9), 0.02f, 1, 1),
                  ControlPointUpdate::Accumulated);
    EXPECT_EQ(point.position, V(1, 1, 1));
}

TEST(ControlPointDynamics, AnExplodingSpringStartsAgainFromRestInsteadOfInfinity)
{
    // Far too stiff for the step: every step overshoots by a factor of ~1e6.
    const ControlPointParameters parameters{1e10f, 0, 1, 0.01f};
    // A step needs two updates, one to gather 0.01 and one to spend it, so 40 updates leave room
    // for about 20 steps. The position grows from 1 to about 1e30 in five of them, and the next
    // acceleration, 1e30 × 1e10, exceeds the float range.
    ControlPoint point = restingAt(V(0, 1, 0), 0);
    const V rest(0, 0, 0);
    bool recovered = false;
    for (int update = 0; update < 40; ++update)
    {
        const ControlPointUpdate outcome =
            ControlPointDynamics::advance(point, parameters, rest, 0.01f, 1, 1);
        recovered = recovered || outcome == ControlPointUpdate::Recovered;
        ASSERT_TRUE(isFinite(point.position)) << update;
        ASSERT_TRUE(isFinite(point.previousPosition)) << update;
    }
    EXPECT_TRUE(recovered);
}
} // namespace

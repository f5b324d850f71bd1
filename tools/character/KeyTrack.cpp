/*
 * Evaluates a looping value from its keys. The constructor checks the keys once, so later
 * divisions by the gap between neighbouring keys cannot hit zero. valueAt finds the interval
 * around the time, then blends its end values by an ease curve or by a Hermite curve with slopes
 * from tangentAt. Times outside the keys hold the nearest end value, so a caller running past one
 * loop must wrap the time itself.
 */
#include "tools/character/KeyTrack.h"

#include <cmath>
#include <stdexcept>

KeyTrack::KeyTrack(std::vector<float> keyTimes, std::vector<float> keyValues, Shape keyShape,
                   float offset)
    : times(std::move(keyTimes)), values(std::move(keyValues)), shape(keyShape), wrapOffset(offset)
{
    if (times.size() < 2 || times.size() != values.size())
        throw std::invalid_argument("KeyTrack: need at least two keys and one value per key");
    for (size_t i = 1; i < times.size(); ++i)
    {
        // Negated so that a NaN time is rejected too; times[i] <= times[i - 1] would let it pass.
        if (!(times[i] > times[i - 1]))
            throw std::invalid_argument("KeyTrack: key times must increase");
    }
}

int KeyTrack::intervalOf(float time) const
{
    const int last = static_cast<int>(times.size()) - 1;
    if (time <= times.front())
        return 0;
    for (int i = 0; i < last; ++i)
    {
        if (time < times[i + 1])
            return i;
    }
    return last - 1;
}

// Keys beyond either end continue the loop: key -1 is the second-to-last key
// one loop earlier, key n is the second key one loop later.
float KeyTrack::neighbourTime(int index) const
{
    const int count = static_cast<int>(times.size());
    const float length = times.back() - times.front();
    if (index < 0)
        return times[count - 2] - length;
    if (index >= count)
        return times[1] + length;
    return times[index];
}

float KeyTrack::neighbourValue(int index) const
{
    const int count = static_cast<int>(values.size());
    if (index < 0)
        return values[count - 2] - wrapOffset;
    if (index >= count)
        return values[1] + wrapOffset;
    return values[index];
}

// Slope between the two neighbours, taken across the seam at the ends. Keys 0, 90, 360 at times 0,
// 1, 4 with offset 360 give (90 + 270) / (1 + 3) = 90 at the first key and (450 - 90) / (5 - 1) =
// 90 at the last, so the loop joins smoothly.
float KeyTrack::tangentAt(int index) const
{
    const float dv = neighbourValue(index + 1) - neighbourValue(index - 1);
    const float dt = neighbourTime(index + 1) - neighbourTime(index - 1);
    return dv / dt;
}

float KeyTrack::easedFraction(float time, int* firstKey) const
{
    const int i = intervalOf(time);
    if (firstKey)
        *firstKey = i;
    const float u = (time - times[i]) / (times[i + 1] - times[i]);
    const float clamped = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    return clamped * clamped * (3.0f - 2.0f * clamped);
}

float KeyTrack::valueAt(float time) const
{
    const int i = intervalOf(time);
    const float t0 = times[i];
    const float t1 = times[i + 1];
    const float p0 = values[i];
    const float p1 = values[i + 1];
    float u = (time - t0) / (t1 - t0);
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    if (shape == Shape::Ease)
        return p0 + (p1 - p0) * (u * u * (3.0f - 2.0f * u));

    const float span = t1 - t0;
    // Tangents are per unit of time but u runs 0..1, hence the scaling by the interval's length.
    const float m0 = tangentAt(i) * span;
    const float m1 = tangentAt(i + 1) * span;
    const float u2 = u * u;
    const float u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 +
           (u3 - u2) * m1;
}

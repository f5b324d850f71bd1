#pragma once

// One animated value of the choreography: keys at increasing times over one
// loop, interpolated smoothly and periodically, so the loop has no seam.

#include <cstddef>
#include <vector>

class KeyTrack
{
public:
    enum class Shape
    {
        // Cubic Hermite with finite-difference tangents: fluid, may overshoot.
        Spline,
        // Eases in and out of every key: holds planted values exactly.
        Ease,
    };

    // times: strictly increasing, starting at 0 and ending at the loop length;
    // the last value must equal the first plus wrapOffset (360 for a yaw that
    // turns once per loop, 0 otherwise).
    KeyTrack(std::vector<float> times, std::vector<float> values, Shape shape,
             float wrapOffset = 0.0f);

    float valueAt(float time) const;

    // Position of time inside its key interval: the interval's first key and
    // the eased fraction 0..1 (used to lift a stepping foot).
    float easedFraction(float time, int* firstKey) const;
    float keyValue(int index) const { return values.at(static_cast<size_t>(index)); }

private:
    int intervalOf(float time) const;
    float neighbourTime(int index) const;
    float neighbourValue(int index) const;
    float tangentAt(int index) const;

    std::vector<float> times;
    std::vector<float> values;
    Shape shape;
    float wrapOffset;
};

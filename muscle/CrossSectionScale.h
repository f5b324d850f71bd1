#pragma once

// The factor every cross-section outline of a muscle is scaled by: the muscle
// bulges when it is shorter than its rest length and thins when it is longer,
// while the volume factor sqrt(restLength / length) keeps the cross-section
// area inversely proportional to the length.
//
// r = (restLength - length) / restLength, divided by stretchDivisor when the
// muscle is stretched; s = sin(r * pi / 2);
// S = ((1 + s * bulgeFactor) * sqrt(restLength / length)) * sizeMultiplier.
// At rest length S is the size multiplier; at half of it, with bulge 1,
// (1 + sin 45°) * sqrt 2 ≈ 2.414.
//
// A zero length (or a zero restLength or stretchDivisor) gives an infinite or
// NaN factor; the caller decides what to use instead.
class CrossSectionScale
{
public:
    static float compute(float restLength, float length, float stretchDivisor, float bulgeFactor,
                         float sizeMultiplier);
};

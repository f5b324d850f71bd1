#pragma once

// One user-tunable factor of the simulation. The simulation reads `value`;
// the keyboard controller moves it by `step` within [minimum, maximum].
struct GlobalMultiplier
{
    float value;
    float minimum;
    float maximum;
    float step;
};

#pragma once

// The instruction sets the vectorised kernels are written for, chosen once at
// run time. Every kernel keeps its plain C++ path as the reference its tests
// compare the others with.
enum class SimdPath
{
    scalar,
    sse2,
    avx2 // with FMA
};

// Whether this processor (and this build) runs `path`.
bool simdSupported(SimdPath path);
// The widest path this processor runs.
SimdPath fastestSimdPath();
const char* simdName(SimdPath path);

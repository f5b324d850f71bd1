#pragma once

// The instruction sets the vectorised kernels are written for, chosen once at
// run time. Every kernel keeps its plain C++ path as the reference its tests
// compare the others with. The paths are ordered by width: a processor that
// runs one runs those before it, and a kernel with no code of a path's own
// runs that of the widest path before it.
enum class SimdPath
{
    scalar,
    sse2,
    avx2,  // with FMA
    avx512 // AVX-512 Foundation, with AVX2 and FMA
};

// Whether this processor (and this build) runs `path`.
bool simdSupported(SimdPath path);
// The widest path this processor runs.
SimdPath fastestSimdPath();
const char* simdName(SimdPath path);

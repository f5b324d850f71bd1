#pragma once

// Three-float points (Ogre::Vector3, a row of a matrix, a vertex in a buffer)
// in and out of SSE registers, for the vectorised kernels. Such points are
// only 4-byte aligned and may end a buffer, so neither helper touches a
// fourth float.
#if defined(__x86_64__) || defined(__i386__)
#define MUSCLESIM_SIMD_X86 1
#include <cstring>
#include <emmintrin.h>

namespace SimdLoad
{
// x, y, z, 0.
inline __m128 loadXyz(const float* p)
{
    // Copy the pair out rather than read it through a double pointer (the
    // compiler makes this one movsd).
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    const __m128 xy = _mm_castpd_ps(_mm_load_sd(&pair));
    return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}

// Lanes 0 to 2 of `value` into p[0 .. 3).
inline void storeXyz(float* p, __m128 value)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), value);
    _mm_store_ss(p + 2, _mm_movehl_ps(value, value));
}
} // namespace SimdLoad
#else
#define MUSCLESIM_SIMD_X86 0
#endif

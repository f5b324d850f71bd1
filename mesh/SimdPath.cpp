/*
 * Asks the processor at run time which vector instruction sets it has and picks the widest path
 * from the answers.
 */
#include "mesh/SimdPath.h"

bool simdSupported(SimdPath path)
{
    switch (path)
    {
    case SimdPath::scalar:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case SimdPath::sse2:
        return __builtin_cpu_supports("sse2");
    case SimdPath::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SimdPath::avx512:
        // AVX2 and FMA are required too, so a kernel without AVX-512 code can run its AVX2 path
        // instead.
        return simdSupported(SimdPath::avx2) && __builtin_cpu_supports("avx512f");
#endif
    // On other processors the vector cases are not compiled and end here.
    default:
        return false;
    }
}

SimdPath fastestSimdPath()
{
    // Worked out on the first call and kept.
    static const SimdPath fastest = simdSupported(SimdPath::avx512) ? SimdPath::avx512
                                    : simdSupported(SimdPath::avx2) ? SimdPath::avx2
                                    : simdSupported(SimdPath::sse2) ? SimdPath::sse2
                                                                    : SimdPath::scalar;
    return fastest;
}

const char* simdName(SimdPath path)
{
    switch (path)
    {
    case SimdPath::sse2:
        return "SSE2";
    case SimdPath::avx2:
        return "AVX2";
    case SimdPath::avx512:
        return "AVX-512";
    default:
        return "scalar";
    }
}

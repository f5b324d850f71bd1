// The AVX-512 build of the tube loop: this file alone is compiled for it (see
// the top-level CMakeLists.txt), and only runs where the processor has it.
// GCC's AVX-512 headers build min, max and extractions on an undefined
// register that its own analysis then warns about.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "mesh/TubeKernel.h"

void runTubeAvx512(const TubeFrame& frame)
{
#if defined(__AVX512F__)
    if (frame.points <= 16)
        runTubeInRegisters(frame);
    else
        runTube<Avx512Lanes>(frame);
#else
    runTubeAvx(frame);
#endif
}

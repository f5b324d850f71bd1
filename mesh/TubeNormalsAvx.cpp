// The AVX build of the tube loop: this file alone is compiled for AVX (see
// the top-level CMakeLists.txt), and only runs where the processor has it.
#include "mesh/TubeKernel.h"

void runTubeAvx(const TubeFrame& frame)
{
#if defined(__AVX__)
    runTube<AvxLanes>(frame);
#else
    runTubeSse2(frame);
#endif
}

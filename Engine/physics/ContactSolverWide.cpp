// The contact passes eight contacts at a time. The build compiles this file alone for processors with
// AVX (no fused multiply-add: every lane rounds as the four-lane and one-contact forms do); the solver
// calls it only where the processor has AVX. It includes nothing but SolverLanes.h, so no function that
// another file also defines inline is compiled here with the wider instructions.
#include "physics/SolverLanes.h"

#if defined(__AVX__) && !defined(__FMA__)

bool SolveGroupRunWide(SolverBody* bodies, const uint8_t* kinds, const int32_t* items, int32_t count,
                       ContactBatchT<8>* batches, WheelBatchT<8>* wheelBatches, const PassNumbers& k) {
    return SolveGroupRun<8>(bodies, kinds, items, count, batches, wheelBatches, k);
}

bool WideContactLanesBuilt() { return true; }

#else

bool SolveGroupRunWide(SolverBody*, const uint8_t*, const int32_t*, int32_t, ContactBatchT<8>*, WheelBatchT<8>*,
                       const PassNumbers&) {
    return false;
}

bool WideContactLanesBuilt() { return false; }

#endif

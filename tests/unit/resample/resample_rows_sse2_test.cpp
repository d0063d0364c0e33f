// The SSE2 twins of the resampling row kernels (resample_rows_sse2.cpp) against their references, row by row and
// as whole operations; the cases are shared with the NEON twins.
#if defined(__x86_64__)

#include "resample/resample_rows.h"

namespace {

const ZQ_ALGO::ResampleRows& Twins()
{
    using namespace ZQ_ALGO;
    static const ResampleRows rows = {&HalfBoxRow_SSE2,        &FilterRowsFourRow_SSE2, &FilterRowsTwoRow_SSE2,
                                      &FilterColsFourRow_SSE2, &FilterColsTwoRow_SSE2,  &WarpNearestRows_SSE2};
    return rows;
}

}  // namespace

#include "unit/resample/resample_rows_twin_cases.inc"

#endif  // __x86_64__

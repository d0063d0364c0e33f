// The NEON twins of the resampling row kernels (resample_rows_neon.cpp) against their references, row by row and
// as whole operations; the cases are shared with the SSE2 twins.
#if defined(__aarch64__)

#include "resample/resample_rows.h"

namespace {

const ZQ_ALGO::ResampleRows& Twins()
{
    using namespace ZQ_ALGO;
    static const ResampleRows rows = {&HalfBoxRow_NEON,        &FilterRowsFourRow_NEON, &FilterRowsTwoRow_NEON,
                                      &FilterColsFourRow_NEON, &FilterColsTwoRow_NEON,  &WarpNearestRows_NEON};
    return rows;
}

}  // namespace

#include "unit/resample/resample_rows_twin_cases.inc"

#endif  // __aarch64__

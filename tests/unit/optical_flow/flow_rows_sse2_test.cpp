// The SSE2 twins of the flow row kernels (flow_rows_sse2.cpp) against their references, row by row and as the whole
// exported flow; the cases are shared with the NEON twins.
#if defined(__x86_64__)

#include "optical_flow/flow_rows.h"

namespace {

const ZQ_ALGO::FlowRows& Twins()
{
    using namespace ZQ_ALGO;
    static const FlowRows rows = {&ExpandVerticalRow_SSE2, &ExpandHorizontalRow_SSE2, &BoxSlideRow_SSE2,
                                  &FlowTermsRow_SSE2, &FlowSolveRow_SSE2};
    return rows;
}

}  // namespace

#include "unit/optical_flow/flow_rows_twin_cases.inc"

#endif  // __x86_64__

// The NEON twins of the flow row kernels (flow_rows_neon.cpp) against their references, row by row and as the whole
// exported flow; the cases are shared with the SSE2 twins.
#if defined(__aarch64__)

#include "optical_flow/flow_rows.h"

namespace {

const ZQ_ALGO::FlowRows& Twins()
{
    using namespace ZQ_ALGO;
    static const FlowRows rows = {&ExpandVerticalRow_NEON, &ExpandHorizontalRow_NEON, &BoxSlideRow_NEON,
                                  &FlowTermsRow_NEON, &FlowSolveRow_NEON};
    return rows;
}

}  // namespace

#include "unit/optical_flow/flow_rows_twin_cases.inc"

#endif  // __aarch64__

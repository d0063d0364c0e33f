// Helpers of the flow-block, ROI, speed and tracking steps: the flow clamp and the block box clip. Their inputs are
// record fields that a caller or an earlier frame may have left in any state, so every product and quotient is taken
// with the saturating rules of interface/md_numeric.h, and every block box is clipped to the grid and to the
// per-block buffers before it is walked.
#ifndef QUORVEL_MOTION_MOTION_STEP_MATH_H
#define QUORVEL_MOTION_MOTION_STEP_MATH_H

#include <cstdint>

#include "motion/md_motion_records.h"

namespace ZQ_ALGO {
namespace md_step {

// Flow values beyond this are treated as outliers of the estimator, not as faster motion.
constexpr float kFlowClamp = 50.0f;

// Clamps one flow component to +-kFlowClamp. NaN passes through unchanged; it then fails every later comparison.
inline float ClampFlow(float v)
{
    if (v < -kFlowClamp) {
        return -kFlowClamp;
    }
    if (v > kFlowClamp) {
        return kFlowClamp;
    }
    return v;
}

// An inclusive box of blocks that is safe to walk: every (r, c) in it has 0 <= r < rows, 0 <= c < cols and
// r * cols + c < MD_MAX_BLOCKS.
struct BlockSpan {
    int r0;
    int r1;
    int c0;
    int c1;
    bool Empty() const { return r1 < r0 || c1 < c0; }
};

inline BlockSpan ClipBlockSpan(int64_t top, int64_t bottom, int64_t left, int64_t right, int rows, int cols)
{
    BlockSpan span{0, -1, 0, -1};
    if (rows <= 0 || cols <= 0) {
        return span;
    }
    const int64_t lastCol = (cols < MD_MAX_BLOCKS ? cols : MD_MAX_BLOCKS) - 1;
    const int64_t rowsInBuffer = MD_MAX_BLOCKS / cols;
    const int64_t lastRow = (rows < rowsInBuffer ? rows : rowsInBuffer) - 1;
    const int64_t r0 = top > 0 ? top : 0;
    const int64_t r1 = bottom < lastRow ? bottom : lastRow;
    const int64_t c0 = left > 0 ? left : 0;
    const int64_t c1 = right < lastCol ? right : lastCol;
    if (r1 < r0 || c1 < c0) {
        return span;
    }
    // All four now lie in 0 .. MD_MAX_BLOCKS - 1.
    span.r0 = static_cast<int>(r0);
    span.r1 = static_cast<int>(r1);
    span.c0 = static_cast<int>(c0);
    span.c1 = static_cast<int>(c1);
    return span;
}

}  // namespace md_step
}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_MOTION_STEP_MATH_H

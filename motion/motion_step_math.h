// Helpers of the flow-block, ROI, speed, tracking and region-report steps: the flow clamp, the block box clip, the
// speed level and direction sector rules. Their inputs are record fields that a caller or an earlier frame may have
// left in any state, so every product and quotient is taken with the saturating rules of interface/md_numeric.h,
// and every block box is clipped to the grid and to the per-block buffers before it is walked.
#ifndef QUORVEL_MOTION_MOTION_STEP_MATH_H
#define QUORVEL_MOTION_MOTION_STEP_MATH_H

#include <cmath>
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

// Speed level 0..3 of a mean speed under the three thresholds, tested in this order so that with thresholds out of
// order the first matching row wins; NaN is level 0. The motion state's level and every region's level use it.
inline int SpeedLevelOf(float speed, float l2u, float m2l, float h2m)
{
    if (l2u <= speed && speed < m2l) {
        return 1;
    }
    if (m2l <= speed && speed < h2m) {
        return 2;
    }
    if (speed >= h2m) {
        return 3;
    }
    return 0;
}

// tan 15 and tan 75 degrees: with the diagonal they split each quadrant into the halves of four 30-degree sectors.
constexpr float kTan15 = 0.267807f;
constexpr float kTan75 = 3.722169f;

// Sector 1..12 of a flow vector (x right, y down), centred on (k - 1) x 30 degrees from +x towards +y; the zero
// vector is sector 4. 0 when a component is not a number.
inline int DirectionSectorOf(float x, float y)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float t15 = ax * kTan15;
    const float t75 = ax * kTan75;
    int column;
    if (ay < t15) {
        column = 0;
    } else if (ay < ax) {
        column = 1;
    } else if (ay < t75) {
        column = 2;
    } else {
        column = 3;
    }
    static const int kSectors[4][4] = {
        {1, 2, 3, 4},     // x >= 0, y >= 0
        {7, 6, 5, 4},     // x < 0, y >= 0
        {7, 8, 9, 10},    // x < 0, y < 0
        {1, 12, 11, 10},  // x >= 0, y < 0
    };
    int quadrant;
    if (x >= 0.0f && y >= 0.0f) {
        quadrant = 0;
    } else if (x < 0.0f && y >= 0.0f) {
        quadrant = 1;
    } else if (x < 0.0f && y < 0.0f) {
        quadrant = 2;
    } else if (x >= 0.0f && y < 0.0f) {
        quadrant = 3;
    } else {
        return 0;
    }
    return kSectors[quadrant][column];
}

}  // namespace md_step
}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_MOTION_STEP_MATH_H

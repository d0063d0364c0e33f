// Tracking of the motion centroid and the user-interface ROI with its block mask.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "interface/md_numeric.h"
#include "motion/motion_calculator.h"
#include "motion/motion_step_math.h"
#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

using md_step::BlockSpan;
using md_step::ClipBlockSpan;

// The output grid has at most 16 x 12 cells, one bit each in blockMask; finer block grids are halved.
constexpr int kOutputGridMaxCols = 16;
constexpr int kOutputGridMaxRows = 12;
constexpr int64_t kMaskBits = 8 * sizeof(MdParamOut::blockMask);
static_assert(kMaskBits == kOutputGridMaxCols * kOutputGridMaxRows, "blockMask holds one bit per output cell");

// The UI ROI is offered only while at most this share of the blocks moves. The share is a whole-number percentage,
// so in effect only a frame with under one percent of moving blocks gets a UI ROI.
constexpr float kUiRoiMaxMotionRatio = 0.7f;

// Only these camera states show a UI ROI.
constexpr int kFirstUiCameraState = 1;
constexpr int kLastUiCameraState = 2;

constexpr size_t kRoiFieldBytes = 4 * sizeof(int32_t);
static_assert(offsetof(MdParamOut, bottom_right_y) == offsetof(MdParamOut, top_left_x) + 12,
              "MdParamOut: the four ROI fields are consecutive");

void ClearRoiFields(MdParamOut& out)
{
    const size_t room = sizeof(MdParamOut) - offsetof(MdParamOut, top_left_x);
    if (MemsetSec(&out.top_left_x, room, 0, kRoiFieldBytes) != 0) {
        MD_LOGE("memsetSec return error");
    }
}

void ClearBlockMask(MdParamOut& out)
{
    if (MemsetSec(out.blockMask, sizeof(out.blockMask), 0, sizeof(out.blockMask)) != 0) {
        MD_LOGE("memsetSec return error");
    }
}

int OutputGridSize(int blocks, int maxCells) { return blocks > maxCells ? (blocks >> 1) : blocks; }

}  // namespace

void MotionCalculator::CalcTrackingAndUIROI()
{
    if (mParamOut == nullptr || mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdParamOut& out = *mParamOut;
    const MdMotionInfo& info = *mMotionInfo;
    out.gridWidth = OutputGridSize(mBlockCols, kOutputGridMaxCols);
    out.gridHeight = OutputGridSize(mBlockRows, kOutputGridMaxRows);
    // Blur mode keeps the region box of the ROI step as its output.
    if (!mBlurMode) {
        ClearRoiFields(out);
    }
    const bool cameraAllowsUi = info.cameraState >= kFirstUiCameraState && info.cameraState <= kLastUiCameraState;
    if (info.previewState == 1 && mRoiEffective && info.motionRatio <= kUiRoiMaxMotionRatio && !mBlurMode &&
        info.speedLevel >= 2 && cameraAllowsUi) {
        UpdateROI();
    } else {
        ClearBlockMask(out);
        out.uiRoiValid = 0;
    }
    MD_LOGD("before top_left_x= %d top_left_y= %d bottom_right_x= %d bottom_right_y= %d", out.top_left_x,
            out.top_left_y, out.bottom_right_x, out.bottom_right_y);
}

void MotionCalculator::UpdateROI()
{
    if (mParamOut == nullptr || mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdParamOut& out = *mParamOut;
    out.uiRoiValid = 1;
    ClearBlockMask(out);
    const int bw = DivideOrOne(mSrcWidth, mBlockCols);
    const int bh = DivideOrOne(mSrcHeight, mBlockRows);
    mPostprocessor.CalcMassCenter(mMotionMap, mBlockCols);
    const int64_t cx = mMotionInfo->massCenterX;
    const int64_t cy = mMotionInfo->massCenterY;

    // A box of three blocks around the centre block, kept off the outer ring of the grid.
    const int m = mBorderMargin;
    const int hiX = SaturateInt(static_cast<int64_t>(mBlockCols) + 1 - m);
    const int hiY = SaturateInt(static_cast<int64_t>(mBlockRows) + 1 - m);
    const PostprocessorBase& pp = mPostprocessor;
    const int64_t left = static_cast<int64_t>(pp.Adjust(SaturateInt(cx - 1), m, hiX)) * bw;
    const int64_t top = static_cast<int64_t>(pp.Adjust(SaturateInt(cy - 1), m, hiY)) * bh;
    const int64_t right = static_cast<int64_t>(pp.Adjust(SaturateInt(cx + 2), m, hiX)) * bw;
    const int64_t bottom = static_cast<int64_t>(pp.Adjust(SaturateInt(cy + 2), m, hiY)) * bh;
    out.top_left_x = SaturateInt(left);
    out.top_left_y = SaturateInt(top);
    out.bottom_right_x = SaturateInt(right);
    out.bottom_right_y = SaturateInt(bottom);

    // Mask centre on the output grid: each coordinate follows the halving of its own grid dimension.
    const int64_t gw = out.gridWidth;
    const int64_t gh = out.gridHeight;
    const int64_t hx = gw < mBlockCols ? (cx + 1) / 2 : cx;
    const int64_t hy = gh < mBlockRows ? (cy + 1) / 2 : cy;
    const int64_t x0 = hx - 1 > 0 ? hx - 1 : 0;
    const int64_t x1 = hx + 1 >= gw ? gw - 1 : hx + 1;
    const int64_t y0 = hy - 1 > 0 ? hy - 1 : 0;
    const int64_t y1 = hy + 1 >= gh ? gh - 1 : hy + 1;
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            const int64_t bit = y * gw + x;
            // A block grid beyond 32 x 24 would give an output grid beyond the mask.
            if (bit < kMaskBits) {
                out.blockMask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
    }

    const int64_t minRegion = mMinRegionBlocks;
    if (right - left < minRegion * bw || bottom - top < minRegion * bh) {
        ClearRoiFields(out);
        ClearBlockMask(out);
    }
    UIROISmooth();
}

void MotionCalculator::UIROISmooth()
{
    if (mParamOut == nullptr || mRegionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdParamOut& out = *mParamOut;
    const int l = out.top_left_x;
    const int t = out.top_left_y;
    const int r = out.bottom_right_x;
    const int b = out.bottom_right_y;
    const int32_t* prev = mRegionInfo->prevRoi;  // left, right, top, bottom
    const int pl = prev[0];
    const int pr = prev[1];
    const int pt = prev[2];
    const int pb = prev[3];

    // A held-back ROI leaves an empty previous ROI, so the count simply grows until the box is confirmed; a shown
    // box must keep overlapping its predecessor.
    bool grow;
    if (pr <= pl || pb <= pt) {
        grow = true;
    } else if (r <= l || b <= t) {
        grow = false;
    } else {
        const bool overlapX = (pl > l ? pl : l) < (pr < r ? pr : r);
        const bool overlapY = (pt > t ? pt : t) < (pb < b ? pb : b);
        grow = overlapX && overlapY;
    }
    if (grow) {
        if (mUiRoiCount < std::numeric_limits<int32_t>::max()) {
            ++mUiRoiCount;
        }
    } else {
        mUiRoiCount = 0;
    }
    if (mUiRoiCount < mUiRoiConfirmFrames) {
        ClearRoiFields(out);
        ClearBlockMask(out);
    } else {
        mUiRoiCount = mUiRoiConfirmFrames;
    }
}

void PostprocessorBase::CalcMassCenter(unsigned char* motionMap, int cols)
{
    if (motionMap == nullptr || mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdMotionInfo& info = *mMotionInfo;
    // Upper ends excluded. The grid's row count is not known here; the clip to the per-block buffer bounds the rows.
    const BlockSpan span =
        ClipBlockSpan(info.roiTop, static_cast<int64_t>(info.roiBottom) - 1, info.roiLeft,
                      static_cast<int64_t>(info.roiRight) - 1, std::numeric_limits<int32_t>::max(), cols);
    int64_t sumCol = 0;
    int64_t sumRow = 0;
    int64_t count = 0;
    for (int r = span.r0; !span.Empty() && r <= span.r1; ++r) {
        for (int c = span.c0; c <= span.c1; ++c) {
            if (motionMap[static_cast<ptrdiff_t>(r) * cols + c] != 0) {
                sumCol += c;
                sumRow += r;
                ++count;
            }
        }
    }
    if (count == 0) {
        info.massCenterX = 0;
        info.massCenterY = 0;
        return;
    }
    info.massCenterX = static_cast<int32_t>(sumCol / count);
    info.massCenterY = static_cast<int32_t>(sumRow / count);
}

int PostprocessorBase::Adjust(int value, int low, int high) const
{
    if (value <= low) {
        return low;
    }
    return value < high ? value : high;
}

}  // namespace ZQ_ALGO

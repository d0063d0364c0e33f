// Motion ROI, speed level, blur level and direction of the chosen motion region.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "interface/md_numeric.h"
#include "motion/motion_calculator.h"
#include "motion/motion_step_math.h"
#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

using md_step::BlockSpan;
using md_step::ClampFlow;
using md_step::ClipBlockSpan;
using md_step::DirectionSectorOf;

// Also the index of the last breakpoint: a blur table needs kBlurLevels + 1 entries.
constexpr int kBlurLevels = 5;

// Mass centre and ROI box are six consecutive int32 fields of MdMotionInfo.
constexpr size_t kCentreAndBoxBytes = 6 * sizeof(int32_t);
static_assert(offsetof(MdMotionInfo, massCenterY) == offsetof(MdMotionInfo, massCenterX) + 4 &&
                  offsetof(MdMotionInfo, roiLeft) == offsetof(MdMotionInfo, massCenterX) + 8 &&
                  offsetof(MdMotionInfo, roiBottom) == offsetof(MdMotionInfo, massCenterX) + 20,
              "MdMotionInfo: mass centre and ROI box are one run of int32 fields");

void ClearCentreAndBox(MdMotionInfo& info)
{
    // The destination size reaches to the end of the record because the write runs on past
    // massCenterX into the fields after it.
    const size_t room = sizeof(MdMotionInfo) - offsetof(MdMotionInfo, massCenterX);
    if (MemsetSec(&info.massCenterX, room, 0, kCentreAndBoxBytes) != 0) {
        MD_LOGE("memsetSec return error");
    }
}

}  // namespace

// Turns the block box of entry 0 into source pixels. The pixel box is published whatever
// ROIEffectCheck decides; CalcTrackingAndUIROI later keeps it in blur mode and clears it
// otherwise.
void MotionCalculator::CalcMotionROI(const MdRoiInfoData* regions)
{
    if (regions == nullptr || mMotionInfo == nullptr || mParamOut == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const MdRoiInfoData& chosen = regions[0];
    if (chosen.blockCount == 0) {
        ClearCentreAndBox(*mMotionInfo);
        return;
    }
    const int bw = DivideOrOne(mSrcWidth, mBlockCols);
    const int bh = DivideOrOne(mSrcHeight, mBlockRows);
    // The far edges are the near edges of the last block column and row.
    const int left = MultiplySat(chosen.minCol, bw);
    const int right = MultiplySat(chosen.maxCol, bw);
    const int top = MultiplySat(chosen.minRow, bh);
    const int bottom = MultiplySat(chosen.maxRow, bh);
    ROIEffectCheck(left, right, top, bottom);
    mParamOut->top_left_x = left;
    mParamOut->top_left_y = top;
    mParamOut->bottom_right_x = right;
    mParamOut->bottom_right_y = bottom;
}

void MotionCalculator::ROIEffectCheck(int left, int right, int top, int bottom)
{
    if (mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const int bw = DivideOrOne(mSrcWidth, mBlockCols);
    const int bh = DivideOrOne(mSrcHeight, mBlockRows);
    // The far edge must lie at least one block beyond the near one. With 120-pixel blocks, columns
    // 2 to 5 give edges 240 and 600, and 360 <= 600 passes; a single column has equal edges and
    // fails. The sum is taken in 64 bits because a saturated edge plus a block would overflow int.
    if (static_cast<int64_t>(bw) + left > right || static_cast<int64_t>(bh) + top > bottom) {
        ClearCentreAndBox(*mMotionInfo);
        mRoiEffective = false;
        return;
    }
    MdMotionInfo& info = *mMotionInfo;
    // Back to block indexes: 240 / 120 = 2 and 600 / 120 = 5. roiRight and roiBottom thus name the
    // region's last column and row, which the speed and direction walks include and CalcMassCenter
    // leaves out.
    info.roiLeft = DivideOrKeep(left, bw);
    info.roiRight = DivideOrKeep(right, bw);
    info.roiTop = DivideOrKeep(top, bh);
    info.roiBottom = DivideOrKeep(bottom, bh);
    mRoiEffective = true;
}

// Averages the flow length of the moving blocks in the ROI box, so ROIEffectCheck must have run
// for this frame. The mean stays in mMeanSpeed, where CalcBlurLevel uses it as its threshold; the
// early returns leave the earlier mean in place.
int MotionCalculator::CalcSpeedLevel(float* blockFlowY, float* blockFlowX, unsigned char* motionMap, int fastThreshold,
                                     int cols)
{
    if (mSpeedInfo == nullptr || mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return 0;
    }
    const MdMotionInfo& info = *mMotionInfo;
    if (!mRoiEffective || info.roiTop > info.roiBottom) {
        mSpeedInfo->blurValue = 0.0f;
        return 0;
    }
    if (blockFlowY == nullptr || blockFlowX == nullptr || motionMap == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        mSpeedInfo->blurValue = 0.0f;
        return 0;
    }
    const float fast = static_cast<float>(fastThreshold);
    const BlockSpan span = ClipBlockSpan(info.roiTop, info.roiBottom, info.roiLeft, info.roiRight, mBlockRows, cols);
    int n = 0;
    int nFast = 0;
    float total = 0.0f;
    float fastSum = 0.0f;
    for (int r = span.r0; !span.Empty() && r <= span.r1; ++r) {
        for (int c = span.c0; c <= span.c1; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * cols + c;
            if (motionMap[i] == 0) {
                continue;
            }
            const float x = blockFlowX[i];
            const float y = blockFlowY[i];
            const float s = std::sqrt(x * x + y * y);
            ++n;
            total += s;
            // A NaN length is not fast, so it spoils total but not fastSum. The mean is then NaN,
            // which gives level 0, unless fast blocks are the majority.
            if (s > fast) {
                ++nFast;
                fastSum += s;
            }
        }
    }
    if (n == 0) {
        mSpeedInfo->blurValue = 0.0f;
        return 0;
    }
    // When most of the region is fast, the slow fringe of the region would only drag the level down.
    if (nFast > n * 0.5) {
        // Example: six blocks at 8 and four at 1 with a threshold of 5 give 48 / 6 = 8 instead of
        // 52 / 10 = 5.2. Exactly half is not enough.
        mMeanSpeed = fastSum / static_cast<float>(nFast);
    } else {
        mMeanSpeed = total / static_cast<float>(n);
    }
    return mPostprocessor.DefineSpeedLevel(mMeanSpeed);
}

int PostprocessorBase::DefineSpeedLevel(float speed) const
{
    if (mSpeedInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return 0;
    }
    const MdSpeedInfo& s = *mSpeedInfo;
    // Lower bounds are inclusive: with thresholds 2, 5 and 10, a speed of 5 is level 2.
    return md_step::SpeedLevelOf(speed, s.l2uThTinyds, s.m2lThTinyds, s.h2mThTinyds);
}

// Averages the weighted motion of the window's pixels that reach mMeanSpeed, then maps it to a
// level through the blur table. CalcSpeedLevel has to run first to set that threshold.
void MotionCalculator::CalcBlurLevel(const MdRoiInfoData* regions)
{
    if (regions == nullptr || mSpeedInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const float* flow = mFlowResult != nullptr ? mFlowResult->flow : nullptr;
    if (flow == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    // Blocks measured along the width here, while the block vectors measure them along the height.
    const int64_t b = DivideOrOne(mFlowWidth, mBlockCols);
    const MdRoiInfoData& chosen = regions[0];
    // The last block row and column of the region are left out of the window.
    int64_t y0 = chosen.minRow * b;
    // Inclusive ends: with b = 8, rows 2 to 5 cover pixels 16 to 39. An all-zero entry 0 ends at
    // -1, so the window is empty and no flow is read.
    int64_t y1 = chosen.maxRow * b - 1;
    int64_t x0 = chosen.minCol * b;
    int64_t x1 = chosen.maxCol * b - 1;
    y0 = y0 > 0 ? y0 : 0;
    x0 = x0 > 0 ? x0 : 0;
    y1 = y1 < static_cast<int64_t>(mFlowHeight) - 1 ? y1 : static_cast<int64_t>(mFlowHeight) - 1;
    x1 = x1 < static_cast<int64_t>(mFlowWidth) - 1 ? x1 : static_cast<int64_t>(mFlowWidth) - 1;

    // Blur mode normally runs on the model's output, which is planar and marked so. A caller's own interleaved flow
    // (the model off, or its creation failed) is read as pairs: taking it as planes would measure unrelated pixels.
    // Any other layout code is read as planes; no region survives such a frame, so the window is then empty anyway.
    const bool interleaved = mFlowResult->flowType == MD_FLOW_INTERLEAVED;
    const size_t width = mFlowWidth > 0 ? static_cast<size_t>(mFlowWidth) : 0;
    const size_t plane = width * (mFlowHeight > 0 ? static_cast<size_t>(mFlowHeight) : 0);
    const size_t floatsPerPixel = interleaved ? 2 : 1;
    // Distance from a pixel's dx to its dy. For a 4 x 3 flow, pixel x = 1, y = 2 has its planar
    // values at 9 and 9 + 12 = 21, and its interleaved ones at 18 and 19.
    const size_t dyOffset = interleaved ? 1 : plane;
    int64_t n = 0;
    float sum = 0.0f;
    for (int64_t y = y0; y <= y1; ++y) {
        const float* row = flow + static_cast<size_t>(y) * width * floatsPerPixel;
        for (int64_t x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(x) * floatsPerPixel;
            const float dx = ClampFlow(row[i]);
            const float dy = ClampFlow(row[i + dyOffset]);
            // The sum of magnitudes is compared with a mean of vector lengths: a flow of (3, 4)
            // counts as 7 here, not 5. A NaN component fails the test, which keeps it out of both
            // n and sum.
            if (std::fabs(dx) + std::fabs(dy) >= mMeanSpeed) {
                ++n;
                sum += std::fabs(dx * widthBlurRatio) + std::fabs(dy * heightBlurRtio);
            }
        }
    }
    mSpeedInfo->blurValue = mPostprocessor.DefineSpeedValue(sum / static_cast<float>(IntDivisorOrOne(n)), mBlurTable);
}

// Piecewise linear map from raw blur to 0..5 over rising breakpoints. If table[2] is 4 and
// table[3] is 8, a blur of 5 gives 2 + 1 / 4 = 2.25.
float PostprocessorBase::DefineSpeedValue(float blur, const float* table) const
{
    if (table == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return 0.0f;
    }
    // A NaN blur fails this test and the next one, and is caught only after the interpolation.
    if (blur < table[0]) {
        return 0.0f;
    }
    if (blur >= table[kBlurLevels]) {
        return static_cast<float>(kBlurLevels);
    }
    int low = 0;
    // Finds the highest breakpoint not above blur. Index 0 needs no test, since low already starts
    // there.
    for (int k = kBlurLevels - 1; k >= 1; --k) {
        if (table[k] <= blur) {
            low = k;
            break;
        }
    }
    const float d = FloatDivisorOrOne(table[low + 1] - table[low]);
    float value = static_cast<float>(low) + (blur - table[low]) / d;
    // A raw blur or a breakpoint that is not a number gives no usable level.
    if (std::isnan(value)) {
        value = 0.0f;
    }
    MD_LOGD("interpolant blur. low=%d, high=%d, blur=%f, speedValue=%f", low, low + 1, blur, value);
    return value;
}

// Each moving block in the ROI votes for one sector, and the strongest sector after smoothing
// becomes the direction. Both histograms are cleared first, so an ineffective ROI leaves them
// empty and reports direction 0.
void MotionCalculator::CalcSpeedDirection(unsigned char* motionMap, float* blockFlowY, float* blockFlowX, int cols)
{
    if (mSpeedInfo == nullptr || mMotionInfo == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdSpeedInfo& speed = *mSpeedInfo;
    MdMotionInfo& info = *mMotionInfo;
    if (MemsetSec(speed.dirRawHist, sizeof(speed.dirRawHist), 0, sizeof(speed.dirRawHist)) != 0) {
        MD_LOGE("memsetSec return error");
    }
    if (MemsetSec(speed.dirHist, sizeof(speed.dirHist), 0, sizeof(speed.dirHist)) != 0) {
        MD_LOGE("memsetSec return error");
    }
    if (!mRoiEffective) {
        info.speedDirection = 0;
        return;
    }
    if (motionMap == nullptr || blockFlowY == nullptr || blockFlowX == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    int32_t* raw = speed.dirRawHist;
    if (info.roiTop <= info.roiBottom) {
        const BlockSpan span =
            ClipBlockSpan(info.roiTop, info.roiBottom, info.roiLeft, info.roiRight, mBlockRows, cols);
        for (int r = span.r0; !span.Empty() && r <= span.r1; ++r) {
            for (int c = span.c0; c <= span.c1; ++c) {
                const ptrdiff_t i = static_cast<ptrdiff_t>(r) * cols + c;
                if (motionMap[i] != 0) {
                    // A vector with a NaN component is sector 0; its vote lands in slot 0 and
                    // vanishes when that slot is overwritten below.
                    ++raw[DirectionSectorOf(blockFlowX[i], blockFlowY[i])];
                }
            }
        }
    }
    // 1-2-1 smoothing around the circle: slot 0 stands for sector 12 and slot 13 for sector 1.
    raw[0] = raw[MD_DIRECTION_SECTORS];
    // Both wrap slots are filled only after the counting, or they would miss votes.
    raw[MD_DIRECTION_SECTORS + 1] = raw[1];
    int best = 1;
    int binCount = 0;
    for (int k = 1; k <= MD_DIRECTION_SECTORS; ++k) {
        // Example: 3, 4 and 1 votes in sectors 12, 1 and 2 give sector 1 a score of 3 + 8 + 1 =
        // 12.
        const int32_t v = raw[k - 1] + 2 * raw[k] + raw[k + 1];
        speed.dirHist[k - 1] = v;
        // Sectors count from 1 but dirHist from 0, hence the offsets. A tie keeps the lower
        // sector, and without votes best stays 1.
        if (v > speed.dirHist[best - 1]) {
            best = k;
        }
        // Counts smoothed sectors, so votes in a single raw sector already make three.
        if (v > 0) {
            ++binCount;
        }
    }
    info.speedDirection = best;
    speed.dirBinCount = binCount;
}

}  // namespace ZQ_ALGO

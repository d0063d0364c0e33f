// Motion regions: filtering of the labelled regions, the still-object test and the motion decision with its
// on/off hysteresis.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "interface/md_numeric.h"
#include "motion/motion_calculator.h"
#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

// The counters only need to pass the caller's frame limits; saturating keeps a huge limit from overflowing them.
int32_t Incremented(int32_t count) { return count < INT32_MAX ? count + 1 : count; }

}  // namespace

// Zeroing blockCount is how a region is dropped; the largest survivor is copied into entry 0 and
// motionMap is rebuilt as the mask of its label. Later steps read entry 0 as the chosen region,
// and a blockCount of 0 there means nothing moves.
void MotionCalculator::FilterBadRegion(MdRoiInfoData* regions, unsigned char* motionMap, unsigned char* labelMap,
                                       int rows, int cols)
{
    if (regions == nullptr || motionMap == nullptr || labelMap == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    for (int k = 0; k < MD_REGION_TABLE_SIZE; ++k) {
        MdRoiInfoData& e = regions[k];
        if (e.blockCount == 0) {
            continue;
        }
        const int64_t w = static_cast<int64_t>(e.maxCol) - e.minCol + 1;
        const int64_t h = static_cast<int64_t>(e.maxRow) - e.minRow + 1;
        // Share of the bounding box that the region fills: columns 2 to 5 and rows 1 to 3 give 4 x
        // 3 = 12 blocks, so 6 labelled blocks are a density of 0.5.
        const float area = FloatDivisorOrOne(static_cast<float>(w * h));
        // Single-row or single-column regions are edges of noise, not moving objects.
        if (e.maxCol == e.minCol || e.maxRow == e.minRow || e.blockCount <= mMinRegionBlocks ||
            static_cast<float>(e.blockCount) / area < mMinRegionDensity) {
            e.blockCount = 0;
        }
    }
    mValidRegionNum = 0;
    int best = 0;
    int32_t bestCount = 0;
    // Entry 0 is the output slot, so the search starts at 1 and best == 0 can mean that nothing
    // survived. The strict comparison keeps the lowest label among equal counts.
    for (int k = 1; k < MD_REGION_TABLE_SIZE; ++k) {
        if (regions[k].blockCount > bestCount) {
            best = k;
            bestCount = regions[k].blockCount;
        }
        if (regions[k].blockCount != 0) {
            ++mValidRegionNum;
        }
    }
    const size_t bytes = (rows > 0 && cols > 0) ? static_cast<size_t>(rows) * static_cast<size_t>(cols) : 0;
    // Cleared before the early return below, so a frame without a surviving region leaves no block
    // marked as moving.
    if (bytes > 0 && MemsetSec(motionMap, bytes, 0, bytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    const int rc = best == 0 ? MemsetSec(&regions[0], sizeof(MdRoiInfoData), 0, sizeof(MdRoiInfoData))
                             : MemcpySec(&regions[0], sizeof(MdRoiInfoData), &regions[best], sizeof(MdRoiInfoData));
    if (rc != EOK) {
        MD_LOGE("memsetSec return error");
    }
    if (bestCount == 0) {
        return;
    }
    // Has to follow the filtering, because the test skips dropped regions by their zero
    // blockCount.
    DetermineIsStillObject(regions, mOdInfo);
    for (size_t i = 0; i < bytes; ++i) {
        if (labelMap[i] == best) {
            motionMap[i] = 1;
        }
    }
}

// The object counts as still only when its valid, non-empty box overlaps no surviving region; the
// first overlap settles it.
void MotionCalculator::DetermineIsStillObject(MdRoiInfoData* regions, MdOdInfo odInfo) const
{
    if (mParamOut == nullptr || regions == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdParamOut& out = *mParamOut;
    if (!odInfo.valid) {
        out.isStillObject = 0;
        return;
    }
    out.isStillObject = 1;
    const float srcW = static_cast<float>(mSrcWidth);
    const float srcH = static_cast<float>(mSrcHeight);
    // The box is given as fractions of the source size; adding 0.5 before truncation rounds to the
    // nearest pixel, so 0.25 of 1920 gives 480.
    const int64_t x0 = TruncToInt(odInfo.left * srcW + 0.5f);
    const int64_t x1 = TruncToInt(odInfo.right * srcW + 0.5f);
    const int64_t y0 = TruncToInt(odInfo.top * srcH + 0.5f);
    const int64_t y1 = TruncToInt(odInfo.bottom * srcH + 0.5f);
    if (!(x1 > x0 && y1 > y0)) {
        out.isStillObject = 0;
        return;
    }
    for (int k = 0; k < MD_REGION_TABLE_SIZE; ++k) {
        const MdRoiInfoData& e = regions[k];
        if (e.blockCount == 0) {
            continue;
        }
        const int64_t bw = mSrcWidth / IntDivisorOrOne(mBlockCols);
        const int64_t bh = mSrcHeight / IntDivisorOrOne(mBlockRows);
        // Region edges are the left/top edges of its first and last blocks.
        const int64_t rx0 = e.minCol * bw;
        const int64_t rx1 = e.maxCol * bw;
        const int64_t ry0 = e.minRow * bh;
        const int64_t ry1 = e.maxRow * bh;
        const int64_t overlapX = (rx1 < x1 ? rx1 : x1) - (rx0 > x0 ? rx0 : x0);
        const int64_t overlapY = (ry1 < y1 ? ry1 : y1) - (ry0 > y0 ? ry0 : y0);
        // Both overlaps must be positive: boxes that merely share an edge do not touch for this
        // test.
        if (overlapX > 0 && overlapY > 0) {
            out.isStillObject = 0;
            return;
        }
    }
}

// Hysteresis on entry 0: motion turns on after more than mMotionOnFrames consecutive frames with a
// region and off after more than mMotionOffFrames without one. With a limit of 3, the fourth such
// frame switches. A frame of the other kind restarts the count.
void MotionCalculator::DetermineIsMotion(const MdRoiInfoData* regions)
{
    MdMotionInfo& info = *mMotionInfo;
    const bool present = regions[0].blockCount != 0;
    if (present) {
        info.stillCount = 0;
        if (info.previewState == 1) {
            return;
        }
        info.motionCount = Incremented(info.motionCount);
        if (info.motionCount > mMotionOnFrames) {
            info.previewState = 1;
            info.motionCount = 0;
        }
        return;
    }
    info.motionCount = 0;
    if (info.previewState != 1) {
        return;
    }
    info.stillCount = Incremented(info.stillCount);
    // stillCount needs no reset here: the next frame with a region zeroes it before the state can
    // turn on again.
    if (info.stillCount > mMotionOffFrames) {
        info.previewState = 0;
        info.speedDirection = 0;
        info.speedLevel = 0;
        // The cleared range runs from massCenterX up to, but not including, motionRatio, so it
        // depends on the field order of MdMotionInfo.
        const size_t bytes = offsetof(MdMotionInfo, motionRatio) - offsetof(MdMotionInfo, massCenterX);
        if (MemsetSec(&info.massCenterX, bytes, 0, bytes) != EOK) {
            MD_LOGE("memsetSec return error");
        }
    }
}

}  // namespace ZQ_ALGO

// The region report: every region that survived the filter in the frame last analysed, read from the region table
// and the label map that the analysis left, with the block motion map recomputed from the kept block flow vectors.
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

struct FoundRegion {
    int label;
    int32_t blockCount;
};

// Largest first; equal counts in label order, so that the first is the region the motion state chose.
bool ComesBefore(const FoundRegion& a, const FoundRegion& b)
{
    return a.blockCount > b.blockCount || (a.blockCount == b.blockCount && a.label < b.label);
}

}  // namespace

void MotionCalculator::ReportMotionRegions(MdMotionRegionsOut& out)
{
    if (MemsetSec(&out, sizeof(out), 0, sizeof(out)) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    const AnalysedFrame& a = mAnalysed;
    out.frameNumber = static_cast<uint32_t>(a.serial);
    if (!a.valid || mRegionInfo == nullptr || mLabelMap == nullptr || mBlockFlowX == nullptr ||
        mBlockFlowY == nullptr) {
        return;
    }
    // An analysed grid always fits the per-block buffers; one without rows or columns has no blocks.
    const int cols = a.blockCols > 0 ? a.blockCols : 0;
    const int rows = a.blockRows > 0 ? a.blockRows : 0;
    out.blockCols = cols;
    out.blockRows = rows;
    const int32_t bw = cols > 0 ? a.srcWidth / cols : 0;
    const int32_t bh = rows > 0 ? a.srcHeight / rows : 0;
    out.blockWidth = bw;
    out.blockHeight = bh;
    const size_t blocks = static_cast<size_t>(cols) * static_cast<size_t>(rows);

    float sumX[MD_REGION_TABLE_SIZE] = {};
    float sumY[MD_REGION_TABLE_SIZE] = {};
    const MdRoiInfoData* table = mRegionInfo->roiArray;
    for (size_t i = 0; i < blocks; ++i) {
        const float x = mBlockFlowX[i];
        const float y = mBlockFlowY[i];
        // The same test as the motion blocks of the analysis, before their refinement.
        if (std::fabs(x) + std::fabs(y) > a.ofThred) {
            out.motionMap[i / 8] = static_cast<uint8_t>(out.motionMap[i / 8] | (1u << (i % 8)));
            ++out.motionBlocks;
        }
        const int k = mLabelMap[i];
        if (k >= 1 && k < MD_REGION_TABLE_SIZE && table[k].blockCount != 0) {
            sumX[k] += x;
            sumY[k] += y;
        }
    }

    // Entries 1..99 that kept their blocks through the filter, in the report's order (insertion sort, at most 99).
    FoundRegion found[MD_REGION_TABLE_SIZE];
    int n = 0;
    for (int k = 1; k < MD_REGION_TABLE_SIZE; ++k) {
        if (table[k].blockCount == 0) {
            continue;
        }
        const FoundRegion f{k, table[k].blockCount};
        int j = n++;
        while (j > 0 && ComesBefore(f, found[j - 1])) {
            found[j] = found[j - 1];
            --j;
        }
        found[j] = f;
    }
    out.regionCount = n;
    const int written = n < MD_MAX_MOTION_REGIONS ? n : MD_MAX_MOTION_REGIONS;
    out.regionsWritten = written;

    // Flow-grid pixels per frame to source pixels per frame, for the ids' prediction.
    const float toSrcX = a.flowWidth > 0 ? static_cast<float>(a.srcWidth) / static_cast<float>(a.flowWidth) : 0.0f;
    const float toSrcY = a.flowHeight > 0 ? static_cast<float>(a.srcHeight) / static_cast<float>(a.flowHeight) : 0.0f;
    MdRegionBox boxes[MD_MAX_MOTION_REGIONS];
    for (int i = 0; i < written; ++i) {
        const MdRoiInfoData& e = table[found[i].label];
        MdMotionRegion& r = out.regions[i];
        r.left = MultiplySat(e.minCol, bw);
        r.top = MultiplySat(e.minRow, bh);
        r.right = MultiplySat(SaturateInt(static_cast<int64_t>(e.maxCol) + 1), bw);
        r.bottom = MultiplySat(SaturateInt(static_cast<int64_t>(e.maxRow) + 1), bh);
        r.blockCount = e.blockCount;
        const float count = static_cast<float>(e.blockCount);
        r.dx = sumX[found[i].label] / count;
        r.dy = sumY[found[i].label] / count;
        r.speedLevel =
            md_step::SpeedLevelOf(std::sqrt(r.dx * r.dx + r.dy * r.dy), a.l2uThTinyds, a.m2lThTinyds, a.h2mThTinyds);
        r.direction = md_step::DirectionSectorOf(r.dx, r.dy);
        boxes[i] = MdRegionBox{static_cast<float>(r.left),
                               static_cast<float>(r.top),
                               static_cast<float>(r.right),
                               static_cast<float>(r.bottom),
                               r.dx * toSrcX,
                               r.dy * toSrcY};
    }

    // Ids: matched once per analysed frame, against the movers of the previous report.
    if (a.serial != mReportedSerial || a.resets != mReportedResets) {
        if (a.resets != mReportedResets) {
            mRegionTracker.Reset();
        }
        const int64_t gap =
            a.resets != mReportedResets || mReportedSerial == 0 ? 1 : static_cast<int64_t>(a.serial - mReportedSerial);
        uint32_t ids[MD_MAX_MOTION_REGIONS] = {};
        mRegionTracker.Match(boxes, written, gap, ids);
        for (int i = 0; i < MD_MAX_MOTION_REGIONS; ++i) {
            mReportedIds[i] = ids[i];
        }
        mReportedSerial = a.serial;
        mReportedResets = a.resets;
    }
    for (int i = 0; i < written; ++i) {
        out.regions[i].id = mReportedIds[i];
    }
}

}  // namespace ZQ_ALGO

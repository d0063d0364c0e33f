// Flow blocks and motion blocks: the mean flow of every block of the grid, the blocks that move, and the thinning
// that keeps only dense clusters of them.
#include <cmath>
#include <cstddef>
#include <new>

#include "interface/md_numeric.h"
#include "motion/motion_calculator.h"
#include "motion/motion_step_math.h"
#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

using md_step::ClampFlow;

// A motion block survives refinement when its 3 x 3 neighbourhood (itself included) holds this many motion blocks.
constexpr int kMinNeighbourhoodBlocks = 5;

size_t GridBytes(int rows, int cols)
{
    if (rows <= 0 || cols <= 0) {
        return 0;
    }
    return static_cast<size_t>(rows) * static_cast<size_t>(cols);
}

}  // namespace

void MotionCalculator::SumFlowBlock(float& sumX, float& sumY, int col, int row)
{
    const int64_t b = static_cast<int64_t>(mFlowHeight) / IntDivisorOrOne(mBlockRows);
    if (mFlowResult == nullptr) {
        return;  // only reachable outside a Process call
    }
    const int32_t flowType = mFlowResult->flowType;
    if (flowType != MD_FLOW_INTERLEAVED && flowType != MD_FLOW_PLANAR) {
        MD_LOGE("unknown flowtype");
        sumX = 0.0f;
        sumY = 0.0f;
        return;
    }
    const float* flow = mFlowResult->flow;
    const int64_t width = mFlowWidth;
    const int64_t height = mFlowHeight;
    if (flow == nullptr || width < 1 || height < 1) {
        return;  // an empty field has no pixel to add
    }
    const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int64_t i = 0; i < b; ++i) {
        int64_t y = b * row + i;
        y = y < 0 ? 0 : (y > height - 1 ? height - 1 : y);
        for (int64_t j = 0; j < b; ++j) {
            int64_t x = b * col + j;
            x = x < 0 ? 0 : (x > width - 1 ? width - 1 : x);
            const size_t pixel = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            float dx;
            float dy;
            if (flowType == MD_FLOW_INTERLEAVED) {
                dx = flow[2 * pixel];
                dy = flow[2 * pixel + 1];
            } else {
                dx = flow[pixel];
                dy = flow[planeSize + pixel];
            }
            sumX += ClampFlow(dx);
            sumY += ClampFlow(dy);
        }
    }
}

void MotionCalculator::ConvertFlowToBlock(float* blockFlowY, float* blockFlowX)
{
    if (mBlockRows == 0) {
        MD_LOGE("dividsion error!");
        return;
    }
    if (mBlockRows < 0) {
        return;
    }
    const int64_t b = static_cast<int64_t>(mFlowHeight) / mBlockRows;
    const int64_t n = b * b;
    for (int r = 0; r < mBlockRows; ++r) {
        for (int c = 0; c < mBlockCols; ++c) {
            float sumX = 0.0f;
            float sumY = 0.0f;
            SumFlowBlock(sumX, sumY, c, r);
            const size_t idx = static_cast<size_t>(r) * static_cast<size_t>(mBlockCols) + static_cast<size_t>(c);
            // An empty block (n == 0) divides each sum by 1, logging once per component.
            const float count = static_cast<float>(n);
            blockFlowX[idx] = sumX / FloatDivisorOrOne(count);
            blockFlowY[idx] = sumY / FloatDivisorOrOne(count);
        }
    }
}

void MotionCalculator::DetermineBlockIsMotion(unsigned char* motionMap)
{
    ConvertFlowToBlock(mBlockFlowY, mBlockFlowX);
    int count = 0;
    for (int r = 0; r < mBlockRows; ++r) {
        for (int c = 0; c < mBlockCols; ++c) {
            const size_t idx = static_cast<size_t>(r) * static_cast<size_t>(mBlockCols) + static_cast<size_t>(c);
            const bool moving = std::fabs(mBlockFlowX[idx]) + std::fabs(mBlockFlowY[idx]) > ofThred;
            motionMap[idx] = moving ? 1 : 0;
            count += moving ? 1 : 0;
        }
    }
    const float total =
        FloatDivisorOrOne(static_cast<float>(static_cast<int64_t>(mBlockCols) * static_cast<int64_t>(mBlockRows)));
    // Taken before refinement: the share of blocks whose flow exceeds the threshold, as a whole percentage.
    mMotionInfo->motionRatio = std::trunc(static_cast<float>(count) / total * 100.0f);
}

void MotionCalculator::RefineMotionBlock(unsigned char* motionMap, unsigned char* scratch) const
{
    if (motionMap == nullptr || scratch == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const int rows = mBlockRows;
    const int cols = mBlockCols;
    unsigned char* vsum = cols < 1 ? nullptr : new (std::nothrow) unsigned char[static_cast<size_t>(cols)];
    if (vsum == nullptr) {
        MD_LOGE("allocate memory for vsum fail");
        return;
    }
    const size_t bytes = GridBytes(rows, cols);
    if (bytes > 0 && MemsetSec(scratch, bytes, 0, bytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    // The neighbourhood is always one block each way, so the margin can never be less than one.
    const int m = mBorderMargin < 1 ? 1 : mBorderMargin;
    const size_t stride = static_cast<size_t>(cols);
    // In 64 bits: the caller's grid may be any int, and rows - m must neither wrap nor let a negative grid walk.
    const int64_t lastRow = static_cast<int64_t>(rows) - m;
    const int64_t lastCol = static_cast<int64_t>(cols) - m;
    for (int64_t r = m; r < lastRow; ++r) {
        const unsigned char* above = motionMap + static_cast<size_t>(r - 1) * stride;
        const unsigned char* here = motionMap + static_cast<size_t>(r) * stride;
        const unsigned char* below = motionMap + static_cast<size_t>(r + 1) * stride;
        for (int j = 0; j < cols; ++j) {
            vsum[j] = static_cast<unsigned char>(above[j] + here[j] + below[j]);
        }
        for (int64_t c = m; c < lastCol; ++c) {
            if (vsum[c - 1] + vsum[c] + vsum[c + 1] >= kMinNeighbourhoodBlocks && here[c] == 1) {
                scratch[static_cast<size_t>(r) * stride + static_cast<size_t>(c)] = 1;
            }
        }
    }
    if (bytes > 0) {
        if (MemcpySec(motionMap, bytes, scratch, bytes) != EOK) {
            MD_LOGE("memsetSec return error");
        }
        if (MemsetSec(scratch, bytes, 0, bytes) != EOK) {
            MD_LOGE("memsetSec return error");
        }
    }
    delete[] vsum;
}

}  // namespace ZQ_ALGO

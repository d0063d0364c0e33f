#include "run/work_size.h"

#include <algorithm>
#include <cmath>

#include "common/library_limits.h"

namespace quorvel_tool {
namespace {

// The pipeline's own limits on a working size (ValidatePipelineConfig): width a multiple of 16, height of 8, both
// at least 64, the flow field (a quarter each way) within the flow estimator's buffers.
constexpr int kMinWork = 64;
constexpr int kWidthStep = 16;
constexpr int kHeightStep = 8;
// A shape counts as kept within this relative difference of width / height (the rounding to 16 and 8 pixels).
constexpr double kAspectTolerance = 0.02;

bool FlowFits(int w, int h)
{
    const int fw = w / 4;
    const int fh = h / 4;
    return h <= kMaxLibHeight && fw <= kMaxFlowWidth && fw * fh <= kMaxFlowPixels;
}

// The largest working size inside a `boxW` x `boxH` frame with the shape `aspect` (width / height), or 0 x 0.
void LargestInside(int boxW, int boxH, double aspect, int* bestW, int* bestH)
{
    *bestW = 0;
    *bestH = 0;
    for (int w = boxW / kWidthStep * kWidthStep; w >= kMinWork; w -= kWidthStep) {
        // The height nearest the shape, or the frame's own when that is a little short of it.
        const int heights[2] = {static_cast<int>(std::lround(w / aspect / kHeightStep)) * kHeightStep,
                                boxH / kHeightStep * kHeightStep};
        for (int h : heights) {
            if (h < kMinWork || h > boxH || !FlowFits(w, h)) {
                continue;
            }
            if (std::fabs(static_cast<double>(w) / h - aspect) > kAspectTolerance * aspect) {
                continue;
            }
            if (static_cast<long>(w) * h > static_cast<long>(*bestW) * *bestH) {
                *bestW = w;
                *bestH = h;
            }
        }
    }
}

}  // namespace

int HalvingsToFit(int w, int h, int workW, int workH)
{
    int k = 0;
    while (w >= 2 * workW && h >= 2 * workH) {
        HalvedSize(w, h, &w, &h);
        ++k;
    }
    return k;
}

void HalvedSize(int w, int h, int* hw, int* hh)
{
    *hw = w / 32 * 32 / 2;
    *hh = h / 2;
}

void SquareGrid(int flowW, int flowH, int* cols, int* rows)
{
    const int block =
        std::max({1, (flowW + kMaxBlockCols - 1) / kMaxBlockCols, (flowH + kMaxBlockRows - 1) / kMaxBlockRows});
    *cols = std::max(1, flowW / block);
    *rows = std::max(1, flowH / block);
}

bool ChooseWorkSize(int frameW, int frameH, WorkSizeChoice* choice, std::string* error)
{
    if (frameW < kMinWork || frameH < kMinWork) {
        *error = "the frames are " + std::to_string(frameW) + "x" + std::to_string(frameH) +
                 ", smaller than the smallest working size (64x64)";
        return false;
    }
    const double aspect = static_cast<double>(frameW) / frameH;
    WorkSizeChoice best;
    int w = frameW;
    int h = frameH;
    // Each halving is tried; of equal sizes the one with more halvings wins, since it keeps more of the picture.
    for (int k = 0; w >= kMinWork && h >= kMinWork; ++k) {
        int cw = 0;
        int ch = 0;
        LargestInside(std::min(w, 4 * kMaxFlowWidth), std::min(h, kMaxLibHeight), aspect, &cw, &ch);
        if (cw > 0 && static_cast<long>(cw) * ch >= static_cast<long>(best.width) * best.height &&
            HalvingsToFit(frameW, frameH, cw, ch) == k) {
            best.width = cw;
            best.height = ch;
            best.halvings = k;
        }
        HalvedSize(w, h, &w, &h);
    }
    // The next halving's best, offered when the chosen crop loses much of the picture.
    if (best.width > 0 && static_cast<double>(best.width) * (1 << best.halvings) < 0.75 * frameW) {
        int hw = frameW;
        int hh = frameH;
        for (int k = 0; k <= best.halvings; ++k) {
            HalvedSize(hw, hh, &hw, &hh);
        }
        int cw = 0;
        int ch = 0;
        LargestInside(std::min(hw, 4 * kMaxFlowWidth), std::min(hh, kMaxLibHeight), aspect, &cw, &ch);
        if (cw > 0 && HalvingsToFit(frameW, frameH, cw, ch) == best.halvings + 1) {
            best.widerWidth = cw;
            best.widerHeight = ch;
        }
    }
    if (best.width == 0) {
        *error = "no working size the library takes keeps the shape of the " + std::to_string(frameW) + "x" +
                 std::to_string(frameH) + " frames; give --work-size and --fit";
        return false;
    }
    SquareGrid(best.width / 4, best.height / 4, &best.gridCols, &best.gridRows);
    *choice = best;
    return true;
}

std::string DescribeChoice(int frameW, int frameH, const WorkSizeChoice& c)
{
    int w = frameW;
    int h = frameH;
    for (int k = 0; k < c.halvings; ++k) {
        HalvedSize(w, h, &w, &h);
    }
    const std::string frames = "the " + std::to_string(frameW) + "x" + std::to_string(frameH) + " frames";
    const bool cropped = w != c.width || h != c.height;
    std::string t;
    if (c.halvings == 0) {
        t = cropped ? "a centre crop of " + frames : frames + " as they are";
    } else {
        t = frames + (c.halvings == 1 ? " halved once" : " halved " + std::to_string(c.halvings) + " times") +
            " by the library's downsampler to " + std::to_string(w) + "x" + std::to_string(h) +
            (cropped ? ", then centre-cropped" : "");
    }
    t += "; grid " + std::to_string(c.gridCols) + "x" + std::to_string(c.gridRows) + " of square blocks of " +
         std::to_string(c.width / 4 / c.gridCols) + " flow pixels";
    if (c.widerWidth > 0) {
        t += "; --work-size=" + std::to_string(c.widerWidth) + "x" + std::to_string(c.widerHeight) +
             " --fit=downsample keeps more of the picture";
    }
    return t;
}

}  // namespace quorvel_tool

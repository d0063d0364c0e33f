#include "optical_flow/gaussian_convolution.h"

#include <cstddef>

#include "optical_flow/flow_rows.h"

namespace ZQ_ALGO {

namespace {

// The vertical row holds its three sums as three planes, each with five pixels of margin on both sides, so that a
// horizontal tap outside the frame reads the repeated edge pixel and a vector of neighbouring pixels is one load.
constexpr int kVertChannels = 3;
constexpr int kPlaneFloats = kExpansionRadius + kMaxExpansionWidth + kExpansionRadius;
constexpr int kRowFloats = kVertChannels * kPlaneFloats;
static_assert(kRowFloats == 606, "vertical row: 5 margin pixels on each side of 192, three sums");

// Vertical pass of row y: plane 0 the vertical Gaussian sum, plane 1 the first moment, plane 2 the second moment,
// the top and bottom rows repeated beyond the frame.
void VertialConv(unsigned size, int y, const unsigned char* src, float* v0, float* v1, float* v2)
{
    const int width = static_cast<int>(size & 0xFFFFu);
    const int height = static_cast<int>(size >> 16);
    const unsigned char* rows[kExpansionTaps];
    for (int k = -kExpansionRadius; k <= kExpansionRadius; ++k) {
        int r = y + k;
        r = r < 0 ? 0 : (r > height - 1 ? height - 1 : r);
        rows[kExpansionRadius + k] = src + static_cast<ptrdiff_t>(r) * width;
    }
    ActiveFlowRows().expandVertical(rows, width, v0, v1, v2);
}

}  // namespace

void GaussianConvolution(unsigned size, int y, const unsigned char* src, float* dst)
{
    const int width = static_cast<int>(size & 0xFFFFu);
    const int height = static_cast<int>(size >> 16);
    if (width <= 0 || width > kMaxExpansionWidth || y < 0 || y >= height) {
        return;
    }
    float row[kRowFloats];
    float* planes[kVertChannels] = {row + kExpansionRadius, row + kPlaneFloats + kExpansionRadius,
                                    row + 2 * kPlaneFloats + kExpansionRadius};
    VertialConv(size, y, src, planes[0], planes[1], planes[2]);
    for (float* p : planes) {
        for (int m = 1; m <= kExpansionRadius; ++m) {
            p[-m] = p[0];
            p[width - 1 + m] = p[width - 1];
        }
    }
    ActiveFlowRows().expandHorizontal(planes[0], planes[1], planes[2], width,
                                      dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * width * y);
}

}  // namespace ZQ_ALGO

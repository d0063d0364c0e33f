// Per-pixel quadratic polynomial expansion of an 8-bit frame (the first step of the dense flow).
#ifndef QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H
#define QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H

#include <cstdint>

#include "optical_flow/expansion_tables.h"

namespace ZQ_ALGO {

// The expansion keeps one row of vertical sums on the stack, which bounds the frame width.
constexpr int kMaxExpansionWidth = 192;

// Frame size as one word: width in the low 16 bits, height in the high 16 bits.
constexpr unsigned PackFrameSize(int height, int width)
{
    return (static_cast<unsigned>(height) << 16) | (static_cast<unsigned>(width) & 0xFFFFu);
}

// Expands row y of `src` (width bytes per row) into dst + 5 * width * y. Rows are independent. A frame wider than
// kMaxExpansionWidth, an empty frame or a row outside it is left alone, since the stack row cannot hold it.
void GaussianConvolution(unsigned size, int y, const unsigned char* src, float* dst);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H

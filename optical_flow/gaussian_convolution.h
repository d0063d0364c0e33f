// Per-pixel quadratic polynomial expansion of an 8-bit frame (the first step of the dense flow).
#ifndef QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H
#define QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H

#include <cstdint>

namespace ZQ_ALGO {

// Floats per pixel of an expanded frame, in this order.
enum ExpansionChannel : int {
    EXP_Y = 0,   // linear coefficient in y (downwards)
    EXP_X = 1,   // linear coefficient in x (to the right)
    EXP_YY = 2,  // coefficient of y^2
    EXP_XX = 3,  // coefficient of x^2
    EXP_XY = 4,  // coefficient of x*y
    EXP_CHANNELS = 5,
};

// The expansion keeps one row of vertical sums on the stack, which bounds the frame width.
constexpr int kMaxExpansionWidth = 192;
// Half width of the Gaussian window (11 taps).
constexpr int kExpansionRadius = 5;

// Frame size as one word: width in the low 16 bits, height in the high 16 bits.
constexpr unsigned PackFrameSize(int height, int width)
{
    return (static_cast<unsigned>(height) << 16) | (static_cast<unsigned>(width) & 0xFFFFu);
}

// Expands row y of `src` (width bytes per row) into dst + 5 * width * y. Rows are independent. A frame wider than
// kMaxExpansionWidth, an empty frame or a row outside it is left alone, since the stack row cannot hold it.
void GaussianConvolution(unsigned size, int y, const unsigned char* src, float* dst);

// The single-precision tables the expansion is built from, shared with the tests.
extern const float kGauss[kExpansionRadius + 1];
extern const float kGaussX[kExpansionRadius + 1];
extern const float kGaussXX[kExpansionRadius + 1];
// Horizontal constants with the inverse Gram matrix folded in: c0 = ig11 g, c1 = ig11 xg, a = ig03 g, b = ig33 g,
// c3 = ig33 xxg, c4 = ig55 xg (index 0 of the odd tables unused).
extern const float kExpandC0[kExpansionRadius + 1];
extern const float kExpandC1[kExpansionRadius + 1];
extern const float kExpandA[kExpansionRadius + 1];
extern const float kExpandB[kExpansionRadius + 1];
extern const float kExpandC3[kExpansionRadius + 1];
extern const float kExpandC4[kExpansionRadius + 1];

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_GAUSSIAN_CONVOLUTION_H

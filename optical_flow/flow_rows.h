// Row kernels of the dense flow. Each `...Row_C` is the plain reference of its formula; the instruction-set twins
// (`..._SSE2`, `..._NEON`) live in their own files and compute the same single-precision operations in the same
// order for every pixel, lanes holding independent pixels, so their results are bit-identical to the reference.
// The callers pick their kernels through ActiveFlowRows(), the one place where the choice is made.
#ifndef QUORVEL_OPTICAL_FLOW_FLOW_ROWS_H
#define QUORVEL_OPTICAL_FLOW_FLOW_ROWS_H

#include <cstddef>
#include <cstdint>

namespace ZQ_ALGO {

// Frame rows feeding one vertical pass: rows[5] is the centre row, rows[5 + k] the row k below it and rows[5 - k]
// the row k above it, each already clamped into the frame.
constexpr int kExpansionTaps = 11;

// Vertical pass of one row into three planes of `width` floats:
//   v0 = g(0) c + sum_k g(k) S_k,  v1 = 0 + sum_k xg(k) D_k,  v2 = 0 + sum_k xxg(k) S_k  (k = 1 .. 5 in order)
// with S_k = below_k + above_k and D_k = below_k - above_k formed in integers.
void ExpandVerticalRow_C(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);

// Horizontal pass: the five coefficients of each of `width` pixels into dst (five floats per pixel). The planes
// v0, v1, v2 point at pixel 0 and must be readable five floats before it and five after the last pixel.
void ExpandHorizontalRow_C(const float* v0, const float* v1, const float* v2, int width, float* dst);

// sums[i] = sums[i] + (enter[i] - leave[i]) for i < count: one step of the vertical running box sum.
void BoxSlideRow_C(float* sums, const float* enter, const float* leave, int count);

void ExpandVerticalRow_SSE2(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
void ExpandHorizontalRow_SSE2(const float* v0, const float* v1, const float* v2, int width, float* dst);
void BoxSlideRow_SSE2(float* sums, const float* enter, const float* leave, int count);
void ExpandVerticalRow_NEON(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
void ExpandHorizontalRow_NEON(const float* v0, const float* v1, const float* v2, int width, float* dst);
void BoxSlideRow_NEON(float* sums, const float* enter, const float* leave, int count);

struct FlowRows {
    void (*expandVertical)(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
    void (*expandHorizontal)(const float* v0, const float* v1, const float* v2, int width, float* dst);
    void (*boxSlide)(float* sums, const float* enter, const float* leave, int count);
};

// The reference kernels.
const FlowRows& ReferenceFlowRows();
// The kernels used on this machine: the SSE2 set on x86-64, the NEON set on aarch64, the reference elsewhere.
const FlowRows& ActiveFlowRows();

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_FLOW_ROWS_H

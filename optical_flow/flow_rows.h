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
// Floats per record of the flow equations: G11, G12, G22, h1, h2.
constexpr int kFlowTerms = 5;

// Vertical pass of one row into three planes of `width` floats:
//   v0 = g(0) c + sum_k g(k) S_k,  v1 = 0 + sum_k xg(k) D_k,  v2 = 0 + sum_k xxg(k) S_k  (k = 1 .. 5 in order)
// with S_k = below_k + above_k and D_k = below_k - above_k formed in integers.
void ExpandVerticalRow_C(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);

// Horizontal pass: the five coefficients of each of `width` pixels into dst (five floats per pixel). The planes
// v0, v1, v2 point at pixel 0 and must be readable five floats before it and five after the last pixel.
void ExpandHorizontalRow_C(const float* v0, const float* v1, const float* v2, int width, float* dst);

// sums[i] = (sums[i] + enter[i]) - leave[i] for i < count: one step of the vertical running box sum.
void BoxSlideRow_C(float* sums, const float* enter, const float* leave, int count);

// The terms of the flow equations of `count` pixels inside the frame (off the border band, not in the last row or
// column), from the two expansions (five floats per pixel each) into out (five floats per pixel):
//   A11 = (p2 + c2) 0.5, A22 = (p3 + c3) 0.5, A12 = (p4 + c4) 0.25, by = (p0 - c0) 0.5, bx = (p1 - c1) 0.5;
//   out = (A11 A11 + A12 A12, (A11 + A22) A12, A22 A22 + A12 A12, A11 by + A12 bx, A12 by + A22 bx).
void FlowTermsRow_C(const float* prev, const float* curr, int count, float* out);

// The horizontal 5-wide running sum of one row of vertical box sums (five floats per record; three records of
// margin on each side already repeat the edge records) and the solution of each pixel's 2 x 2 system into flow
// ((dx, dy) per pixel): T = 4 S(0) + S(1), then per x: T = T + (S(x + 2) - S(x - 3)); det = G11 G22 - G12 G12,
// taken as 0 below 0; inv = 1 / (det + regularizer); dx = inv (G11 h2 - G12 h1), dy = inv (G22 h1 - G12 h2).
void FlowSolveRow_C(const float* sums, int width, float regularizer, float* flow);
// FlowSolveRow_C from pixel x0 on, with the running sum `start` it holds before x0; the twins finish their rows
// with it.
void FlowSolveTail(const float* sums, int x0, int width, float regularizer, const float start[kFlowTerms], float* flow);

void ExpandVerticalRow_SSE2(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
void ExpandHorizontalRow_SSE2(const float* v0, const float* v1, const float* v2, int width, float* dst);
void BoxSlideRow_SSE2(float* sums, const float* enter, const float* leave, int count);
void FlowTermsRow_SSE2(const float* prev, const float* curr, int count, float* out);
void FlowSolveRow_SSE2(const float* sums, int width, float regularizer, float* flow);
void ExpandVerticalRow_NEON(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
void ExpandHorizontalRow_NEON(const float* v0, const float* v1, const float* v2, int width, float* dst);
void BoxSlideRow_NEON(float* sums, const float* enter, const float* leave, int count);
void FlowTermsRow_NEON(const float* prev, const float* curr, int count, float* out);
void FlowSolveRow_NEON(const float* sums, int width, float regularizer, float* flow);

struct FlowRows {
    void (*expandVertical)(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2);
    void (*expandHorizontal)(const float* v0, const float* v1, const float* v2, int width, float* dst);
    void (*boxSlide)(float* sums, const float* enter, const float* leave, int count);
    void (*flowTerms)(const float* prev, const float* curr, int count, float* out);
    void (*flowSolve)(const float* sums, int width, float regularizer, float* flow);
};

// The reference kernels.
const FlowRows& ReferenceFlowRows();
// The instruction-set twins of this machine: the SSE2 set on x86-64, the NEON set on aarch64, the reference
// elsewhere.
const FlowRows& TwinFlowRows();
// The kernels the flow uses: the twins, or the reference in a build with QUORVEL_REFERENCE_KERNELS, or the set a test
// has put in place with OverrideFlowRows.
const FlowRows& ActiveFlowRows();
// Test hook, so that a test can run whole operations on the reference and on the twins and compare them: until it
// is called again with null, ActiveFlowRows() hands out *rows. The library itself never calls it, and the shared
// library does not export it.
void OverrideFlowRows(const FlowRows* rows);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_FLOW_ROWS_H

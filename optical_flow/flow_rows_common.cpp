/*
 * Computes the dense flow's row arithmetic in scalar code and selects the kernel set that callers
 * receive. Eleven pixel rows become three vertically filtered planes, the planes become five
 * polynomial coefficients per pixel, two such expansions become five equation terms, and box sums
 * of those terms are solved into a displacement. The kernels keep no state; the override pointer
 * is the one shared mutable value. The NEON twins hand leftover pixels to these functions, so a
 * change of operation order here must be made there too.
 */
#include "optical_flow/flow_rows.h"

#include <atomic>

#include "optical_flow/expansion_tables.h"

namespace ZQ_ALGO {

void ExpandVerticalRow_C(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2)
{
    const uint8_t* centre = rows[kExpansionRadius];
    for (int x = 0; x < width; ++x) {
        v0[x] = kGauss[0] * static_cast<float>(centre[x]);
        v1[x] = 0.0f;
        v2[x] = 0.0f;
    }
    for (int k = 1; k <= kExpansionRadius; ++k) {
        const uint8_t* below = rows[kExpansionRadius + k];
        const uint8_t* above = rows[kExpansionRadius - k];
        for (int x = 0; x < width; ++x) {
            // Integer sums (0 to 510) and differences (-255 to 255) convert to float exactly, so
            // rounding starts only at the multiplication.
            const int sum = below[x] + above[x];
            const int diff = below[x] - above[x];
            v0[x] += kGauss[k] * static_cast<float>(sum);
            v1[x] += kGaussX[k] * static_cast<float>(diff);
            v2[x] += kGaussXX[k] * static_cast<float>(sum);
        }
    }
}

void ExpandHorizontalRow_C(const float* v0, const float* v1, const float* v2, int width, float* dst)
{
    for (int x = 0; x < width; ++x) {
        float ch0 = kExpandC0[0] * v1[x];
        float ch1 = 0.0f;
        // The share e enters both quadratic channels and cancels plain brightness. For flat rows
        // of value 10, v0 is 10 and v2 about 12.1; e then reaches about -4.13 and quadY and quadX
        // about 4.13, leaving both channels near 0.
        float e = kExpandA[0] * v0[x];
        float quadY = kExpandB[0] * v2[x];
        float quadX = 0.0f;
        float ch4 = 0.0f;
        for (int k = 1; k <= kExpansionRadius; ++k) {
            ch0 += kExpandC0[k] * (v1[x + k] + v1[x - k]);
            ch1 += kExpandC1[k] * (v0[x + k] - v0[x - k]);
            e += kExpandA[k] * (v0[x + k] + v0[x - k]);
            quadY += kExpandB[k] * (v2[x + k] + v2[x - k]);
            quadX += kExpandC3[k] * (v0[x + k] + v0[x - k]);
            ch4 += kExpandC4[k] * (v1[x + k] - v1[x - k]);
        }
        float* out = dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x;
        out[EXP_Y] = ch0;
        out[EXP_X] = ch1;
        out[EXP_YY] = e + quadY;
        out[EXP_XX] = e + quadX;
        out[EXP_XY] = ch4;
    }
}

void BoxSlideRow_C(float* sums, const float* enter, const float* leave, int count)
{
    for (int i = 0; i < count; ++i) {
        sums[i] = (sums[i] + enter[i]) - leave[i];
    }
}

void FlowTermsRow_C(const float* prev, const float* curr, int count, float* out)
{
    for (int x = 0; x < count; ++x) {
        const float* r0 = prev + static_cast<ptrdiff_t>(EXP_CHANNELS) * x;
        const float* r1 = curr + static_cast<ptrdiff_t>(EXP_CHANNELS) * x;
        const float a11 = (r0[EXP_YY] + r1[EXP_YY]) * 0.5f;
        const float a22 = (r0[EXP_XX] + r1[EXP_XX]) * 0.5f;
        // One half averages the two expansions, the other splits the x*y coefficient over the two
        // equal off-diagonal entries of the symmetric matrix. Coefficients 2 and 2 give an a12 of
        // 1.
        const float a12 = (r0[EXP_XY] + r1[EXP_XY]) * 0.25f;
        const float by = (r0[EXP_Y] - r1[EXP_Y]) * 0.5f;
        const float bx = (r0[EXP_X] - r1[EXP_X]) * 0.5f;
        float* m = out + static_cast<ptrdiff_t>(kFlowTerms) * x;
        m[0] = a11 * a11 + a12 * a12;
        m[1] = (a11 + a22) * a12;
        m[2] = a22 * a22 + a12 * a12;
        m[3] = a11 * by + a12 * bx;
        m[4] = a12 * by + a22 * bx;
    }
}

void FlowSolveTail(const float* sums, int x0, int width, float regularizer, const float start[kFlowTerms], float* flow)
{
    float box[kFlowTerms];
    for (int c = 0; c < kFlowTerms; ++c) {
        box[c] = start[c];
    }
    for (int x = x0; x < width; ++x) {
        // On entry box holds the window centred on x0 - 1; each step moves it one record to the
        // right.
        const float* in = sums + kFlowTerms * (x + 2);
        const float* out = sums + kFlowTerms * (x - 3);
        for (int c = 0; c < kFlowTerms; ++c) {
            box[c] += in[c] - out[c];
        }
        const float g11 = box[0];
        const float g12 = box[1];
        const float g22 = box[2];
        const float h1 = box[3];
        const float h2 = box[4];
        // A sum of squared symmetric matrices has a determinant of at least 0; along a straight edge it is 0
        // and single precision can land below, down to -regularizer, which would divide by zero.
        float det = g11 * g22 - g12 * g12;
        if (det < 0.0f) {
            det = 0.0f;
        }
        const float inv = 1.0f / (det + regularizer);
        // Cramer's rule with y as the first unknown, stored as dx, then dy. With g11 = 2, g12 = 0,
        // g22 = 4, h1 = 2, h2 = 8 and a negligible regularizer, det is 8, dx 2 and dy 1.
        flow[2 * x] = inv * (g11 * h2 - g12 * h1);
        flow[2 * x + 1] = inv * (g22 * h1 - g12 * h2);
    }
}

void FlowSolveRow_C(const float* sums, int width, float regularizer, float* flow)
{
    float box[kFlowTerms];
    for (int c = 0; c < kFlowTerms; ++c) {
        // This is the window centred on -1: records -3 to 0 are equal, hence the factor 4. The
        // step at x = 0 turns it into 3 S(0) + S(1) + S(2).
        box[c] = 4.0f * sums[c] + sums[kFlowTerms + c];
    }
    FlowSolveTail(sums, 0, width, regularizer, box, flow);
}

const FlowRows& ReferenceFlowRows()
{
    static const FlowRows rows = {&ExpandVerticalRow_C, &ExpandHorizontalRow_C, &BoxSlideRow_C, &FlowTermsRow_C,
                                  &FlowSolveRow_C};
    return rows;
}

// The build compiles the _sse2 files only for x86-64 and the _neon files only for aarch64, where those instruction
// sets are always present.
const FlowRows& TwinFlowRows()
{
#if defined(__x86_64__)
    static const FlowRows rows = {&ExpandVerticalRow_SSE2, &ExpandHorizontalRow_SSE2, &BoxSlideRow_SSE2,
                                  &FlowTermsRow_SSE2, &FlowSolveRow_SSE2};
    return rows;
#elif defined(__aarch64__)
    static const FlowRows rows = {&ExpandVerticalRow_NEON, &ExpandHorizontalRow_NEON, &BoxSlideRow_NEON,
                                  &FlowTermsRow_NEON, &FlowSolveRow_NEON};
    return rows;
#else
    return ReferenceFlowRows();
#endif
}

namespace {

// Written only by tests through OverrideFlowRows; an atomic, so that a test may switch while another thread of it
// runs an operation on another environment.
std::atomic<const FlowRows*> g_overrideRows{nullptr};

}  // namespace

// Only the address is kept, so *rows must stay alive while it is the override.
void OverrideFlowRows(const FlowRows* rows) { g_overrideRows.store(rows, std::memory_order_relaxed); }

// The one place where the kernels are chosen.
const FlowRows& ActiveFlowRows()
{
    // One load serves both the null test and the dereference, so a concurrent reset to null cannot
    // fall between them. An override also wins in a reference build.
    const FlowRows* forced = g_overrideRows.load(std::memory_order_relaxed);
    if (forced != nullptr) {
        return *forced;
    }
#if defined(QUORVEL_REFERENCE_KERNELS)
    return ReferenceFlowRows();
#else
    return TwinFlowRows();
#endif
}

}  // namespace ZQ_ALGO

#include "optical_flow/flow_rows.h"

#include "optical_flow/gaussian_convolution.h"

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
        sums[i] += enter[i] - leave[i];
    }
}

const FlowRows& ReferenceFlowRows()
{
    static const FlowRows rows = {&ExpandVerticalRow_C, &ExpandHorizontalRow_C, &BoxSlideRow_C};
    return rows;
}

// The one place where the kernels are chosen. The build compiles the _sse2 files only for x86-64 and the _neon
// files only for aarch64, where those instruction sets are always present.
const FlowRows& ActiveFlowRows()
{
#if defined(__x86_64__)
    static const FlowRows rows = {&ExpandVerticalRow_SSE2, &ExpandHorizontalRow_SSE2, &BoxSlideRow_SSE2};
    return rows;
#elif defined(__aarch64__)
    static const FlowRows rows = {&ExpandVerticalRow_NEON, &ExpandHorizontalRow_NEON, &BoxSlideRow_NEON};
    return rows;
#else
    return ReferenceFlowRows();
#endif
}

}  // namespace ZQ_ALGO

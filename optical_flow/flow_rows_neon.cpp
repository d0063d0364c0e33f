// NEON twins of the flow row kernels: four pixels per vector, each lane going through the reference's operations
// in the reference's order (separate multiplies and adds, never fused); the remainder goes to the reference.
#include <arm_neon.h>

#include "optical_flow/flow_rows.h"
#include "optical_flow/gaussian_convolution.h"

namespace ZQ_ALGO {

void ExpandVerticalRow_NEON(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2)
{
    const uint8_t* centre = rows[kExpansionRadius];
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t c = vmovl_u8(vld1_u8(centre + x));
        float32x4_t s0lo = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(c))), kGauss[0]);
        float32x4_t s0hi = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(c))), kGauss[0]);
        float32x4_t s1lo = vdupq_n_f32(0.0f);
        float32x4_t s1hi = vdupq_n_f32(0.0f);
        float32x4_t s2lo = vdupq_n_f32(0.0f);
        float32x4_t s2hi = vdupq_n_f32(0.0f);
        for (int k = 1; k <= kExpansionRadius; ++k) {
            const uint8x8_t below = vld1_u8(rows[kExpansionRadius + k] + x);
            const uint8x8_t above = vld1_u8(rows[kExpansionRadius - k] + x);
            const uint16x8_t sum = vaddl_u8(below, above);
            const int16x8_t diff = vreinterpretq_s16_u16(vsubl_u8(below, above));
            const float32x4_t sumLo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(sum)));
            const float32x4_t sumHi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(sum)));
            const float32x4_t diffLo = vcvtq_f32_s32(vmovl_s16(vget_low_s16(diff)));
            const float32x4_t diffHi = vcvtq_f32_s32(vmovl_s16(vget_high_s16(diff)));
            s0lo = vaddq_f32(s0lo, vmulq_n_f32(sumLo, kGauss[k]));
            s0hi = vaddq_f32(s0hi, vmulq_n_f32(sumHi, kGauss[k]));
            s1lo = vaddq_f32(s1lo, vmulq_n_f32(diffLo, kGaussX[k]));
            s1hi = vaddq_f32(s1hi, vmulq_n_f32(diffHi, kGaussX[k]));
            s2lo = vaddq_f32(s2lo, vmulq_n_f32(sumLo, kGaussXX[k]));
            s2hi = vaddq_f32(s2hi, vmulq_n_f32(sumHi, kGaussXX[k]));
        }
        vst1q_f32(v0 + x, s0lo);
        vst1q_f32(v0 + x + 4, s0hi);
        vst1q_f32(v1 + x, s1lo);
        vst1q_f32(v1 + x + 4, s1hi);
        vst1q_f32(v2 + x, s2lo);
        vst1q_f32(v2 + x + 4, s2hi);
    }
    if (x < width) {
        const uint8_t* rest[kExpansionTaps];
        for (int t = 0; t < kExpansionTaps; ++t) {
            rest[t] = rows[t] + x;
        }
        ExpandVerticalRow_C(rest, width - x, v0 + x, v1 + x, v2 + x);
    }
}

void ExpandHorizontalRow_NEON(const float* v0, const float* v1, const float* v2, int width, float* dst)
{
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        float32x4_t ch0 = vmulq_n_f32(vld1q_f32(v1 + x), kExpandC0[0]);
        float32x4_t ch1 = vdupq_n_f32(0.0f);
        float32x4_t e = vmulq_n_f32(vld1q_f32(v0 + x), kExpandA[0]);
        float32x4_t quadY = vmulq_n_f32(vld1q_f32(v2 + x), kExpandB[0]);
        float32x4_t quadX = vdupq_n_f32(0.0f);
        float32x4_t ch4 = vdupq_n_f32(0.0f);
        for (int k = 1; k <= kExpansionRadius; ++k) {
            const float32x4_t r0 = vld1q_f32(v0 + x + k);
            const float32x4_t l0 = vld1q_f32(v0 + x - k);
            const float32x4_t r1 = vld1q_f32(v1 + x + k);
            const float32x4_t l1 = vld1q_f32(v1 + x - k);
            const float32x4_t r2 = vld1q_f32(v2 + x + k);
            const float32x4_t l2 = vld1q_f32(v2 + x - k);
            const float32x4_t even0 = vaddq_f32(r0, l0);
            ch0 = vaddq_f32(ch0, vmulq_n_f32(vaddq_f32(r1, l1), kExpandC0[k]));
            ch1 = vaddq_f32(ch1, vmulq_n_f32(vsubq_f32(r0, l0), kExpandC1[k]));
            e = vaddq_f32(e, vmulq_n_f32(even0, kExpandA[k]));
            quadY = vaddq_f32(quadY, vmulq_n_f32(vaddq_f32(r2, l2), kExpandB[k]));
            quadX = vaddq_f32(quadX, vmulq_n_f32(even0, kExpandC3[k]));
            ch4 = vaddq_f32(ch4, vmulq_n_f32(vsubq_f32(r1, l1), kExpandC4[k]));
        }
        float32x4_t c0 = ch0;
        float32x4_t c1 = ch1;
        float32x4_t c2 = vaddq_f32(e, quadY);
        float32x4_t c3 = vaddq_f32(e, quadX);
        // Five channels per pixel, pixel after pixel.
        alignas(16) float planes[EXP_CHANNELS][4];
        vst1q_f32(planes[0], c0);
        vst1q_f32(planes[1], c1);
        vst1q_f32(planes[2], c2);
        vst1q_f32(planes[3], c3);
        vst1q_f32(planes[4], ch4);
        float* out = dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x;
        for (int i = 0; i < 4; ++i) {
            for (int ch = 0; ch < EXP_CHANNELS; ++ch) {
                out[EXP_CHANNELS * i + ch] = planes[ch][i];
            }
        }
    }
    if (x < width) {
        ExpandHorizontalRow_C(v0 + x, v1 + x, v2 + x, width - x, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x);
    }
}

void BoxSlideRow_NEON(float* sums, const float* enter, const float* leave, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const float32x4_t step = vsubq_f32(vld1q_f32(enter + i), vld1q_f32(leave + i));
        vst1q_f32(sums + i, vaddq_f32(vld1q_f32(sums + i), step));
    }
    if (i < count) {
        BoxSlideRow_C(sums + i, enter + i, leave + i, count - i);
    }
}

}  // namespace ZQ_ALGO

// NEON twins of the flow row kernels: four pixels per vector, each lane going through the reference's operations
// in the reference's order (separate multiplies and adds, never fused); the remainder goes to the reference.
#include <arm_neon.h>

#include "optical_flow/expansion_tables.h"
#include "optical_flow/flow_rows.h"

namespace ZQ_ALGO {

void ExpandVerticalRow_NEON(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2)
{
    const uint8_t* centre = rows[kExpansionRadius];
    int x = 0;
    // Eight pixels a step, as one 8-byte load widens into two vectors of four floats. The bound x
    // + 8 <= width keeps the loads and stores inside the row.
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
            // The widening add keeps the sum exact: 255 + 255 is 510, too large for eight bits.
            const uint16x8_t sum = vaddl_u8(below, above);
            // The unsigned difference wraps modulo 65536, and reading its bits as signed restores
            // the true value: 3 - 5 gives 65534, which becomes -2. The widening below must
            // therefore be the signed one.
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
        // The reference counts pixels from 0, so all eleven row pointers move by x along with the
        // planes. A width of 21 leaves 5 pixels here; a width below 8 is handled here entirely.
        for (int t = 0; t < kExpansionTaps; ++t) {
            rest[t] = rows[t] + x;
        }
        ExpandVerticalRow_C(rest, width - x, v0 + x, v1 + x, v2 + x);
    }
}

namespace {

// Rows of a 4 x 4 block of floats become its columns.
inline void Transpose4(float32x4_t& a, float32x4_t& b, float32x4_t& c, float32x4_t& d)
{
    // ab becomes (a0 b0 a2 b2) and (a1 b1 a3 b3), and cd likewise. Joining low halves then gives
    // a0 b0 c0 d0 and a1 b1 c1 d1; the high halves give elements 2 and 3.
    const float32x4x2_t ab = vtrnq_f32(a, b);
    const float32x4x2_t cd = vtrnq_f32(c, d);
    a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
    b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
    c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
    d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

// Four records of five floats: one vector per channel.
inline void LoadRecords(const float* r, float32x4_t& c0, float32x4_t& c1, float32x4_t& c2, float32x4_t& c3,
                        float32x4_t& c4)
{
    // Each load takes the first four floats of one record, so after the transpose c0 holds r[0],
    // r[5], r[10], r[15].
    c0 = vld1q_f32(r);
    c1 = vld1q_f32(r + 5);
    c2 = vld1q_f32(r + 10);
    c3 = vld1q_f32(r + 15);
    Transpose4(c0, c1, c2, c3);
    // The fifth channel is gathered float by float, so nothing past r[19], the end of the fourth
    // record, is read.
    const float last[4] = {r[4], r[9], r[14], r[19]};
    c4 = vld1q_f32(last);
}

// Reverse of LoadRecords. The vectors come by value, so the transpose leaves the caller's copies
// alone, and exactly 20 floats are written, none beyond the fourth record.
inline void StoreRecords(float* r, float32x4_t c0, float32x4_t c1, float32x4_t c2, float32x4_t c3, float32x4_t c4)
{
    Transpose4(c0, c1, c2, c3);
    float last[4];
    vst1q_f32(last, c4);
    vst1q_f32(r, c0);
    r[4] = last[0];
    vst1q_f32(r + 5, c1);
    r[9] = last[1];
    vst1q_f32(r + 10, c2);
    r[14] = last[2];
    vst1q_f32(r + 15, c3);
    r[19] = last[3];
}

}  // namespace

void ExpandHorizontalRow_NEON(const float* v0, const float* v1, const float* v2, int width, float* dst)
{
    int x = 0;
    // The farthest read is index x + 3 + 5, at most width + 4, which is the last float of the
    // right margin; the first pixel reads back to -5.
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
            // e and quadX weigh the same sum of v0, so it is formed once; the reference adds the
            // same two values twice.
            const float32x4_t even0 = vaddq_f32(r0, l0);
            ch0 = vaddq_f32(ch0, vmulq_n_f32(vaddq_f32(r1, l1), kExpandC0[k]));
            ch1 = vaddq_f32(ch1, vmulq_n_f32(vsubq_f32(r0, l0), kExpandC1[k]));
            e = vaddq_f32(e, vmulq_n_f32(even0, kExpandA[k]));
            quadY = vaddq_f32(quadY, vmulq_n_f32(vaddq_f32(r2, l2), kExpandB[k]));
            quadX = vaddq_f32(quadX, vmulq_n_f32(even0, kExpandC3[k]));
            ch4 = vaddq_f32(ch4, vmulq_n_f32(vsubq_f32(r1, l1), kExpandC4[k]));
        }
        StoreRecords(dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, ch0, ch1, vaddq_f32(e, quadY), vaddq_f32(e, quadX),
                     ch4);
    }
    if (x < width) {
        // Reads to the left of the shifted start land on earlier pixels of the row or in its left
        // margin, so the reference's margin rule still holds.
        ExpandHorizontalRow_C(v0 + x, v1 + x, v2 + x, width - x, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x);
    }
}

void BoxSlideRow_NEON(float* sums, const float* enter, const float* leave, int count)
{
    int i = 0;
    // Four independent vectors a step: one vector's load, add, subtract and store is a chain of latencies that an
    // in-order core would otherwise wait out vector by vector.
    for (; i + 16 <= count; i += 16) {
        float32x4_t r[4];
        // Each stage finishes for all four vectors before the next starts. Per float the order is
        // still (sums + enter) - leave, so the result is unaffected.
        for (int k = 0; k < 4; ++k) {
            r[k] = vaddq_f32(vld1q_f32(sums + i + 4 * k), vld1q_f32(enter + i + 4 * k));
        }
        for (int k = 0; k < 4; ++k) {
            r[k] = vsubq_f32(r[k], vld1q_f32(leave + i + 4 * k));
        }
        for (int k = 0; k < 4; ++k) {
            vst1q_f32(sums + i + 4 * k, r[k]);
        }
    }
    // Takes the remaining blocks of four: a count of 23 splits into 16, then 4, then 3 for the
    // reference.
    for (; i + 4 <= count; i += 4) {
        const float32x4_t entered = vaddq_f32(vld1q_f32(sums + i), vld1q_f32(enter + i));
        vst1q_f32(sums + i, vsubq_f32(entered, vld1q_f32(leave + i)));
    }
    if (i < count) {
        BoxSlideRow_C(sums + i, enter + i, leave + i, count - i);
    }
}

void FlowTermsRow_NEON(const float* prev, const float* curr, int count, float* out)
{
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        float32x4_t p0, p1, p2, p3, p4, c0, c1, c2, c3, c4;
        LoadRecords(prev + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, p0, p1, p2, p3, p4);
        LoadRecords(curr + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, c0, c1, c2, c3, c4);
        const float32x4_t a11 = vmulq_n_f32(vaddq_f32(p2, c2), 0.5f);
        const float32x4_t a22 = vmulq_n_f32(vaddq_f32(p3, c3), 0.5f);
        const float32x4_t a12 = vmulq_n_f32(vaddq_f32(p4, c4), 0.25f);
        const float32x4_t by = vmulq_n_f32(vsubq_f32(p0, c0), 0.5f);
        const float32x4_t bx = vmulq_n_f32(vsubq_f32(p1, c1), 0.5f);
        const float32x4_t a12sq = vmulq_f32(a12, a12);
        StoreRecords(out + static_cast<ptrdiff_t>(kFlowTerms) * x, vaddq_f32(vmulq_f32(a11, a11), a12sq),
                     vmulq_f32(vaddq_f32(a11, a22), a12), vaddq_f32(vmulq_f32(a22, a22), a12sq),
                     vaddq_f32(vmulq_f32(a11, by), vmulq_f32(a12, bx)),
                     vaddq_f32(vmulq_f32(a12, by), vmulq_f32(a22, bx)));
    }
    if (x < count) {
        FlowTermsRow_C(prev + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, curr + static_cast<ptrdiff_t>(EXP_CHANNELS) * x,
                       count - x, out + static_cast<ptrdiff_t>(kFlowTerms) * x);
    }
}

void FlowSolveRow_NEON(const float* sums, int width, float regularizer, float* flow)
{
    // The running sum stays serial along the row, one lane per channel (G11, G12, G22, h1) plus h2 on its own; the
    // solutions of four pixels then share vectors.
    float32x4_t box = vaddq_f32(vmulq_n_f32(vld1q_f32(sums), 4.0f), vld1q_f32(sums + kFlowTerms));
    // A vector load covers four of a record's five floats, so h2 runs in a scalar with the same
    // start formula.
    float boxH2 = 4.0f * sums[4] + sums[kFlowTerms + 4];
    const float32x4_t zero = vdupq_n_f32(0.0f);
    const float32x4_t reg = vdupq_n_f32(regularizer);
    const float32x4_t one = vdupq_n_f32(1.0f);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        float32x4_t rec[4];
        float h2[4];
        // Each pixel's sum builds on the one before, so this loop must run in order. At x = 0 it
        // reads record -3, at the last pixel record width + 1.
        for (int i = 0; i < 4; ++i) {
            const float* in = sums + kFlowTerms * (x + i + 2);
            const float* out = sums + kFlowTerms * (x + i - 3);
            // in - out is formed first and then added, as in FlowSolveTail; another grouping could
            // round differently, and the difference would carry along the row.
            box = vaddq_f32(box, vsubq_f32(vld1q_f32(in), vld1q_f32(out)));
            boxH2 += in[4] - out[4];
            rec[i] = box;
            h2[i] = boxH2;
        }
        // Turns one vector per pixel into one per term, so that four systems are solved at once.
        Transpose4(rec[0], rec[1], rec[2], rec[3]);
        const float32x4_t g11 = rec[0];
        const float32x4_t g12 = rec[1];
        const float32x4_t g22 = rec[2];
        const float32x4_t h1 = rec[3];
        const float32x4_t hh2 = vld1q_f32(h2);
        float32x4_t det = vsubq_f32(vmulq_f32(g11, g22), vmulq_f32(g12, g12));
        // Takes 0 only in lanes where det is below 0. A NaN or negative zero fails the comparison
        // and is kept, as with the reference's if.
        det = vbslq_f32(vcltq_f32(det, zero), zero, det);
        // A true division, as in the reference; an approximate reciprocal would change the low
        // bits.
        const float32x4_t inv = vdivq_f32(one, vaddq_f32(det, reg));
        float32x4x2_t pairs;
        pairs.val[0] = vmulq_f32(inv, vsubq_f32(vmulq_f32(g11, hh2), vmulq_f32(g12, h1)));
        pairs.val[1] = vmulq_f32(inv, vsubq_f32(vmulq_f32(g22, h1), vmulq_f32(g12, hh2)));
        // Stores interleaved as dx0, dy0, dx1, dy1 and so on, eight floats for four pixels.
        vst2q_f32(flow + 2 * x, pairs);
    }
    // The rest of the row continues the running sum from where the vectors left it.
    float b[4];
    vst1q_f32(b, box);
    // When width is a multiple of four, x equals width and the call writes nothing; below four, it
    // solves the whole row from the start sums.
    const float box5[kFlowTerms] = {b[0], b[1], b[2], b[3], boxH2};
    FlowSolveTail(sums, x, width, regularizer, box5, flow);
}

}  // namespace ZQ_ALGO

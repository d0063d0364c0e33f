// SSE2 twins of the flow row kernels: four pixels per vector, each lane going through the reference's operations
// in the reference's order; the remainder goes to the reference.
#include <emmintrin.h>

#include "optical_flow/expansion_tables.h"
#include "optical_flow/flow_rows.h"

namespace ZQ_ALGO {

// Folds the rows around the centre in pairs: the row k below and the row k above share one weight,
// so their sum feeds v0 and v2 and their difference feeds v1. The three outputs need no alignment
// and receive exactly width floats each.
void ExpandVerticalRow_SSE2(const uint8_t* const rows[kExpansionTaps], int width, float* v0, float* v1, float* v2)
{
    const uint8_t* centre = rows[kExpansionRadius];
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // An 8-byte load at x stays inside the row because x + 8 <= width. For width 190 the loop
    // covers 184 pixels and leaves 6.
    for (; x + 8 <= width; x += 8) {
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + x)), zero);
        const __m128 g0 = _mm_set1_ps(kGauss[0]);
        __m128 s0lo = _mm_mul_ps(g0, _mm_cvtepi32_ps(_mm_unpacklo_epi16(c, zero)));
        __m128 s0hi = _mm_mul_ps(g0, _mm_cvtepi32_ps(_mm_unpackhi_epi16(c, zero)));
        // The centre row has offset zero, so it adds nothing to the first and second moments; only
        // s0 starts from it.
        __m128 s1lo = _mm_setzero_ps();
        __m128 s1hi = _mm_setzero_ps();
        __m128 s2lo = _mm_setzero_ps();
        __m128 s2hi = _mm_setzero_ps();
        for (int k = 1; k <= kExpansionRadius; ++k) {
            const __m128i below =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[kExpansionRadius + k] + x)),
                                  zero);
            const __m128i above =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[kExpansionRadius - k] + x)),
                                  zero);
            // A sum of two bytes is at most 510 and a difference lies in -255..255, so 16 bits
            // hold both. The sum cannot be negative and is widened with zeros.
            const __m128i sum = _mm_add_epi16(below, above);
            // For a difference of -3 the lane is 0xFFFD; placed in the upper half of a 32-bit lane
            // and shifted right arithmetically by 16 it is -3 again, where widening with zeros
            // would give 65533.
            const __m128i diff = _mm_sub_epi16(below, above);
            // The difference is signed: widen it with its sign.
            const __m128i diffLo = _mm_srai_epi32(_mm_unpacklo_epi16(zero, diff), 16);
            const __m128i diffHi = _mm_srai_epi32(_mm_unpackhi_epi16(zero, diff), 16);
            const __m128 sumLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero));
            const __m128 sumHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero));
            const __m128 g = _mm_set1_ps(kGauss[k]);
            const __m128 xg = _mm_set1_ps(kGaussX[k]);
            const __m128 xxg = _mm_set1_ps(kGaussXX[k]);
            s0lo = _mm_add_ps(s0lo, _mm_mul_ps(g, sumLo));
            s0hi = _mm_add_ps(s0hi, _mm_mul_ps(g, sumHi));
            s1lo = _mm_add_ps(s1lo, _mm_mul_ps(xg, _mm_cvtepi32_ps(diffLo)));
            s1hi = _mm_add_ps(s1hi, _mm_mul_ps(xg, _mm_cvtepi32_ps(diffHi)));
            s2lo = _mm_add_ps(s2lo, _mm_mul_ps(xxg, sumLo));
            s2hi = _mm_add_ps(s2hi, _mm_mul_ps(xxg, sumHi));
        }
        _mm_storeu_ps(v0 + x, s0lo);
        _mm_storeu_ps(v0 + x + 4, s0hi);
        _mm_storeu_ps(v1 + x, s1lo);
        _mm_storeu_ps(v1 + x + 4, s1hi);
        _mm_storeu_ps(v2 + x, s2lo);
        _mm_storeu_ps(v2 + x + 4, s2hi);
    }
    if (x < width) {
        const uint8_t* rest[kExpansionTaps];
        // Every row pointer moves by x, matching the shift of the outputs, so the reference sees
        // an ordinary shorter row.
        for (int t = 0; t < kExpansionTaps; ++t) {
            rest[t] = rows[t] + x;
        }
        ExpandVerticalRow_C(rest, width - x, v0 + x, v1 + x, v2 + x);
    }
}

namespace {

// Four records of five floats: the first four floats of each, transposed into one vector per channel, and the fifth
// channel gathered.
inline void LoadRecords(const float* r, __m128& c0, __m128& c1, __m128& c2, __m128& c3, __m128& c4)
{
    // The loads start at floats 0, 5, 10 and 15, so after the transpose c0 holds r[0], r[5], r[10]
    // and r[15]. Exactly 20 floats are read, none past the fourth record.
    c0 = _mm_loadu_ps(r);
    c1 = _mm_loadu_ps(r + 5);
    c2 = _mm_loadu_ps(r + 10);
    c3 = _mm_loadu_ps(r + 15);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    c4 = _mm_setr_ps(r[4], r[9], r[14], r[19]);
}

// Inverse of LoadRecords. The vectors arrive by value, so transposing them here leaves the
// caller's copies alone. Each four-float store stops short of the fifth float of its record, which
// is written from c4 separately, and nothing past r[19] is touched.
inline void StoreRecords(float* r, __m128 c0, __m128 c1, __m128 c2, __m128 c3, __m128 c4)
{
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    alignas(16) float last[4];
    _mm_store_ps(last, c4);
    _mm_storeu_ps(r, c0);
    r[4] = last[0];
    _mm_storeu_ps(r + 5, c1);
    r[9] = last[1];
    _mm_storeu_ps(r + 10, c2);
    r[14] = last[2];
    _mm_storeu_ps(r + 15, c3);
    r[19] = last[3];
}

// The six running sums of four neighbouring pixels.
struct HorizontalSums {
    // Output channels 2 and 3 share the part e; quadY and quadX hold what each adds to it, and
    // HorizontalStore joins them.
    __m128 ch0, ch1, e, quadY, quadX, ch4;
};

// The horizontal constants, each broadcast once per row.
struct HorizontalTaps {
    HorizontalTaps()
    {
        for (int k = 0; k <= kExpansionRadius; ++k) {
            c0[k] = _mm_set1_ps(kExpandC0[k]);
            c1[k] = _mm_set1_ps(kExpandC1[k]);
            a[k] = _mm_set1_ps(kExpandA[k]);
            b[k] = _mm_set1_ps(kExpandB[k]);
            c3[k] = _mm_set1_ps(kExpandC3[k]);
            c4[k] = _mm_set1_ps(kExpandC4[k]);
        }
    }
    __m128 c0[kExpansionRadius + 1], c1[kExpansionRadius + 1], a[kExpansionRadius + 1], b[kExpansionRadius + 1],
        c3[kExpansionRadius + 1], c4[kExpansionRadius + 1];
};

// Sets all six sums from the centre pixel, so it has to run before any HorizontalTap on the same
// sums, which have no initial value of their own. The centre has no left or right partner to
// differ from, hence the zeros in ch1 and ch4.
inline void HorizontalStart(const HorizontalTaps& t, const float* v0, const float* v1, const float* v2,
                            HorizontalSums& s)
{
    s.ch0 = _mm_mul_ps(t.c0[0], _mm_loadu_ps(v1));
    s.ch1 = _mm_setzero_ps();
    s.e = _mm_mul_ps(t.a[0], _mm_loadu_ps(v0));
    s.quadY = _mm_mul_ps(t.b[0], _mm_loadu_ps(v2));
    s.quadX = _mm_setzero_ps();
    s.ch4 = _mm_setzero_ps();
}

// Adds the pixels K to the right and K to the left. Unaligned loads at +K and -K give each lane
// its own neighbours, so with K = 5 the planes must be readable from index -5 to width + 4;
// GaussianConvolution fills that margin with the edge pixels.
template <int K>
inline void HorizontalTap(const HorizontalTaps& t, const float* v0, const float* v1, const float* v2, HorizontalSums& s)
{
    const __m128 r0 = _mm_loadu_ps(v0 + K);
    const __m128 l0 = _mm_loadu_ps(v0 - K);
    const __m128 r1 = _mm_loadu_ps(v1 + K);
    const __m128 l1 = _mm_loadu_ps(v1 - K);
    const __m128 r2 = _mm_loadu_ps(v2 + K);
    const __m128 l2 = _mm_loadu_ps(v2 - K);
    const __m128 even0 = _mm_add_ps(r0, l0);
    s.ch0 = _mm_add_ps(s.ch0, _mm_mul_ps(t.c0[K], _mm_add_ps(r1, l1)));
    s.ch1 = _mm_add_ps(s.ch1, _mm_mul_ps(t.c1[K], _mm_sub_ps(r0, l0)));
    s.e = _mm_add_ps(s.e, _mm_mul_ps(t.a[K], even0));
    s.quadY = _mm_add_ps(s.quadY, _mm_mul_ps(t.b[K], _mm_add_ps(r2, l2)));
    s.quadX = _mm_add_ps(s.quadX, _mm_mul_ps(t.c3[K], even0));
    s.ch4 = _mm_add_ps(s.ch4, _mm_mul_ps(t.c4[K], _mm_sub_ps(r1, l1)));
}

inline void HorizontalStore(const HorizontalSums& s, float* out)
{
    // The shared part is added only here, after all taps; folding it into quadY and quadX earlier
    // would change the rounding.
    StoreRecords(out, s.ch0, s.ch1, _mm_add_ps(s.e, s.quadY), _mm_add_ps(s.e, s.quadX), s.ch4);
}

}  // namespace

// Each group of four goes through start, taps 1 to 5 in rising order, then store. The taps are
// written out by hand, so a change of kExpansionRadius must be matched in both loops below.
void ExpandHorizontalRow_SSE2(const float* v0, const float* v1, const float* v2, int width, float* dst)
{
    const HorizontalTaps t;
    // Eight pixels per step as two independent groups of four, so that the chains of additions overlap.
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        HorizontalSums a;
        HorizontalSums b;
        HorizontalStart(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalStart(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        HorizontalTap<1>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<1>(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        HorizontalTap<2>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<2>(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        HorizontalTap<3>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<3>(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        HorizontalTap<4>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<4>(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        HorizontalTap<5>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<5>(t, v0 + x + 4, v1 + x + 4, v2 + x + 4, b);
        // Four records take 20 floats, so at x = 8 the two groups land at floats 40 and 60 of the
        // row.
        HorizontalStore(a, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x);
        HorizontalStore(b, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * (x + 4));
    }
    // Runs at most once, when 4 to 7 pixels are left. A width of 190 gives 184 pixels by eights, 4
    // here and 2 for the reference.
    for (; x + 4 <= width; x += 4) {
        HorizontalSums a;
        HorizontalStart(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<1>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<2>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<3>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<4>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalTap<5>(t, v0 + x, v1 + x, v2 + x, a);
        HorizontalStore(a, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x);
    }
    if (x < width) {
        ExpandHorizontalRow_C(v0 + x, v1 + x, v2 + x, width - x, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * x);
    }
}

// Moves the vertical box sums down one row in place. The count is in floats, not pixels, so
// vectors may straddle records; that is harmless because every float is treated alike.
void BoxSlideRow_SSE2(float* sums, const float* enter, const float* leave, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 entered = _mm_add_ps(_mm_loadu_ps(sums + i), _mm_loadu_ps(enter + i));
        _mm_storeu_ps(sums + i, _mm_sub_ps(entered, _mm_loadu_ps(leave + i)));
    }
    if (i < count) {
        BoxSlideRow_C(sums + i, enter + i, leave + i, count - i);
    }
}

// For each pixel, averages the quadratic parts of the two expansions into a symmetric matrix A,
// halves the difference of the linear parts into b, and writes A * A and A * b as one record. The
// order G11, G12, G22, h1, h2 must agree with what UpdateMatrix writes pixel by pixel.
void FlowTermsRow_SSE2(const float* prev, const float* curr, int count, float* out)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 quarter = _mm_set1_ps(0.25f);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128 p0, p1, p2, p3, p4, c0, c1, c2, c3, c4;
        LoadRecords(prev + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, p0, p1, p2, p3, p4);
        LoadRecords(curr + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, c0, c1, c2, c3, c4);
        const __m128 a11 = _mm_mul_ps(_mm_add_ps(p2, c2), half);
        const __m128 a22 = _mm_mul_ps(_mm_add_ps(p3, c3), half);
        // One half averages the two frames, the other splits the cross coefficient between the two
        // off-diagonal entries: 2 and 6 average to 4 and give a12 = 2.
        const __m128 a12 = _mm_mul_ps(_mm_add_ps(p4, c4), quarter);
        const __m128 by = _mm_mul_ps(_mm_sub_ps(p0, c0), half);
        const __m128 bx = _mm_mul_ps(_mm_sub_ps(p1, c1), half);
        const __m128 a12sq = _mm_mul_ps(a12, a12);
        StoreRecords(out + static_cast<ptrdiff_t>(kFlowTerms) * x, _mm_add_ps(_mm_mul_ps(a11, a11), a12sq),
                     _mm_mul_ps(_mm_add_ps(a11, a22), a12), _mm_add_ps(_mm_mul_ps(a22, a22), a12sq),
                     _mm_add_ps(_mm_mul_ps(a11, by), _mm_mul_ps(a12, bx)),
                     _mm_add_ps(_mm_mul_ps(a12, by), _mm_mul_ps(a22, bx)));
    }
    if (x < count) {
        FlowTermsRow_C(prev + static_cast<ptrdiff_t>(EXP_CHANNELS) * x, curr + static_cast<ptrdiff_t>(EXP_CHANNELS) * x,
                       count - x, out + static_cast<ptrdiff_t>(kFlowTerms) * x);
    }
}

// Sums the column sums over five neighbouring records and solves a 2 x 2 system per pixel, writing
// dx, dy pairs. It reads three records left of pixel 0 and two right of the last, so the margins
// must be filled first.
void FlowSolveRow_SSE2(const float* sums, int width, float regularizer, float* flow)
{
    // The running sum stays serial along the row, one lane per channel (G11, G12, G22, h1) plus h2 on its own; the
    // solutions of four pixels then share vectors.
    const __m128 four = _mm_set1_ps(4.0f);
    // This is the box centred on pixel -1, covering columns -3 to 1. The margin repeats column 0,
    // so four of the five are equal to it. The first step adds column 2, drops column -3 and
    // arrives at pixel 0.
    __m128 box = _mm_add_ps(_mm_mul_ps(four, _mm_loadu_ps(sums)), _mm_loadu_ps(sums + kFlowTerms));
    float boxH2 = 4.0f * sums[4] + sums[kFlowTerms + 4];
    const __m128 zero = _mm_setzero_ps();
    const __m128 reg = _mm_set1_ps(regularizer);
    const __m128 one = _mm_set1_ps(1.0f);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128 rec[4];
        alignas(16) float h2[4];
        for (int i = 0; i < 4; ++i) {
            const float* in = sums + kFlowTerms * (x + i + 2);
            const float* out = sums + kFlowTerms * (x + i - 3);
            // Here the difference is formed first and then added, unlike in BoxSlideRow_SSE2; the
            // two orders round differently and are not interchangeable.
            box = _mm_add_ps(box, _mm_sub_ps(_mm_loadu_ps(in), _mm_loadu_ps(out)));
            boxH2 += in[4] - out[4];
            rec[i] = box;
            h2[i] = boxH2;
        }
        _MM_TRANSPOSE4_PS(rec[0], rec[1], rec[2], rec[3]);
        const __m128 g11 = rec[0];
        const __m128 g12 = rec[1];
        const __m128 g22 = rec[2];
        const __m128 h1 = rec[3];
        const __m128 hh2 = _mm_load_ps(h2);
        __m128 det = _mm_sub_ps(_mm_mul_ps(g11, g22), _mm_mul_ps(g12, g12));
        // Cancellation can leave the determinant below zero, and the mask turns such lanes into 0.
        // With a regularizer of 0.625 a determinant of -2 then gives an inverse of 1.6. A NaN
        // compares false and passes through.
        det = _mm_andnot_ps(_mm_cmplt_ps(det, zero), det);
        const __m128 inv = _mm_div_ps(one, _mm_add_ps(det, reg));
        // Cramer's rule with the vertical component as the first unknown: G11 * dy + G12 * dx = h1
        // and G12 * dy + G22 * dx = h2.
        const __m128 dx = _mm_mul_ps(inv, _mm_sub_ps(_mm_mul_ps(g11, hh2), _mm_mul_ps(g12, h1)));
        const __m128 dy = _mm_mul_ps(inv, _mm_sub_ps(_mm_mul_ps(g22, h1), _mm_mul_ps(g12, hh2)));
        // Interleaving gives dx0, dy0, dx1, dy1 here and the pairs of pixels 2 and 3 in the next
        // store.
        _mm_storeu_ps(flow + 2 * x, _mm_unpacklo_ps(dx, dy));
        _mm_storeu_ps(flow + 2 * x + 4, _mm_unpackhi_ps(dx, dy));
    }
    // The rest of the row continues the running sum from where the vectors left it.
    alignas(16) float b[4];
    _mm_store_ps(b, box);
    const float box5[kFlowTerms] = {b[0], b[1], b[2], b[3], boxH2};
    // box5 is still centred on pixel x - 1, so the tail must slide it before its first solution.
    // For a width below 4 this is the starting box at pixel -1, and the call is also made when x
    // equals width.
    FlowSolveTail(sums, x, width, regularizer, box5, flow);
}

}  // namespace ZQ_ALGO

// Row kernels of the resampling passes. Each `...Row_C` is the plain reference; instruction-set twins
// (`..._SSE2`, `..._NEON`) live in their own files and must equal it byte for byte. The planes pick their kernels
// through ActiveResampleRows(), the one place where the choice is made.
#ifndef QUORVEL_RESAMPLE_RESAMPLE_ROWS_H
#define QUORVEL_RESAMPLE_RESAMPLE_ROWS_H

#include <cstddef>
#include <cstdint>

namespace ZQ_ALGO {

// dst[c] = (s0[2c] + s0[2c+1] + s1[2c] + s1[2c+1]) >> 2 with s0 = src, s1 = src + stride, for c < dstWidth.
void HalfBoxRow_C(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth);

// Row reduction: dst[j] = sum over taps p of table[k(p)][taps[p][j]], for j < width. `taps` holds one source row
// per tap, already reflected at the plane's edges.
void FilterRowsFourRow_C(const uint8_t* const taps[8], uint8_t* dst, int width);
void FilterRowsTwoRow_C(const uint8_t* const taps[4], uint8_t* dst, int width);

// Column reduction of the outputs that need no reflection: dst[j] = sum over p of table[k(p)][src[step * j + p]],
// for j < dstWidth, with src pointing at the first tap of dst[0].
void FilterColsFourRow_C(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
void FilterColsTwoRow_C(const uint8_t* src, int step, uint8_t* dst, int dstWidth);

// One output row of the full-size nearest-neighbour warp, the warper's reference. The projective numerators and
// the denominator are accumulated column by column in single precision (not recomputed from x), which the output
// bytes depend on. Logs "dividsion error!" twice for every pixel whose denominator is at most 1e-6 in magnitude and
// samples it undivided.
void WarpNearestRow_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], float y,
                      uint8_t* dst);
// One pixel of that row from its running values un, vn and den (logging as the row does); the twins finish the
// pixels they cannot take in vectors with it.
uint8_t WarpNearestPixel_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, float un, float vn,
                           float den);
// Rows y0 .. y0 + rowCount - 1 of the warp, each exactly as WarpNearestRow_C; dst points at output row y0, rows
// `width` bytes apart.
void WarpNearestRows_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                       int rowCount, uint8_t* dst);

// Shared by the warp twins.
// Added before truncation instead of 0.5: trunc(p + (0.5 - 2^-25)) in single precision equals the reference's
// trunc(double(p) + 0.5) for every float p whose index can fall in a plane (checked over all 2^32 patterns). Adding
// 0.5 itself differs at p = 0.5 - 2^-25, whose sum rounds up to 1.
constexpr float kWarpRoundBias = 0.5f - 0x1p-25f;
// Largest float whose magnitude, widened to double, is at most 1e-6: |den| <= this in single precision is exactly
// the reference's division guard, which is tested in double.
float WarpGuardBound();
// Whether no running denominator of the rows y0 .. y0 + rows - 1, over `width` columns, can come within the guard.
bool WarpDenominatorsStayClear(const float h[9], int y0, int rows, int width);

// Instruction-set twins, built only for their own architecture.
void HalfBoxRow_SSE2(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth);
void FilterRowsFourRow_SSE2(const uint8_t* const taps[8], uint8_t* dst, int width);
void FilterRowsTwoRow_SSE2(const uint8_t* const taps[4], uint8_t* dst, int width);
void FilterColsFourRow_SSE2(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
void FilterColsTwoRow_SSE2(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
void WarpNearestRows_SSE2(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                          int rowCount, uint8_t* dst);
void HalfBoxRow_NEON(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth);
void FilterRowsFourRow_NEON(const uint8_t* const taps[8], uint8_t* dst, int width);
void FilterRowsTwoRow_NEON(const uint8_t* const taps[4], uint8_t* dst, int width);
void FilterColsFourRow_NEON(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
void FilterColsTwoRow_NEON(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
void WarpNearestRows_NEON(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                          int rowCount, uint8_t* dst);

struct ResampleRows {
    void (*halfBox)(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth);
    void (*filterRowsFour)(const uint8_t* const taps[8], uint8_t* dst, int width);
    void (*filterRowsTwo)(const uint8_t* const taps[4], uint8_t* dst, int width);
    void (*filterColsFour)(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
    void (*filterColsTwo)(const uint8_t* src, int step, uint8_t* dst, int dstWidth);
    void (*warpNearestRows)(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                            int rowCount, uint8_t* dst);
};

// The reference kernels.
const ResampleRows& ReferenceResampleRows();
// The instruction-set twins of this machine: the SSE2 set on x86-64, the NEON set on aarch64, the reference
// elsewhere.
const ResampleRows& TwinResampleRows();
// The kernels the planes use: the twins, or the reference in a build with QUORVEL_REFERENCE_KERNELS, or the set a
// test has put in place with OverrideResampleRows.
const ResampleRows& ActiveResampleRows();
// Test hook, so that a test can run whole operations on the reference and on the twins and compare them: until it
// is called again with null, ActiveResampleRows() hands out *rows. The library itself never calls it, and the shared
// library does not export it.
void OverrideResampleRows(const ResampleRows* rows);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_RESAMPLE_ROWS_H

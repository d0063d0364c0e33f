// Byte lookup tables of the downsampler's fixed-point triangle filters.
//
// Each filter product weight * v / sum is rounded on its own into a table byte, so a filter pass is a sum of table
// lookups with no multiplication. The three capped entries keep the largest possible sum at 254, so the byte sum of
// a pass never wraps.
#ifndef QUORVEL_RESAMPLE_DOWNSAMPLE_TABLES_H
#define QUORVEL_RESAMPLE_DOWNSAMPLE_TABLES_H

#include <cstdint>

namespace ZQ_ALGO {

constexpr int kFourTaps = 8;  // taps of a by-four pass: weights 1 3 5 7 7 5 3 1 over 32
constexpr int kTwoTaps = 4;   // taps of a by-two pass: weights 1 3 3 1 over 8

// Row k, entry v: v * (2k + 1) / 32 rounded half up; row 3 gives 55 at v = 254 and 255.
extern const unsigned char (&g_kernelMap)[4][256];
// Row of g_kernelMap used by each tap of a by-four pass.
extern const int32_t g_kernel[kFourTaps];
// (table row, input index) of each tap of output 0 of a by-four pass, the leading taps reflected.
extern const unsigned char g_neighbor[kFourTaps][2];

// Row 0: v / 8 rounded half up; row 1: 3v / 8 rounded half up, 95 at v = 255.
extern const unsigned char (&g_kernelMap2)[2][256];
// Row of g_kernelMap2 used by each tap of a by-two pass.
extern const int32_t g_kernel2[kTwoTaps];
// (table row, input index) of each tap of output 0 of a by-two pass, the leading tap reflected.
extern const unsigned char g_neighbor2[kTwoTaps][2];

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_DOWNSAMPLE_TABLES_H

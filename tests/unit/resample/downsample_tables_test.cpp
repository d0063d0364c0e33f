// The filter tables: every entry against the rounding formula, the caps, and the fixed tap lists of output 0.
#include <gtest/gtest.h>

#include "resample/downsample_tables.h"
#include "unit/resample/resample_reference.h"

namespace {

using namespace ZQ_ALGO;

TEST(DownsampleTables, EveryEntryIsTheRoundedProductExceptTheCaps)
{
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g_kernelMap[k][v], resample_ref::Term4(k, v)) << "row " << k << " v " << v;
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(g_kernelMap2[k][v], resample_ref::Term2(k, v)) << "row " << k << " v " << v;
        }
    }
    // The three capped entries, and their uncapped neighbours.
    EXPECT_EQ(g_kernelMap[3][253], 55);
    EXPECT_EQ(g_kernelMap[3][254], 55);
    EXPECT_EQ(g_kernelMap[3][255], 55);
    EXPECT_EQ(g_kernelMap2[1][254], 95);
    EXPECT_EQ(g_kernelMap2[1][255], 95);
    EXPECT_EQ(g_kernelMap[0][255] + g_kernelMap[1][255] + g_kernelMap[2][255] + g_kernelMap[3][255], 127);
}

TEST(DownsampleTables, TapRowsAreTheTriangleWeights)
{
    const int four[kFourTaps] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int p = 0; p < kFourTaps; ++p) {
        EXPECT_EQ(g_kernel[p], four[p]);
    }
    const int two[kTwoTaps] = {0, 1, 1, 0};
    for (int p = 0; p < kTwoTaps; ++p) {
        EXPECT_EQ(g_kernel2[p], two[p]);
    }
}

TEST(DownsampleTables, FixedTapListsOfOutputZeroAreTheReflectedFormula)
{
    // Output 0 starts its taps at -2 (by four) and -1 (by two); the leading ones reflect onto 1, 0 and 0.
    for (int p = 0; p < kFourTaps; ++p) {
        EXPECT_EQ(g_neighbor[p][0], g_kernel[p]) << p;
        EXPECT_EQ(g_neighbor[p][1], resample_ref::Reflect(p - 2, 64)) << p;
    }
    for (int p = 0; p < kTwoTaps; ++p) {
        EXPECT_EQ(g_neighbor2[p][0], g_kernel2[p]) << p;
        EXPECT_EQ(g_neighbor2[p][1], resample_ref::Reflect(p - 1, 64)) << p;
    }
}

}  // namespace

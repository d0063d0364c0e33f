// Row kernels: the reference against hand-computed values, the active set against the reference at many widths on
// buffers that end exactly where the kernel stops reading, the one choice of the kernels and its test switch, and the
// rule that the kernel files build on nothing above them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interface/motion_detect_api.h"
#include "resample/resample_rows.h"
#include "support/homography.h"
#include "support/kernel_layer.h"
#include "support/log_capture.h"
#include "unit/resample/resample_reference.h"

namespace {

using namespace ZQ_ALGO;

TEST(ResampleRows, HalfBoxTruncatesTheSumOfFour)
{
    const uint8_t src[2 * 4] = {1, 2, 250, 255,  //
                                3, 3, 255, 255};
    uint8_t dst[2] = {0, 0};
    HalfBoxRow_C(src, 4, dst, 2);
    EXPECT_EQ(dst[0], 2);    // 9 / 4
    EXPECT_EQ(dst[1], 253);  // 1015 / 4
}

TEST(ResampleRows, FilterKernelsSumTheTableTerms)
{
    // Taps 10, 20, ..., 80 under weights 1 3 5 7 7 5 3 1 (each product rounded on its own).
    uint8_t rows[8][1];
    const uint8_t* taps[8];
    int expected = 0;
    for (int p = 0; p < 8; ++p) {
        rows[p][0] = static_cast<uint8_t>(10 * (p + 1));
        taps[p] = rows[p];
        expected += resample_ref::Term4(resample_ref::TapRow4(p), 10 * (p + 1));
    }
    uint8_t out = 0;
    FilterRowsFourRow_C(taps, &out, 1);
    EXPECT_EQ(out, expected);
    // 8, 16, 24, 32 under weights 1 3 3 1 over 8: 1 + 6 + 9 + 4 = 20.
    uint8_t two[4][1] = {{8}, {16}, {24}, {32}};
    const uint8_t* taps2[4] = {two[0], two[1], two[2], two[3]};
    FilterRowsTwoRow_C(taps2, &out, 1);
    EXPECT_EQ(out, 20);
    const uint8_t row[6] = {8, 16, 24, 32, 40, 48};
    uint8_t cols[2] = {0, 0};
    FilterColsTwoRow_C(row, 2, cols, 2);
    EXPECT_EQ(cols[0], 20);
    EXPECT_EQ(cols[1], 3 + 12 + 15 + 6);  // 24, 32, 40, 48
}

// A buffer whose last byte is the last byte of its allocation, so that an over-read shows under the sanitizer.
struct TightBuffer {
    explicit TightBuffer(const resample_ref::Plane& content) : bytes(new uint8_t[content.size() + 1])
    {
        std::copy(content.begin(), content.end(), bytes.get() + 1);
        size = content.size();
    }
    uint8_t* data() { return bytes.get() + 1; }  // offset by one: unaligned
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// The twins round a position p to its sample as trunc(p + kWarpRoundBias) in single precision; the reference rounds
// trunc(double(p) + 0.5). Every place where the two could part lies next to a half-integer, so all floats within
// 64 steps of each half-integer from -3.5 to 32767.5 are tried, and a spread of others.
TEST(ResampleRows, WarpRoundBiasRoundsAsTheReferenceDoes)
{
    auto same = [](float p) {
        const double ref = std::trunc(static_cast<double>(p) + 0.5);
        const double twin = std::trunc(static_cast<double>(p + kWarpRoundBias));
        return ref == twin;
    };
    for (int k = -4; k <= 32767; ++k) {
        float p = static_cast<float>(k) + 0.5f;
        for (int i = 0; i < 64; ++i) {
            p = std::nextafter(p, -1e9f);
        }
        for (int i = 0; i < 129; ++i) {
            ASSERT_TRUE(same(p)) << std::hexfloat << p;
            p = std::nextafter(p, 1e9f);
        }
    }
    for (float p = -4.0f; p < 40000.0f; p += 0.0078125f * 3.0f) {
        ASSERT_TRUE(same(p)) << std::hexfloat << p;
    }
    // 0.5 - 2^-25 is the float where adding 0.5 itself would round up to a whole sample.
    EXPECT_FALSE(std::trunc(0.5f - 0x1p-25f + 0.5f) == std::trunc(static_cast<double>(0.5f - 0x1p-25f) + 0.5));
    EXPECT_TRUE(same(0.5f - 0x1p-25f));
}

TEST(ResampleRows, ActiveKernelsEqualTheReference)
{
    const ResampleRows& ref = ReferenceResampleRows();
    const ResampleRows& act = ActiveResampleRows();
    for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 361, 720}) {
        const uint32_t seed = static_cast<uint32_t>(width);
        {
            TightBuffer src(resample_ref::RandomPlane(static_cast<size_t>(4) * width, seed));
            resample_ref::Plane a(width), b(width);
            ref.halfBox(src.data(), 2 * width, a.data(), width);
            act.halfBox(src.data(), 2 * width, b.data(), width);
            EXPECT_EQ(a, b) << "halfBox " << width;
        }
        {
            TightBuffer src(resample_ref::RandomPlane(static_cast<size_t>(8) * width, seed + 1));
            const uint8_t* taps[8];
            for (int p = 0; p < 8; ++p) {
                taps[p] = src.data() + static_cast<size_t>(7 - p) * width;  // any order of rows
            }
            resample_ref::Plane a(width), b(width);
            ref.filterRowsFour(taps, a.data(), width);
            act.filterRowsFour(taps, b.data(), width);
            EXPECT_EQ(a, b) << "filterRowsFour " << width;
            ref.filterRowsTwo(taps, a.data(), width);
            act.filterRowsTwo(taps, b.data(), width);
            EXPECT_EQ(a, b) << "filterRowsTwo " << width;
        }
        {
            TightBuffer four(resample_ref::RandomPlane(static_cast<size_t>(4) * (width - 1) + 8, seed + 2));
            resample_ref::Plane a(width), b(width);
            ref.filterColsFour(four.data(), 4, a.data(), width);
            act.filterColsFour(four.data(), 4, b.data(), width);
            EXPECT_EQ(a, b) << "filterColsFour " << width;
            TightBuffer two(resample_ref::RandomPlane(static_cast<size_t>(2) * (width - 1) + 4, seed + 3));
            ref.filterColsTwo(two.data(), 2, a.data(), width);
            act.filterColsTwo(two.data(), 2, b.data(), width);
            EXPECT_EQ(a, b) << "filterColsTwo " << width;
        }
    }
}

TEST(ResampleRowsChoice, ThePlanesRunOnTheTwinsUnlessTheBuildAsksForTheReference)
{
#if defined(QUORVEL_REFERENCE_KERNELS)
    EXPECT_EQ(&ActiveResampleRows(), &ReferenceResampleRows());
#else
    EXPECT_EQ(&ActiveResampleRows(), &TwinResampleRows());
#endif
#if defined(__x86_64__)
    EXPECT_EQ(TwinResampleRows().warpNearestRows, &WarpNearestRows_SSE2);
#elif defined(__aarch64__)
    EXPECT_EQ(TwinResampleRows().warpNearestRows, &WarpNearestRows_NEON);
#endif
    EXPECT_EQ(ReferenceResampleRows().halfBox, &HalfBoxRow_C);
    EXPECT_EQ(ReferenceResampleRows().warpNearestRows, &WarpNearestRows_C);
}

// A kernel set that counts its calls and computes with the reference.
struct CountingRows {
    static int calls[6];
    static void HalfBox(const uint8_t* s, ptrdiff_t st, uint8_t* d, int w)
    {
        ++calls[0];
        HalfBoxRow_C(s, st, d, w);
    }
    static void RowsFour(const uint8_t* const t[8], uint8_t* d, int w)
    {
        ++calls[1];
        FilterRowsFourRow_C(t, d, w);
    }
    static void RowsTwo(const uint8_t* const t[4], uint8_t* d, int w)
    {
        ++calls[2];
        FilterRowsTwoRow_C(t, d, w);
    }
    static void ColsFour(const uint8_t* s, int st, uint8_t* d, int w)
    {
        ++calls[3];
        FilterColsFourRow_C(s, st, d, w);
    }
    static void ColsTwo(const uint8_t* s, int st, uint8_t* d, int w)
    {
        ++calls[4];
        FilterColsTwoRow_C(s, st, d, w);
    }
    static void Warp(const uint8_t* s, ptrdiff_t st, int sh, int w, const float h[9], int y0, int n, uint8_t* d)
    {
        ++calls[5];
        WarpNearestRows_C(s, st, sh, w, h, y0, n, d);
    }
    static const ResampleRows kSet;
};
int CountingRows::calls[6] = {};
const ResampleRows CountingRows::kSet = {&CountingRows::HalfBox,  &CountingRows::RowsFour, &CountingRows::RowsTwo,
                                         &CountingRows::ColsFour, &CountingRows::ColsTwo,  &CountingRows::Warp};

// The exported operations take their kernels from the one choice, so a set put in place by the test switch is what
// they run on, every kernel of it, until the switch is cleared.
TEST(ResampleRowsChoice, TheTestSwitchPutsASetUnderTheExportedOperations)
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    void* env = nullptr;
    {
        quorvel_test::LogCapture quiet;
        ASSERT_EQ(CreateMotionDetect(IMAGE_WARPER_ALGO | DOWNSAMPLER_ALGO, config, &env), 0);
    }
    const int height = 48;
    const int width = 64;
    resample_ref::Plane src = resample_ref::RandomPlane(static_cast<size_t>(height) * width, 5);
    const CameraMotionResult motion = quorvel_test::Motion({1, 0, 0.5f, 0, 1, -0.5f, 0, 0, 1});
    auto runAll = [&] {
        EXPECT_NE(GetWarp(src.data(), height, width, motion, env), nullptr);
        EXPECT_NE(GetDownsample(src.data(), height, width, 8, env), nullptr);
        unsigned char* half = GetDownsampleHalf(src.data(), height, width, width, env);
        EXPECT_NE(GetDownsample(half, height, width, 4, env), nullptr);
        EXPECT_NE(GetDownsampleWarp(src.data(), height, width, motion, env), nullptr);
    };
    std::memset(CountingRows::calls, 0, sizeof(CountingRows::calls));
    OverrideResampleRows(&CountingRows::kSet);
    EXPECT_EQ(&ActiveResampleRows(), &CountingRows::kSet);
    runAll();
    OverrideResampleRows(nullptr);
    for (int k = 0; k < 6; ++k) {
        EXPECT_GT(CountingRows::calls[k], 0) << "kernel " << k;
    }
    const std::vector<int> before(CountingRows::calls, CountingRows::calls + 6);
    runAll();
    EXPECT_EQ(std::vector<int>(CountingRows::calls, CountingRows::calls + 6), before);
    DestroyMotionDetect(env);
}

// The row kernels and their tables sit below the algorithms: their files include only the kernel header, the tables
// and the platform log (the reference warp pixel logs its division guard), besides standard and intrinsics headers.
TEST(ResampleRowsLayer, KernelFilesIncludeNothingAboveTheKernelLayer)
{
    const std::set<std::string> allowed = {"resample/resample_rows.h", "resample/downsample_tables.h",
                                           "platform/md_log.h"};
    const int files = quorvel_test::ExpectKernelFilesIncludeOnly(std::string(QUORVEL_SOURCE_DIR) + "/resample",
                                                                 {"resample_rows", "downsample_tables"}, allowed);
    // The header, the common file, both twins and the tables.
    EXPECT_GE(files, 6);
}

}  // namespace

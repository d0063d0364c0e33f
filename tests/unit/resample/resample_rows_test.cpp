// Row kernels: the reference against hand-computed values, and the active set against the reference at many widths,
// on buffers that end exactly where the kernel stops reading.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "resample/resample_rows.h"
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

}  // namespace

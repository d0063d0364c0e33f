// The instruction-set twins of the resampling row kernels against their plain references, byte for byte: every
// width up to a few vector steps and the product widths, sources at every alignment, buffers that end exactly at
// the last byte the reference reads, every byte value in every tap position, and warps with ordinary, extreme and
// degenerate homographies (including the division guard and its log lines).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resample/downsample_tables.h"
#include "resample/resample_rows.h"
#include "support/log_capture.h"

namespace {

using namespace ZQ_ALGO;
using Bytes = std::vector<uint8_t>;

// `size` bytes starting `misalign` bytes into their allocation and ending exactly at its end, so that a read past
// the last byte shows under the address sanitizer.
class TightBytes {
public:
    TightBytes(size_t size, int misalign, std::mt19937& rng) : storage_(new uint8_t[size + misalign]), size_(size)
    {
        data_ = storage_.get() + misalign;
        std::uniform_int_distribution<int> byte(0, 255);
        for (size_t i = 0; i < size; ++i) {
            data_[i] = static_cast<uint8_t>(byte(rng));
        }
    }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* data_;
    size_t size_;
};

std::vector<int> Widths()
{
    std::vector<int> w;
    for (int i = 1; i <= 70; ++i) {
        w.push_back(i);
    }
    for (int i : {95, 96, 97, 127, 128, 129, 180, 191, 192, 193, 359, 360, 361, 719, 720, 721, 1440}) {
        w.push_back(i);
    }
    return w;
}

// The set under test is the one the planes use; on a target without twins it is the reference itself.
const ResampleRows& Twins() { return ActiveResampleRows(); }

TEST(ResampleRowTwins, TheTablesFollowTheRuleTheTwinsRebuild)
{
    // The twins compute the table terms as min((v * (2k + 1) + 16) >> 5, 55) and min((v * w + 4) >> 3, 95).
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g_kernelMap[k][v], std::min((v * (2 * k + 1) + 16) >> 5, 55)) << k << " " << v;
        }
        EXPECT_EQ(g_kernelMap2[0][v], std::min((v + 4) >> 3, 95)) << v;
        EXPECT_EQ(g_kernelMap2[1][v], std::min((3 * v + 4) >> 3, 95)) << v;
    }
}

TEST(ResampleRowTwins, HalfBoxEqualsTheReference)
{
    std::mt19937 rng(11);
    for (int width : Widths()) {
        for (int misalign = 0; misalign < 4; ++misalign) {
            for (int pad : {0, 3}) {
                // Two rows `stride` apart; the reference reads 2 * width bytes of the second.
                const int stride = 2 * width + pad;
                TightBytes src(static_cast<size_t>(stride) + 2 * width, misalign, rng);
                Bytes a(width), b(width);
                HalfBoxRow_C(src.data(), stride, a.data(), width);
                Twins().halfBox(src.data(), stride, b.data(), width);
                ASSERT_EQ(a, b) << "width " << width << " misalign " << misalign << " pad " << pad;
            }
        }
    }
}

// Eight (or four) tap rows of one width, each its own tight allocation at its own alignment.
struct TapRows {
    TapRows(int taps, int width, std::mt19937& rng)
    {
        for (int p = 0; p < taps; ++p) {
            rows.emplace_back(new TightBytes(width, p % 4, rng));
            ptrs.push_back(rows.back()->data());
        }
    }
    std::vector<std::unique_ptr<TightBytes>> rows;
    std::vector<const uint8_t*> ptrs;
};

TEST(ResampleRowTwins, RowFiltersEqualTheReference)
{
    std::mt19937 rng(12);
    for (int width : Widths()) {
        TapRows four(8, width, rng);
        Bytes a(width), b(width);
        FilterRowsFourRow_C(four.ptrs.data(), a.data(), width);
        Twins().filterRowsFour(four.ptrs.data(), b.data(), width);
        ASSERT_EQ(a, b) << "four, width " << width;
        TapRows two(4, width, rng);
        FilterRowsTwoRow_C(two.ptrs.data(), a.data(), width);
        Twins().filterRowsTwo(two.ptrs.data(), b.data(), width);
        ASSERT_EQ(a, b) << "two, width " << width;
    }
}

TEST(ResampleRowTwins, RowFiltersTakeEveryByteValueInEveryTap)
{
    // Column j of tap p holds (j + 37 p) mod 256: every value meets every weight, including the capped entries.
    const int width = 256;
    std::vector<Bytes> rows(8, Bytes(width));
    std::vector<const uint8_t*> taps;
    for (int p = 0; p < 8; ++p) {
        for (int j = 0; j < width; ++j) {
            rows[p][j] = static_cast<uint8_t>(j + 37 * p);
        }
        taps.push_back(rows[p].data());
    }
    Bytes a(width), b(width);
    FilterRowsFourRow_C(taps.data(), a.data(), width);
    Twins().filterRowsFour(taps.data(), b.data(), width);
    EXPECT_EQ(a, b);
    FilterRowsTwoRow_C(taps.data(), a.data(), width);
    Twins().filterRowsTwo(taps.data(), b.data(), width);
    EXPECT_EQ(a, b);
    // All taps white: the capped sums, 254.
    std::vector<Bytes> white(8, Bytes(width, 255));
    std::vector<const uint8_t*> whiteTaps;
    for (auto& r : white) {
        whiteTaps.push_back(r.data());
    }
    Twins().filterRowsFour(whiteTaps.data(), b.data(), width);
    EXPECT_EQ(b, Bytes(width, 254));
    Twins().filterRowsTwo(whiteTaps.data(), b.data(), width);
    EXPECT_EQ(b, Bytes(width, 254));
}

TEST(ResampleRowTwins, ColumnFiltersEqualTheReference)
{
    std::mt19937 rng(13);
    for (int outputs : Widths()) {
        for (int misalign = 0; misalign < 4; ++misalign) {
            // The reference reads step * (outputs - 1) + taps bytes.
            TightBytes four(static_cast<size_t>(4) * (outputs - 1) + 8, misalign, rng);
            Bytes a(outputs), b(outputs);
            FilterColsFourRow_C(four.data(), 4, a.data(), outputs);
            Twins().filterColsFour(four.data(), 4, b.data(), outputs);
            ASSERT_EQ(a, b) << "four, outputs " << outputs << " misalign " << misalign;
            TightBytes two(static_cast<size_t>(2) * (outputs - 1) + 4, misalign, rng);
            FilterColsTwoRow_C(two.data(), 2, a.data(), outputs);
            Twins().filterColsTwo(two.data(), 2, b.data(), outputs);
            ASSERT_EQ(a, b) << "two, outputs " << outputs << " misalign " << misalign;
        }
    }
}

TEST(ResampleRowTwins, ColumnFiltersWithOtherStepsFallBackToTheReference)
{
    std::mt19937 rng(14);
    for (int step : {1, 2, 3, 5, 8}) {
        const int outputs = 37;
        TightBytes src(static_cast<size_t>(step) * (outputs - 1) + 8, 1, rng);
        Bytes a(outputs), b(outputs);
        FilterColsFourRow_C(src.data(), step, a.data(), outputs);
        Twins().filterColsFour(src.data(), step, b.data(), outputs);
        EXPECT_EQ(a, b) << "four, step " << step;
        FilterColsTwoRow_C(src.data(), step, a.data(), outputs);
        Twins().filterColsTwo(src.data(), step, b.data(), outputs);
        EXPECT_EQ(a, b) << "two, step " << step;
    }
}

TEST(ResampleRowTwins, ColumnFiltersTakeEveryByteValueInEveryTap)
{
    Bytes row(4 * 255 + 8);
    for (size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    const int outputs = 256;
    Bytes a(outputs), b(outputs);
    FilterColsFourRow_C(row.data(), 4, a.data(), outputs);
    Twins().filterColsFour(row.data(), 4, b.data(), outputs);
    EXPECT_EQ(a, b);
    FilterColsTwoRow_C(row.data(), 2, a.data(), outputs);
    Twins().filterColsTwo(row.data(), 2, b.data(), outputs);
    EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------------------------------------------
// Nearest-neighbour warp rows.

struct WarpCase {
    const char* what;
    float h[9];
};

// Homographies in the form the camera motion delivers them (focal length times a rotation, principal point at the
// centre of a plane of about 64 x 48) and some that no camera delivers.
std::vector<WarpCase> WarpCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    return {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"focal identity", {555.5f, 0, 0, 0, 555.5f, 0, 0, 0, 555.5f}},
        {"small rotation", {555.2f, -1.7f, 18.3f, 1.6f, 555.4f, -9.1f, 0.00021f, -0.00034f, 555.6f}},
        {"rotation and perspective", {1.001f, 0.01f, 1.5f, -0.01f, 1.002f, -2.2f, 0.0001f, 0.0002f, 1.0f}},
        {"strong perspective", {1.0f, 0.05f, -3.0f, 0.04f, 0.9f, 2.0f, 0.01f, -0.008f, 1.0f}},
        {"half-pixel shifts", {1, 0, 0.5f, 0, 1, -0.5f, 0, 0, 1}},
        // 0.5 - 2^-25 plus 0.5 rounds up to 1 in single precision but not in double, where the position rounds.
        {"every position just below a half", {0, 0, 0.5f - 0x1p-25f, 0, 0, 0.5f - 0x1p-25f, 0, 0, 1}},
        {"shift just below a half", {1, 0, 0.5f - 0x1p-25f, 0, 1, -1.5f + 0x1p-24f, 0, 0, 1}},
        {"every position just below -1.5 and -0.5", {0, 0, -1.5f - 0x1p-23f, 0, 0, -0.5f - 0x1p-24f, 0, 0, 1}},
        {"translation 0.6", {1, 0, 0.6f, 0, 1, 0, 0, 0, 1}},
        {"translation -0.6", {1, 0, -0.6f, 0, 1, -1.49f, 0, 0, 1}},
        {"mirror", {-1, 0, 63, 0, -1, 47, 0, 0, 1}},
        {"scale 3", {3, 0, -1, 0, 2.5f, 1, 0, 0, 1}},
        {"negative scale of the small rotation", {-2.0f * 555.2f, 2.0f * 1.7f, -2.0f * 18.3f, -2.0f * 1.6f,
                                                  -2.0f * 555.4f, 2.0f * 9.1f, -2.0f * 0.00021f, 2.0f * 0.00034f,
                                                  -2.0f * 555.6f}},
        {"denominator crossing zero", {1, 0, 0, 0, 1, 0, 0.05f, 0.03f, -1.0f}},
        {"denominator on the guard", {1, 0.2f, 3, 0, 1, 1, 1e-7f, 0, 5e-7f}},
        // Falls by 2^-10 a column onto the guard in column 63 (just above it, and just below).
        {"denominator reaching the guard in the last column", {1, 0, 0, 0, 1, 0, -0x1p-10f, 0, 63 * 0x1p-10f + 2e-6f}},
        {"denominator passing the guard in the last column", {1, 0, 0, 0, 1, 0, -0x1p-10f, 0, 63 * 0x1p-10f + 5e-7f}},
        // Only row 4 of a group of eight has a zero denominator.
        {"one row of eight on the guard", {1, 0, 0, 0, 1, 0, 0, -0.125f, 0.5f}},
        {"third row zero", {1, 0.1f, 2, -0.1f, 1, 3, 0, 0, 0}},
        {"huge positions", {1e30f, 0, 0, 0, 1e30f, 0, 0, 0, 1}},
        {"infinity", {inf, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"not a number", {1, nan, 0, 0, 1, 0, 0, 0, 1}},
        {"not a number in the denominator", {1, 0, 0, 0, 1, 0, 0, nan, 1}},
    };
}

struct WarpRun {
    Bytes out;
    std::vector<std::string> log;
};

using WarpRowsFn = void (*)(const uint8_t*, ptrdiff_t, int, int, const float*, int, int, uint8_t*);

WarpRun RunWarp(WarpRowsFn fn, const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float* h,
                int y0, int rowCount)
{
    WarpRun run;
    run.out.assign(static_cast<size_t>(rowCount) * width, 0xA5);
    quorvel_test::LogCapture log;
    fn(src, stride, srcHeight, width, h, y0, rowCount, run.out.data());
    run.log = log.Strings("DIWE");
    return run;
}

TEST(ResampleRowTwins, WarpRowsEqualTheReference)
{
    std::mt19937 rng(15);
    struct Size {
        int height, width, pad;
    };
    const Size sizes[] = {{48, 64, 0}, {47, 63, 5}, {1, 1, 0}, {5, 3, 1}, {9, 17, 0}, {31, 33, 2}};
    for (const WarpCase& c : WarpCases()) {
        for (const Size& s : sizes) {
            const int stride = s.width + s.pad;
            for (int misalign = 0; misalign < 2; ++misalign) {
                TightBytes src(static_cast<size_t>(stride) * (s.height - 1) + s.width, misalign, rng);
                // Every number of rows from one to two vector groups and a bit, starting at several rows.
                for (int y0 : {0, 1, s.height / 2}) {
                    for (int rows = 1; rows <= 9 && y0 + rows <= s.height + 4; ++rows) {
                        const WarpRun a =
                            RunWarp(&WarpNearestRows_C, src.data(), stride, s.height, s.width, c.h, y0, rows);
                        const WarpRun b =
                            RunWarp(Twins().warpNearestRows, src.data(), stride, s.height, s.width, c.h, y0, rows);
                        ASSERT_EQ(a.out, b.out) << c.what << " " << s.height << "x" << s.width << " y0 " << y0
                                                << " rows " << rows;
                        ASSERT_EQ(a.log, b.log) << c.what;
                    }
                }
            }
        }
    }
}

TEST(ResampleRowTwins, WarpRowsEqualTheReferenceOnRandomHomographies)
{
    std::mt19937 rng(16);
    std::normal_distribution<float> n(0.0f, 1.0f);
    const int height = 37;
    const int width = 53;
    TightBytes src(static_cast<size_t>(height) * width, 3, rng);
    for (int trial = 0; trial < 300; ++trial) {
        // Near the identity at a random scale: the range of motions the warp serves, and well beyond it.
        const float scale = std::ldexp(1.0f, static_cast<int>(trial % 21) - 10) * (trial % 2 ? 1.0f : -1.0f);
        const float spread = trial < 150 ? 0.02f : 0.5f;
        float h[9] = {1 + spread * n(rng),         spread * n(rng),     width * spread * n(rng),
                      spread * n(rng),             1 + spread * n(rng), height * spread * n(rng),
                      0.01f * spread * n(rng),     0.01f * spread * n(rng), 1 + spread * n(rng)};
        for (float& v : h) {
            v *= scale;
        }
        const WarpRun a = RunWarp(&WarpNearestRows_C, src.data(), width, height, width, h, 0, height);
        const WarpRun b = RunWarp(Twins().warpNearestRows, src.data(), width, height, width, h, 0, height);
        ASSERT_EQ(a.out, b.out) << "trial " << trial;
        ASSERT_EQ(a.log, b.log) << "trial " << trial;
    }
}

TEST(ResampleRowTwins, WarpRowsFromASourceWithoutRowsAreZero)
{
    // No source row can be in range, whatever the positions; nothing of the source may be read.
    const uint8_t none[1] = {0x5A};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int rows : {4, 8, 9}) {
        const WarpRun a = RunWarp(&WarpNearestRows_C, none, 16, 0, 16, identity, 0, rows);
        const WarpRun b = RunWarp(Twins().warpNearestRows, none, 16, 0, 16, identity, 0, rows);
        EXPECT_EQ(a.out, Bytes(a.out.size(), 0));
        EXPECT_EQ(a.out, b.out) << rows << " rows";
    }
}

TEST(ResampleRowTwins, WarpRowsOfTheProductPlane)
{
    // 768 x 1440, the largest plane, with the motion of a small camera turn.
    std::mt19937 rng(17);
    const int height = 768;
    const int width = 1440;
    TightBytes src(static_cast<size_t>(height) * width, 0, rng);
    const float h[9] = {555.49f, -1.94f, 703.2f, 1.94f, 555.5f, -431.7f, 0.0000104f, -0.0000072f, 555.51f};
    const WarpRun a = RunWarp(&WarpNearestRows_C, src.data(), width, height, width, h, 0, height);
    const WarpRun b = RunWarp(Twins().warpNearestRows, src.data(), width, height, width, h, 0, height);
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(b.log.empty());
}

}  // namespace

// The downsampler: construction and buffers, the box average, the ratio-4 and ratio-8 passes against the per-pixel
// formula, and the quarter-size plane of a warped frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "resample/downsampler.h"
#include "support/alloc_fail.h"
#include "support/homography.h"
#include "support/log_capture.h"
#include "unit/resample/downsampler_test_peer.h"
#include "unit/resample/fast_warp_test_peer.h"
#include "unit/resample/resample_reference.h"

namespace {

using quorvel_test::LogCapture;
using resample_ref::Plane;
using testing::ElementsAre;
using ZQ_ALGO::DownSampler;

std::unique_ptr<DownSampler> MakeDownSampler()
{
    auto ds = std::make_unique<DownSampler>(8);
    EXPECT_TRUE(ds->AllocateBuffer());
    return ds;
}

Plane Bytes(const unsigned char* p, size_t n) { return Plane(p, p + n); }

// An accepted ratio sets passFactor to half of it and tapOffset to a quarter: 8 gives 4 and 2, 4
// gives 2 and 1, and 0 passes as a multiple of four with both factors 0. A refused ratio logs one
// error and falls back to 8, so 12 ends with the same 4 and 2.
TEST(DownSampler, ConstructorAcceptsMultiplesOfFourUpToEight)
{
    struct Case {
        int ratio;
        bool accepted;
        int passFactor;
        int tapOffset;
    };
    const Case cases[] = {{8, true, 4, 2},   {4, true, 2, 1},  {0, true, 0, 0},  {12, false, 4, 2},
                          {16, false, 4, 2}, {6, false, 4, 2}, {3, false, 4, 2}, {1, false, 4, 2}};
    for (const Case& c : cases) {
        // The capture has to exist before the object, since the error comes from the constructor.
        LogCapture log;
        DownSampler ds(c.ratio);
        EXPECT_EQ(Peer(ds).ratio(), c.accepted ? c.ratio : 8) << c.ratio;
        EXPECT_EQ(Peer(ds).passFactor(), c.passFactor) << c.ratio;
        EXPECT_EQ(Peer(ds).tapOffset(), c.tapOffset) << c.ratio;
        EXPECT_EQ(Peer(ds).dst(), nullptr);
        EXPECT_EQ(Peer(ds).half(), nullptr);
        EXPECT_EQ(Peer(ds).warpHalf(), nullptr);
        EXPECT_EQ(Peer(ds).dsHor(), nullptr);
        EXPECT_EQ(log.Strings(),
                  c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"E:Unsupported downsample ratio!"})
            << c.ratio;
    }
}

// Fails the n-th allocation in turn. The order is dst, half, warpHalf, dsHor, so with n = 3 dst
// and half stay set while warpHalf and dsHor are null. A failure releases nothing that was already
// made.
TEST(DownSampler, AllocationFailureNamesTheBufferAndKeepsTheOthersForTheDestructor)
{
    // The second and third texts are the same: a failure of warpHalf is reported under the name
    // half.
    const char* messages[] = {"E:Allocate buffer for dst fail!", "E:Allocate buffer for half fail!",
                              "E:Allocate buffer for half fail!", "E:Allocate buffer for dsHor fail!"};
    for (int n = 1; n <= 4; ++n) {
        DownSampler ds(8);
        LogCapture log;
        {
            quorvel_test::ScopedAllocFailure fail(n);
            EXPECT_FALSE(ds.AllocateBuffer()) << n;
        }
        EXPECT_THAT(log.Strings(), ElementsAre(messages[n - 1])) << n;
        unsigned char* const buffers[] = {Peer(ds).dst(), Peer(ds).half(), Peer(ds).warpHalf(), Peer(ds).dsHor()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buffers[i] != nullptr, i < n - 1) << "failure " << n << " buffer " << i;
        }
    }  // the sanitizer build reports any leak of the buffers made before the failure
    DownSampler ds(8);
    quorvel_test::ScopedAllocFailure none(0);
    EXPECT_TRUE(ds.AllocateBuffer());
    // Exactly four nothrow allocations in a successful run means the loop above failed each one of
    // them once.
    EXPECT_EQ(quorvel_test::NothrowAllocCount(), 4);
}

// The box average works in steps of eight half-size pixels and leaves the rest of each row alone.
// Width 46 has halfWidth 23, so two steps write 16 columns and 7 stay untouched, with a warning.
// Width 17 halves to 8, which is one whole step, so there is no warning.
TEST(DownSampler, BoxAverageWritesWholeStepsOnlyAndWarnsOtherwise)
{
    struct Case {
        int height;
        int width;
        int writtenCols;  // per half-size row
        bool warns;
    };
    const Case cases[] = {
        {4, 20, 8, true},    // halfWidth 10
        {4, 16, 8, false},   // exactly one step
        {4, 17, 8, false},   // odd width: halfWidth 8
        {4, 48, 24, false},  // three steps
        {4, 46, 16, true},   // halfWidth 23
        {4, 14, 0, true},    // below 16: nothing
        {4, 8, 0, true},     // halfWidth 4
        {1, 32, 0, false},   // one row: no half-size row
        {3, 32, 16, false},  // the odd last row is ignored
    };
    for (const Case& c : cases) {
        auto ds = MakeDownSampler();
        // Three padding bytes per row make a walk by width instead of stride give wrong averages.
        const int stride = c.width + 3;
        const Plane src = resample_ref::RandomPlane(static_cast<size_t>(c.height) * stride, c.width);
        // The whole buffer is marked, and compared whole below, so a write past the last half-size
        // row is caught as well as one in the skipped columns.
        std::memset(Peer(*ds).half(), 0x5A, DownSampler::kHalfBytes);
        Plane expected(DownSampler::kHalfBytes, 0x5A);
        resample_ref::BoxAverage(src.data(), c.height, c.width, stride, expected);
        LogCapture log;
        EXPECT_EQ(ds->ProcessHalf(const_cast<unsigned char*>(src.data()), c.height, c.width, stride), Peer(*ds).half());
        EXPECT_EQ(Bytes(Peer(*ds).half(), DownSampler::kHalfBytes), expected) << c.width;
        const int halfWidth = c.width >> 1;
        for (int i = 0; i < (c.height >> 1); ++i) {
            for (int col = c.writtenCols; col < halfWidth; ++col) {
                EXPECT_EQ(Peer(*ds).half()[static_cast<size_t>(i) * halfWidth + col], 0x5A)
                    << c.width << " col " << col;
            }
        }
        const std::string warn = "W:halfWidth(" + std::to_string(halfWidth) + ") can not be divided by STEPNEON(8)";
        EXPECT_EQ(log.Strings(), c.warns ? std::vector<std::string>{warn} : std::vector<std::string>{}) << c.width;
        // The box average stores no sizes.
        EXPECT_EQ(Peer(*ds).height(), 0);
        EXPECT_EQ(Peer(*ds).width(), 0);
    }
}

TEST(DownSampler, BoxAverageOfWidthTwentyLogsTenAndEight)
{
    auto ds = MakeDownSampler();
    const Plane src(4 * 20, 200);
    LogCapture log;
    ds->ProcessHalf(const_cast<unsigned char*>(src.data()), 4, 20, 20);
    EXPECT_THAT(log.Strings(), ElementsAre("W:halfWidth(10) can not be divided by STEPNEON(8)"));
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Peer(*ds).half()[c], 200);
        EXPECT_EQ(Peer(*ds).half()[10 + c], 200);
    }
    EXPECT_EQ(Peer(*ds).half()[8], 0);  // zeroed at allocation, never written
    EXPECT_EQ(Peer(*ds).half()[9], 0);
}

// Ratio 8 and ratio 4 over many sizes against the per-pixel formula, random content.
TEST(DownSampler, EveryOutputPixelObeysTheFilterFormula)
{
    // Sizes below the ratio give an output with no rows or no columns. The largest pair, 768 x
    // 1440, has a half-size plane of 384 x 720, which fills half completely.
    const int heights[] = {1, 2, 4, 7, 8, 9, 12, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 64, 100, 143, 576, 767, 768};
    const int widths[] = {1, 2, 4, 7, 8, 9, 12, 16, 17, 20, 24, 31, 32, 33, 40, 47, 63, 64, 100, 190, 768, 1439, 1440};
    auto ds = MakeDownSampler();
    uint32_t seed = 1;
    for (int h : heights) {
        for (int w : widths) {
            const int stride = w + static_cast<int>(seed % 3);
            const Plane src = resample_ref::RandomPlane(static_cast<size_t>(h) * stride, ++seed);
            // Ratio 8 reads what half held in the columns the box average does not write.
            const Plane halfBefore = Bytes(Peer(*ds).half(), DownSampler::kHalfBytes);
            const Plane expected8 = resample_ref::Downsample8(src.data(), h, w, stride, halfBefore);
            unsigned char* out = ds->Process(const_cast<unsigned char*>(src.data()), h, w, stride, 8);
            ASSERT_EQ(out, Peer(*ds).dst());
            ASSERT_EQ(Peer(*ds).outHeight(), h / 8);
            ASSERT_EQ(Peer(*ds).outWidth(), w / 8);
            ASSERT_EQ(Bytes(out, expected8.size()), expected8) << "ratio 8, " << h << " x " << w;

            // Ratio 4 takes a plane already at half size, packed at w >> 1, while h and w stay the
            // full-size dimensions.
            const Plane halfPlane = resample_ref::RandomPlane(static_cast<size_t>(h >> 1) * (w >> 1), ++seed);
            const Plane expected4 = resample_ref::Downsample4(halfPlane.data(), h, w);
            // The stride argument plays no part in ratio 4; following 9999 would run far outside
            // the small planes.
            out = ds->Process(const_cast<unsigned char*>(halfPlane.data()), h, w, 9999, 4);
            ASSERT_EQ(Peer(*ds).outHeight(), h / 4);
            ASSERT_EQ(Peer(*ds).outWidth(), w / 4);
            ASSERT_EQ(Bytes(out, expected4.size()), expected4) << "ratio 4, " << h << " x " << w;
        }
    }
}

TEST(DownSampler, ConstantPlanes)
{
    auto ds = MakeDownSampler();
    const int h = 96;
    const int w = 160;
    for (int value = 0; value <= 255; ++value) {
        const Plane full(static_cast<size_t>(h) * w, static_cast<uint8_t>(value));
        const Plane halfPlane(static_cast<size_t>(h / 2) * (w / 2), static_cast<uint8_t>(value));
        // Both passes see a constant: white gives 254 through the capped entries, multiples of 8 stay exact with
        // ratio 4.
        const int pass4 = resample_ref::FilterAt(std::vector<int>(8, value), 1, 2, 1, 4);
        // The second pass filters the first one's rounded result. For 255 the ratio-4 terms are 32
        // + 95 + 95 + 32 = 254, and 254 filtered again gives the same four terms, so the loss does
        // not grow.
        const int expected4 = resample_ref::FilterAt(std::vector<int>(8, pass4), 1, 2, 1, 4);
        // Ratio 8 shrinks by four per pass, with eight taps from offset 2: 255 gives 8 + 24 + 40 +
        // 55 = 127 on each side of the centre, so 254.
        const int pass8 = resample_ref::FilterAt(std::vector<int>(8, value), 1, 4, 2, 8);
        const int expected8 = resample_ref::FilterAt(std::vector<int>(8, pass8), 1, 4, 2, 8);
        if (value == 255) {
            EXPECT_EQ(expected4, 254);
            EXPECT_EQ(expected8, 254);
        }
        // Weights 1, 3, 3, 1 over 8 give whole terms for multiples of 8, so nothing is rounded: 8
        // becomes 1 + 3 + 3 + 1.
        if (value % 8 == 0) {
            EXPECT_EQ(expected4, value);
        }
        unsigned char* out = ds->Process(const_cast<unsigned char*>(halfPlane.data()), h, w, w, 4);
        for (int i = 0; i < (h / 4) * (w / 4); ++i) {
            ASSERT_EQ(out[i], expected4) << value;
        }
        out = ds->Process(const_cast<unsigned char*>(full.data()), h, w, w, 8);
        for (int i = 0; i < (h / 8) * (w / 8); ++i) {
            ASSERT_EQ(out[i], expected8) << value;
        }
    }
}

// Lights one half-size row at a time and reads how much of it reaches the chosen output row. Taps
// that fall outside the plane fold back onto rows inside, which adds weights together: at ratio 8,
// half row 1 gets 1 + 7 = 8 of 32 in output row 0, and so 8 * 4 = 32 in dsHor.
TEST(DownSampler, RowReductionReflectsAtBothEnds)
{
    struct Case {
        int ratio;
        int height;
        int width;
        int outRow;
        // Entries left out of the lists below are zero, so rows that must not contribute are
        // checked too. Each list adds up to 32 or 8.
        int weights[24];  // weight of half-size row r in output row outRow, in 32nds (ratio 8) or 8ths (ratio 4)
    };
    const Case cases[] = {
        // 32 x 32, ratio 8: output row 0 reads rows 1, 0, 0, 1, 2, 3, 4, 5; output row 3 reads 10 .. 15, 15, 14.
        {8, 32, 32, 0, {3 + 5, 1 + 7, 7, 5, 3, 1}},
        {8, 32, 32, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 5, 7, 7 + 1, 5 + 3}},
        // 24 x 64, ratio 4: output row 5 reads rows 9, 10, 11, 11.
        {4, 24, 64, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3 + 1}},
        {4, 24, 64, 0, {3 + 1, 3, 1}},
        // A single output reflects at both ends: 8 x 32, ratio 8, reads rows 1, 0, 0, 1, 2, 3, 3, 2 of four;
        // 4 x 32, ratio 4, reads rows 0, 0, 1, 1 of two.
        {8, 8, 32, 0, {3 + 5, 1 + 7, 7 + 1, 5 + 3}},
        {4, 4, 32, 0, {1 + 3, 3 + 1}},
    };
    for (const Case& c : cases) {
        auto ds = MakeDownSampler();
        const int rows = c.height / 2;
        const int cols = c.width / 2;
        for (int r = 0; r < rows; ++r) {
            // A row of 128 gives, per tap, exactly weight * 128 / sum: 4 per 32nd, 16 per 8th. The row reduction's
            // output in dsHor then shows the weights.
            Plane halfPlane(static_cast<size_t>(rows) * cols, 0);
            std::memset(halfPlane.data() + static_cast<size_t>(r) * cols, 128, cols);
            unsigned char* out;
            if (c.ratio == 4) {
                out = ds->Process(halfPlane.data(), c.height, c.width, c.width, 4);
            } else {
                // A full-size plane whose 2 x 2 box average is that half-size plane.
                Plane full(static_cast<size_t>(c.height) * c.width, 0);
                std::memset(full.data() + static_cast<size_t>(2 * r) * c.width, 128, 2 * c.width);
                out = ds->Process(full.data(), c.height, c.width, c.width, 8);
            }
            ASSERT_EQ(out, Peer(*ds).dst());
            const int unit = c.ratio == 8 ? 4 : 16;
            // dsHor holds the result after the rows are reduced but before the columns are, so its
            // rows are still half-size wide and are addressed with cols. The first column stands
            // for the whole row, since each input row is constant.
            EXPECT_EQ(Peer(*ds).dsHor()[static_cast<size_t>(c.outRow) * cols], c.weights[r] * unit)
                << "ratio " << c.ratio << " output row " << c.outRow << " half row " << r;
        }
    }
}

// Ratios without a filter still update the output size and return dst, but write no pixels. The
// division truncates and keeps the sign: 64 / -4 is -16 and 64 / 3 is 21.
TEST(DownSampler, OtherRatiosLeaveDstAndRatioZeroReportsTheDivision)
{
    auto ds = MakeDownSampler();
    std::memset(Peer(*ds).dst(), 0x33, DownSampler::kDstBytes);
    const Plane src(64 * 64, 9);
    for (int ratio : {2, 3, 16, -4, 1, 5}) {
        LogCapture log;
        EXPECT_EQ(ds->Process(const_cast<unsigned char*>(src.data()), 64, 64, 64, ratio), Peer(*ds).dst()) << ratio;
        EXPECT_TRUE(log.Lines().empty()) << ratio;
        EXPECT_EQ(Peer(*ds).outHeight(), 64 / ratio);
    }
    LogCapture log;
    // Nothing can be divided by ratio 0, so the output size stays at the full 64 and 48, with two
    // messages. Height, width and stride all differ so that a mix-up would show.
    EXPECT_EQ(ds->Process(const_cast<unsigned char*>(src.data()), 64, 48, 70, 0), Peer(*ds).dst());
    EXPECT_THAT(log.Strings(), ElementsAre("E:dividsion error!", "E:dividsion error!"));
    EXPECT_EQ(Peer(*ds).outHeight(), 64);
    EXPECT_EQ(Peer(*ds).outWidth(), 48);
    EXPECT_EQ(Peer(*ds).stride(), 70);
    EXPECT_EQ(Peer(*ds).passFactor(), 0);
    EXPECT_EQ(Peer(*ds).tapOffset(), 0);
    for (size_t i = 0; i < DownSampler::kDstBytes; ++i) {
        ASSERT_EQ(Peer(*ds).dst()[i], 0x33) << i;
    }
}

TEST(DownSampler, RatioFourReadsOnlyTheHalfPlaneAndKeepsHalf)
{
    // The usual chain: ProcessHalf, then ratio 4 on the plane it returned.
    auto ds = MakeDownSampler();
    const Plane src = resample_ref::RandomPlane(96 * 128, 77);
    // The returned plane lies in the object's own half buffer, so the next call gets one of its
    // own buffers as input.
    unsigned char* halfPlane = ds->ProcessHalf(const_cast<unsigned char*>(src.data()), 96, 128, 128);
    const Plane halfCopy = Bytes(halfPlane, 48 * 64);
    const Plane expected = resample_ref::Downsample4(halfCopy.data(), 96, 128);
    unsigned char* out = ds->Process(halfPlane, 96, 128, 128, 4);
    EXPECT_EQ(Bytes(out, expected.size()), expected);
    EXPECT_EQ(Bytes(Peer(*ds).half(), halfCopy.size()), halfCopy);
}

// The dispatch table of the fast warp is filled by the constructor, before any buffer exists.
TEST(DownSampler, ConstructorFillsTheFastWarpDispatchTable)
{
    // There is no AllocateBuffer call here, so only the constructor can have filled the table.
    DownSampler ds(8);
    ZQ_ALGO::FastWarp filled;
    filled.FillFuncTable();
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 3; ++b) {
            EXPECT_TRUE(Peer(Peer(ds).fastWarp()).funcTable()[a][b] == Peer(filled).funcTable()[a][b])
                << "A" << a + 1 << "B" << b;
        }
    }
}

const CameraMotionResult kIdentity = quorvel_test::Motion({1, 0, 0, 0, 1, 0, 0, 0, 1});

// The warp wants all three diagonal elements above zero. The cases break that with 0, -1, -0.0 and
// -2; -0.0 is refused as well because it compares equal to zero. After a refusal warpHalf keeps
// its old content, and the quarter-size output is made from that rather than from the new source.
TEST(DownSamplerQuarterWarp, RefusedHomographyKeepsWarpHalfAndStillShrinksIt)
{
    const CameraMotionResult refused[] = {
        quorvel_test::Motion({0, 0, 0, 0, 1, 0, 0, 0, 1}),
        quorvel_test::Motion({-1, 0, 0, 0, 1, 0, 0, 0, 1}),
        quorvel_test::Motion({1, 0, 0, 0, -0.0f, 0, 0, 0, 1}),
        quorvel_test::Motion({1, 0, 0, 0, 1, 0, 0, 0, -2}),
    };
    DownSampler ds(8);
    ASSERT_TRUE(ds.AllocateBuffer());
    const int h = 48;
    const int w = 80;
    const Plane previous = resample_ref::RandomPlane(DownSampler::kHalfBytes, 3);
    const Plane src = resample_ref::RandomPlane((h / 2) * (w / 2), 4);
    for (const CameraMotionResult& m : refused) {
        std::copy(previous.begin(), previous.end(), Peer(ds).warpHalf());
        LogCapture log;
        unsigned char* out = ds.ProcessQuaterWithWarp(const_cast<unsigned char*>(src.data()), h, w, w, m);
        EXPECT_THAT(log.Strings(), ElementsAre("E:large camera motion, exit GetWarp"));
        EXPECT_EQ(out, Peer(ds).dst());
        EXPECT_EQ(Plane(Peer(ds).warpHalf(), Peer(ds).warpHalf() + DownSampler::kHalfBytes), previous);
        const Plane expected = resample_ref::Downsample4(previous.data(), h, w);
        EXPECT_EQ(Plane(out, out + expected.size()), expected);
    }
}

TEST(DownSamplerQuarterWarp, LargestFrameFillsWarpHalfExactly)
{
    DownSampler ds(8);
    ASSERT_TRUE(ds.AllocateBuffer());
    // At 768 x 1440 the half-size plane is 384 x 720 = 276480 bytes, all of warpHalf. A short copy
    // or a shifted row would break the comparison over the full buffer.
    const Plane src = resample_ref::RandomPlane(DownSampler::kHalfBytes, 768);
    LogCapture log;
    unsigned char* out = ds.ProcessQuaterWithWarp(const_cast<unsigned char*>(src.data()), 768, 1440, 1440, kIdentity);
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_EQ(out, Peer(ds).dst());
    EXPECT_EQ(Plane(Peer(ds).warpHalf(), Peer(ds).warpHalf() + DownSampler::kHalfBytes), src);
    const Plane expected = resample_ref::Downsample4(src.data(), 768, 1440);
    EXPECT_EQ(Plane(out, out + expected.size()), expected);
    EXPECT_EQ(Peer(ds).outHeight(), 192);
    EXPECT_EQ(Peer(ds).outWidth(), 360);
    EXPECT_EQ(Peer(ds).passFactor(), 2);
    EXPECT_EQ(Peer(ds).tapOffset(), 1);
}

// Goes just over the limit in each direction: 385 x 720 = 277200 and 384 x 721 = 276864 bytes
// against 276480. The call returns null instead of dst, so callers have to check the result, and
// warpHalf is left as it was.
TEST(DownSamplerQuarterWarp, PlaneBeyondWarpHalfIsRefused)
{
    DownSampler ds(8);
    ASSERT_TRUE(ds.AllocateBuffer());
    std::memset(Peer(ds).warpHalf(), 0x11, DownSampler::kHalfBytes);
    const Plane src(400 * 721, 1);
    for (const auto& s : {std::pair<int, int>{770, 1440}, std::pair<int, int>{768, 1442}}) {
        LogCapture log;
        EXPECT_EQ(ds.ProcessQuaterWithWarp(const_cast<unsigned char*>(src.data()), s.first, s.second, s.second,
                                           kIdentity),
                  nullptr);
        EXPECT_THAT(log.Strings(), ElementsAre("E:No enough space for warp!"));
        // The output size is already updated when the space check refuses, so 770 leaves outHeight
        // at 192.
        EXPECT_EQ(Peer(ds).outHeight(), s.first / 4);
    }
    for (size_t i = 0; i < DownSampler::kHalfBytes; ++i) {
        ASSERT_EQ(Peer(ds).warpHalf()[i], 0x11) << i;
    }
}

TEST(DownSamplerQuarterWarp, EmptyHalfPlaneReportsTheRefusedFill)
{
    // A one-row frame has no half-size row: the bounds-checked fill of zero bytes fails and says so.
    DownSampler ds(8);
    ASSERT_TRUE(ds.AllocateBuffer());
    const Plane src(16, 1);
    LogCapture log;
    // The failed fill is only logged: the call goes on and returns dst, unlike the null for a
    // plane that is too large. The output has 1 / 4 = 0 rows.
    EXPECT_EQ(ds.ProcessQuaterWithWarp(const_cast<unsigned char*>(src.data()), 1, 16, 16, kIdentity), Peer(ds).dst());
    EXPECT_THAT(log.Strings(), ElementsAre("E:memsetSec return error"));
}

}  // namespace

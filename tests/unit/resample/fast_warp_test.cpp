// The fast quarter-size warp: its dispatch table, the clipping and run copy against a step-by-step transcription,
// exact results for the motions it serves, and safety for any homography.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "resample/fast_warp.h"
#include "support/homography.h"
#include "support/log_capture.h"
#include "unit/resample/fast_warp_test_peer.h"
#include "unit/resample/resample_reference.h"

namespace {

using quorvel_test::LogCapture;
using resample_ref::Plane;
using testing::ElementsAre;
using ZQ_ALGO::FastWarp;

using quorvel_test::Motion;

const CameraMotionResult kIdentity = Motion({1, 0, 0, 0, 1, 0, 0, 0, 1});

// A warp with its dispatch table filled, as the owning downsampler's constructor leaves it.
FastWarp FilledWarp()
{
    FastWarp warp;
    warp.FillFuncTable();
    return warp;
}

// Runs FastWarp::GetWarp on a source that ends exactly at the end of its allocation, into an output with guard bytes
// on both sides; checks the guards and returns the rows x cols output.
Plane WarpGuarded(FastWarp& warp, const Plane& src, int rows, int cols, const CameraMotionResult& motion,
                  uint8_t fill = 0xC7)
{
    constexpr size_t kGuard = 64;
    const size_t bytes = static_cast<size_t>(rows) * cols;
    std::unique_ptr<uint8_t[]> tight(new uint8_t[bytes == 0 ? 1 : bytes]);
    std::copy(src.begin(), src.end(), tight.get());
    Plane out(bytes + 2 * kGuard, fill);
    warp.GetWarp(tight.get(), out.data() + kGuard, rows, cols, motion);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(out[i], fill) << "write before the output at " << i;
        EXPECT_EQ(out[kGuard + bytes + i], fill) << "write after the output at " << i;
    }
    return Plane(out.begin() + kGuard, out.begin() + kGuard + bytes);
}

Plane Reference(const Plane& src, int rows, int cols, const CameraMotionResult& motion, uint8_t fill = 0xC7)
{
    Plane out(static_cast<size_t>(rows) * cols, fill);
    resample_ref::FastWarp(src.data(), out.data(), rows, cols, motion.homoMat);
    return out;
}

TEST(FastWarp, DispatchTableHoldsTheTwentyFourRowFunctions)
{
    FastWarp warp = FilledWarp();
    const FastWarp::RowFunc expected[8][3] = {
        {&FastWarp::FuncA1B0, &FastWarp::FuncA1B1, &FastWarp::FuncA1B2},
        {&FastWarp::FuncA2B0, &FastWarp::FuncA2B1, &FastWarp::FuncA2B2},
        {&FastWarp::FuncA3B0, &FastWarp::FuncA3B1, &FastWarp::FuncA3B2},
        {&FastWarp::FuncA4B0, &FastWarp::FuncA4B1, &FastWarp::FuncA4B2},
        {&FastWarp::FuncA5B0, &FastWarp::FuncA5B1, &FastWarp::FuncA5B2},
        {&FastWarp::FuncA6B0, &FastWarp::FuncA6B1, &FastWarp::FuncA6B2},
        {&FastWarp::FuncA7B0, &FastWarp::FuncA7B1, &FastWarp::FuncA7B2},
        {&FastWarp::FuncA8B0, &FastWarp::FuncA8B1, &FastWarp::FuncA8B2},
    };
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 3; ++b) {
            EXPECT_TRUE(Peer(warp).funcTable()[a][b] == expected[a][b]) << "A" << a + 1 << "B" << b;
            // Each does one thing to the row, with the crossing of its own edge.
            FastWarp w = warp;
            const ZQ_ALGO::FastWarpTestPeer row(w);
            row.rowBegin() = 3;
            row.rowEnd() = 30;
            row.rowEmpty() = false;
            row.crossLeft() = 10;
            row.crossTop() = 11;
            row.crossRight() = 12;
            row.crossBottom() = 13;
            const FastWarp::RowFunc func = row.funcTable()[a][b];
            (w.*func)();
            const int cross = 10 + a / 2;
            const int effect = resample_ref::kClipEffect[a][b];
            EXPECT_EQ(row.rowEmpty(), effect == 1) << "A" << a + 1 << "B" << b;
            EXPECT_EQ(row.rowBegin(), effect == 2 ? cross : 3) << "A" << a + 1 << "B" << b;
            EXPECT_EQ(row.rowEnd(), effect == 3 ? cross + 1 : 30) << "A" << a + 1 << "B" << b;
        }
    }
}

// Rows whose top and bottom crossings have vanishing denominators (no perspective term) lie wholly inside or
// outside those edges: the identity must copy every pixel.
TEST(FastWarp, IdentityCopiesTheHalfPlaneExactly)
{
    FastWarp warp = FilledWarp();
    const int sizes[][2] = {{1, 1},  {1, 2},   {2, 1},   {2, 2},    {3, 5},   {7, 64},   {7, 65},
                            {9, 66}, {5, 130}, {5, 131}, {12, 200}, {24, 40}, {48, 719}, {384, 720}};
    for (const auto& s : sizes) {
        const Plane src = resample_ref::RandomPlane(static_cast<size_t>(s[0]) * s[1], s[0] * 1000 + s[1]);
        LogCapture log;
        const Plane out = WarpGuarded(warp, src, s[0], s[1], kIdentity);
        EXPECT_TRUE(log.Lines().empty()) << s[0] << " x " << s[1];
        if (s[1] == 1) {
            // One writable column is never enough for the row walk: such rows stay 0.
            EXPECT_EQ(out, Plane(out.size(), 0)) << s[0] << " x " << s[1];
        } else {
            EXPECT_EQ(out, src) << s[0] << " x " << s[1];
        }
    }
}

// Integer shifts on the half-size grid (2t on the full-size one) and a vertical zoom: pixels that map outside
// stay 0, whole rows outside the top or bottom edge included.
TEST(FastWarp, ShiftsAndZoomSampleTheMappedPixel)
{
    struct Case {
        const char* name;
        CameraMotionResult motion;
        int dx;  // source column = x + dx
        int dy;  // source row = y * sy + dy
        int sy;
    };
    const Case cases[] = {
        {"right 3", Motion({1, 0, 6, 0, 1, 0, 0, 0, 1}), 3, 0, 1},
        {"left 2", Motion({1, 0, -4, 0, 1, 0, 0, 0, 1}), -2, 0, 1},
        {"down 5", Motion({1, 0, 0, 0, 1, 10, 0, 0, 1}), 0, 5, 1},
        {"up 4, left 1", Motion({1, 0, -2, 0, 1, -8, 0, 0, 1}), -1, -4, 1},
        {"rows doubled", Motion({1, 0, 0, 0, 2, 0, 0, 0, 1}), 0, 0, 2},
    };
    const int rows = 30;
    const int cols = 90;
    FastWarp warp = FilledWarp();
    const Plane src = resample_ref::RandomPlane(rows * cols, 5);
    for (const Case& c : cases) {
        const Plane out = WarpGuarded(warp, src, rows, cols, c.motion);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                const int sx = x + c.dx;
                const int sy = y * c.sy + c.dy;
                const bool inside = sx >= 0 && sx < cols && sy >= 0 && sy < rows;
                EXPECT_EQ(out[y * cols + x], inside ? src[sy * cols + sx] : 0) << c.name << " at " << x << ", " << y;
            }
        }
        EXPECT_EQ(out, Reference(src, rows, cols, c.motion)) << c.name;
    }
}

// With coded sources (value = column + 1, row + 1) the output tells which source pixel each output pixel took.
void ExpectNearTruePosition(FastWarp& warp, int rows, int cols, const CameraMotionResult& motion)
{
    Plane colCode(rows * cols), rowCode(rows * cols);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            colCode[y * cols + x] = static_cast<uint8_t>(x + 1);
            rowCode[y * cols + x] = static_cast<uint8_t>(y + 1);
        }
    }
    const Plane outCol = WarpGuarded(warp, colCode, rows, cols, motion);
    const Plane outRow = WarpGuarded(warp, rowCode, rows, cols, motion);
    const float* h = motion.homoMat;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const double d = 2.0 * h[6] * x + 2.0 * h[7] * y + h[8];
            const double u = (h[0] * x + h[1] * y + 0.5 * h[2]) / d;
            const double v = (h[3] * x + h[4] * y + 0.5 * h[5]) / d;
            const int c = outCol[y * cols + x];
            const int r = outRow[y * cols + x];
            ASSERT_EQ(c == 0, r == 0) << x << ", " << y;
            if (c != 0) {
                EXPECT_LE(std::fabs((c - 1) - u), 1.0) << "column at " << x << ", " << y;
                EXPECT_LE(std::fabs((r - 1) - v), 1.0) << "row at " << x << ", " << y;
            } else if (x < cols - 1 && u >= 0.5 && u <= cols - 2.5 && v >= 0.5 && v <= rows - 1.5) {
                ADD_FAILURE() << "pixel well inside left 0 at " << x << ", " << y << " (u " << u << ", v " << v << ")";
            }
        }
    }
}

TEST(FastWarp, PerspectiveExampleLeavesRowZeroAndFillsTheRestInRuns)
{
    const CameraMotionResult motion = Motion({1.001f, 0.01f, 1.5f, -0.01f, 1.002f, -2.2f, 0.0001f, 0.0002f, 1.0f});
    const int rows = 24;
    const int cols = 40;
    FastWarp warp = FilledWarp();
    const Plane src = resample_ref::RandomPlane(rows * cols, 24);
    const Plane out = WarpGuarded(warp, src, rows, cols, motion);
    for (int x = 0; x < cols; ++x) {
        EXPECT_EQ(out[x], 0) << x;
    }
    EXPECT_EQ(out, Reference(src, rows, cols, motion));
    ExpectNearTruePosition(warp, rows, cols, motion);
}

TEST(FastWarp, SmallCameraMotionsStayWithinAPixelOfTheTruePosition)
{
    const CameraMotionResult motions[] = {
        Motion({1.0f, 0.02f, -3.0f, -0.02f, 1.0f, 2.5f, 0.0f, 0.0f, 1.0f}),          // rotation
        Motion({1.01f, 0.0f, -0.8f, 0.0f, 1.01f, -0.5f, 0.0f, 0.0f, 1.0f}),          // zoom in
        Motion({0.98f, -0.01f, 2.0f, 0.01f, 0.98f, 1.0f, -0.0001f, 0.0001f, 1.0f}),  // zoom out, perspective
        Motion({2.0f, 0.04f, 3.0f, -0.04f, 2.0f, -5.0f, 0.0f, 0.0004f, 2.0f}),       // scaled form
    };
    FastWarp warp = FilledWarp();
    for (const CameraMotionResult& m : motions) {
        ExpectNearTruePosition(warp, 60, 90, m);
    }
}

// Random and pathological homographies: the same bytes as the transcription, nothing read or written outside.
TEST(FastWarp, AnyHomographyMatchesTheTranscriptionAndStaysInside)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3e38f;
    std::vector<CameraMotionResult> motions = {
        Motion({nan, 0, 0, 0, 1, 0, 0, 0, 1}),
        Motion({1, nan, 0, 0, 1, 0, 0, 0, 1}),
        Motion({1, 0, nan, 0, 1, nan, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, nan, nan, 1}),
        Motion({1, 0, 0, 0, 1, 0, 0, 0, nan}),
        Motion({inf, 0, 0, 0, inf, 0, 0, 0, inf}),
        Motion({1, inf, -inf, 0, 1, 0, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, inf, -inf, 1}),
        Motion({big, big, big, big, big, big, big, big, big}),
        Motion({1e30f, -1e30f, 1e30f, 1e30f, 1e30f, -1e30f, 1e30f, 1e30f, 1e30f}),
        Motion({1e-30f, 0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f}),
        Motion({1, 0, 0, 0, 1, 0, 0, 0, 1e-38f}),
        Motion({1, 0, 1e9f, 0, 1, -1e9f, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, 0, 0, 0.001f}),
        Motion({1, 0, 0, 0, 1, 0, -1, -1, 1}),
        Motion({1, 0, 0, 0, 1, 0, 0.01f, 0, 1}),
        Motion({1, 5, 0, -5, 1, 0, 0, 0, 1}),
        Motion({100, 0, 0, 0, 0.01f, 0, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, 0.5f / 89.5f, 0, 1}),  // right-edge denominator of a 90-column row vanishes
        Motion({1, 0, 0, 1, 1, 0, -1, 0, 1}),            // left-edge and top-edge denominators vanish
    };
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> small(-0.05f, 0.05f);
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i) {
        const bool mild = i % 2 == 0;
        auto r = [&](float scale) { return (mild ? small(rng) : wide(rng)) * scale; };
        motions.push_back(Motion({1 + r(1), r(1), r(40), r(1), 1 + r(1), r(40), r(0.01f), r(0.01f), 1 + r(0.2f)}));
    }
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 90}, {30, 90}, {17, 33}};
    FastWarp warp = FilledWarp();
    for (size_t m = 0; m < motions.size(); ++m) {
        for (const auto& s : sizes) {
            const Plane src = resample_ref::RandomPlane(static_cast<size_t>(s[0]) * s[1], static_cast<uint32_t>(m));
            const Plane out = WarpGuarded(warp, src, s[0], s[1], motions[m]);
            ASSERT_EQ(out, Reference(src, s[0], s[1], motions[m]))
                << "homography " << m << ", " << s[0] << " x " << s[1];
        }
    }
}

TEST(FastWarp, RowsOfAParallelEdgeAreWhollyInOrOut)
{
    // The right-edge denominator m00 - C * m20 vanishes; u - C then has one sign along each row. Here u < C for
    // every column (u = x / (1 + x / C) on row 0), so no row is cut by that edge.
    const int rows = 30;
    const int cols = 90;
    const float c = cols - 0.5f;
    const CameraMotionResult motion = Motion({1, 0, 0, 0, 1, 0, 0.5f / c, 0, 1});
    FastWarp warp = FilledWarp();
    const Plane src(rows * cols, 9);
    const Plane out = WarpGuarded(warp, src, rows, cols, motion);
    EXPECT_EQ(out, Reference(src, rows, cols, motion));
    for (int x = 0; x + 1 < cols; ++x) {
        EXPECT_EQ(out[x], 9) << x;  // row 0: v = 0, u inside for all x
    }
}

}  // namespace

// The flow estimator: work-buffer layout, frame handling, the border-weighted system terms and the box-summed solve;
// and the flow of whole frames, computed with the library's row kernels, against a plain statement of the same
// single-precision operations pixel by pixel (the terms with their border weights, the 5 x 5 running box sums with
// repeated edges and the solve), compared as the bytes of every float of the field.
#include "optical_flow/optical_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "support/log_capture.h"
#include "unit/optical_flow/optical_flow_test_peer.h"

namespace {

using ZQ_ALGO::FRAME_FIRST;
using ZQ_ALGO::FRAME_SECOND;
using ZQ_ALGO::OpticalFlow;
using quorvel_test::LogCapture;
using testing::ElementsAre;

// Zeroes the whole struct so that the fields not set here have a fixed value. The width is
// unsigned and the height signed, which lets tests pass negative heights and huge widths.
OpticalFlowResult Geometry(int32_t height, uint32_t width)
{
    OpticalFlowResult r;
    std::memset(&r, 0, sizeof(r));
    r.flowHeight = height;
    r.flowWidth = width;
    return r;
}

// Smooth integer-only texture, so that the same frame is built on every architecture.
std::vector<uint8_t> Texture(int height, int width, uint32_t seed)
{
    // Four extra rows and columns let the 5 x 5 mean start at any frame pixel without clamping:
    // the last row reads noise rows up to height + 3.
    std::vector<int> noise(static_cast<size_t>(height + 4) * (width + 4));
    uint32_t s = seed;
    for (int& v : noise) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is identical
        // everywhere. The top byte is used because the low bits of such a generator repeat after
        // short periods.
        s = s * 1664525u + 1013904223u;
        v = static_cast<int>(s >> 24);
    }
    std::vector<uint8_t> frame(static_cast<size_t>(height) * width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int j = 0; j < 5; ++j) {
                for (int i = 0; i < 5; ++i) {
                    sum += noise[static_cast<size_t>(y + j) * (width + 4) + x + i];
                }
            }
            // The sum is at most 25 * 255 = 6375, so the integer mean never exceeds 255 and the
            // cast loses nothing.
            frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(sum / 25);
        }
    }
    return frame;
}

// Gives each test its own estimator with an allocated work buffer. Tests look at and fill the
// internal arrays through Peer, which lets them run a single step on chosen input instead of a
// whole frame.
class OpticalFlowTest : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests may use the arrays
    // without checking for null.
    void SetUp() override { ASSERT_TRUE(flow_.AllocateBuffer()); }

    // Fills the whole work buffer with a quiet NaN, so that any value not written by a step shows.
    void Poison()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (size_t i = 0; i < OpticalFlow::kWorkBytes / sizeof(float); ++i) {
            Peer(flow_).workBuf()[i] = nan;
        }
    }

    // The order matters: the first frame's expansion must be in place before the second is
    // processed. SetInput is repeated because Process drops the frame pointer, and both vectors
    // must live until their own Process has returned.
    void Run(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int32_t height, uint32_t width)
    {
        const OpticalFlowResult g = Geometry(height, width);
        flow_.SetInput(first.data(), g);
        flow_.Process(FRAME_FIRST);
        flow_.SetInput(second.data(), g);
        flow_.Process(FRAME_SECOND);
    }

    // Copies two floats per pixel at the processed width, which is 2 for an odd declared width. A
    // 12-row frame declared 7 wide therefore gives 48 floats, not 168.
    std::vector<float> Flow() const
    {
        return std::vector<float>(Peer(flow_).flowBuf(),
                                  Peer(flow_).flowBuf() +
                                      2 * static_cast<size_t>(Peer(flow_).width()) * Peer(flow_).height());
    }

    OpticalFlow flow_;
};

// The null pointers and zero sizes describe the state before AllocateBuffer. The first frame
// counts as missing from the start, which is what later stops a lone second frame from producing a
// flow.
TEST(OpticalFlowBuffer, ConstructionLeavesEverythingEmpty)
{
    OpticalFlow flow;
    EXPECT_EQ(Peer(flow).workBuf(), nullptr);
    EXPECT_EQ(Peer(flow).flowBuf(), nullptr);
    EXPECT_EQ(Peer(flow).prevExpansion(), nullptr);
    EXPECT_EQ(Peer(flow).currExpansion(), nullptr);
    EXPECT_EQ(Peer(flow).matrices(), nullptr);
    EXPECT_EQ(Peer(flow).input(), nullptr);
    EXPECT_EQ(Peer(flow).height(), 0);
    EXPECT_EQ(Peer(flow).width(), 0);
    EXPECT_TRUE(Peer(flow).firstFrameMissing());
}

// The offsets follow from the largest frame, 360 x 192 = 69120 pixels. Five floats per pixel take
// 1382400 bytes, three such arrays end at 4147200, and two floats per pixel of flow add 552960,
// which gives 4700160.
TEST(OpticalFlowBuffer, OneAllocationHoldsTheFourArraysAtFixedOffsets)
{
    OpticalFlow flow;
    quorvel_test::ResetAllocFailure();
    ASSERT_TRUE(flow.AllocateBuffer());
    EXPECT_EQ(quorvel_test::NothrowAllocCount(), 1);
    const char* base = reinterpret_cast<const char*>(Peer(flow).workBuf());
    EXPECT_EQ(reinterpret_cast<const char*>(Peer(flow).prevExpansion()) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(Peer(flow).currExpansion()) - base, 1382400);
    EXPECT_EQ(reinterpret_cast<const char*>(Peer(flow).matrices()) - base, 2764800);
    EXPECT_EQ(reinterpret_cast<const char*>(Peer(flow).flowBuf()) - base, 4147200);
    EXPECT_EQ(OpticalFlow::kWorkBytes, 4700160u);
    // The buffer must also start zeroed, over its full length and not just over the part a small
    // frame would use.
    for (size_t i = 0; i < OpticalFlow::kWorkBytes / sizeof(float); ++i) {
        ASSERT_EQ(Peer(flow).workBuf()[i], 0.0f) << i;
    }
}

TEST(OpticalFlowBuffer, AllocationFailureIsReportedWithoutALogLine)
{
    LogCapture log;
    OpticalFlow flow;
    {
        // The inner scope limits the forced failure to AllocateBuffer, so the checks that follow
        // can allocate normally.
        quorvel_test::ScopedAllocFailure fail(1);
        EXPECT_FALSE(flow.AllocateBuffer());
    }
    EXPECT_EQ(Peer(flow).workBuf(), nullptr);
    EXPECT_EQ(Peer(flow).flowBuf(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// An odd width is processed two columns wide, but the field it declares is what callers read back: it must fit too.
TEST(OpticalFlowSize, FrameFitsTheStackRowsAndTheWorkArrays)
{
    // The width limit is 192 and the flow array holds 69120 pixels at the declared width. Width 7
    // therefore allows 69120 / 7 = 9874 whole rows, and 9875 is refused. At 34560 x 7 the two
    // processed columns would fit exactly, but the declared field would not. Tall narrow frames
    // such as 720 x 96 are accepted because only the pixel count limits the height.
    struct Case {
        int32_t height;
        uint32_t width;
        bool fits;
    };
    const Case cases[] = {
        {360, 192, true},        {144, 192, true}, {1, 2, true},
        {361, 192, false},       {1, 194, false},  {1, 256, false},
        {1, 0xFFFFFFFEu, false}, {0, 8, false},    {-1, 8, false},
        {9874, 7, true},         {9875, 7, false}, {34560, 7, false},
        {34560, 0, false},       {5, 1, false},    {5, 3, true},
        {400, 193, false},       {1, 193, false},  {1, 0xFFFFFFFFu, false},
        {720, 96, true},         {721, 96, false}, {INT32_MIN, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpticalFlow::FrameFits(c.height, c.width), c.fits) << c.width << " x " << c.height;
    }
}

// Only the geometry is under test: Process is not called, so the null frame is never read. A row
// holds five floats per processed column, giving 10 for the fallback width and 40 for width 8. The
// log line carries the declared width, not the replaced one.
TEST_F(OpticalFlowTest, OddOrZeroWidthIsLoggedAndProcessedTwoWide)
{
    for (uint32_t w : {7u, 0u, 1u}) {
        LogCapture log;
        flow_.SetInput(nullptr, Geometry(5, w));
        EXPECT_EQ(Peer(flow_).width(), 2);
        EXPECT_EQ(Peer(flow_).rowFloats(), 10);
        EXPECT_EQ(Peer(flow_).height(), 5);
        EXPECT_THAT(log.Strings(), ElementsAre("E:ofRes.flowWidth = " + std::to_string(w)));
    }
    // A new capture for the valid width, so that the lines of the loop above cannot hide whether
    // this call logs.
    LogCapture log;
    flow_.SetInput(nullptr, Geometry(5, 8));
    EXPECT_EQ(Peer(flow_).width(), 8);
    EXPECT_EQ(Peer(flow_).rowFloats(), 40);
    EXPECT_TRUE(log.Lines().empty());
}

// The caller owns its frames: the estimator holds a frame only from SetInput to the Process that reads it, also
// when that Process refuses the geometry, so nothing points into a caller's plane once the exported call is over.
TEST_F(OpticalFlowTest, ForgetsTheCallersFrameOnceItIsProcessed)
{
    const std::vector<uint8_t> a = Texture(12, 16, 1);
    const std::vector<uint8_t> b = Texture(12, 16, 2);
    for (ZQ_ALGO::FRAME_STATUS status : {FRAME_FIRST, FRAME_SECOND}) {
        const std::vector<uint8_t>& frame = status == FRAME_FIRST ? a : b;
        flow_.SetInput(frame.data(), Geometry(12, 16));
        // Comparing addresses shows that SetInput keeps the caller's pointer and makes no copy, so
        // the frame has to stay alive until Process.
        EXPECT_EQ(Peer(flow_).input(), frame.data());
        flow_.Process(status);
        EXPECT_EQ(Peer(flow_).input(), nullptr) << status;
    }
    flow_.SetInput(a.data(), Geometry(12, 194));  // wider than the stack rows: refused
    flow_.Process(FRAME_FIRST);
    EXPECT_EQ(Peer(flow_).input(), nullptr);
    // A Process without a new SetInput has no frame to read and changes nothing.
    flow_.SetInput(b.data(), Geometry(12, 16));
    flow_.Process(FRAME_SECOND);
    // Snapshot of the flow after a complete pair, to be compared once Process has run again with
    // no input set.
    const std::vector<float> after = Flow();
    flow_.Process(FRAME_SECOND);
    EXPECT_EQ(Flow(), after);
    EXPECT_EQ(Peer(flow_).input(), nullptr);
}

TEST_F(OpticalFlowTest, WidthSevenUsesTheFirstTwoColumnsOfEachPackedRow)
{
    const int h = 12;
    const std::vector<uint8_t> a = Texture(h, 7, 1);
    const std::vector<uint8_t> b = Texture(h, 7, 2);
    Run(a, b, h, 7);
    const std::vector<float> seven = Flow();

    // A width-7 frame is read as 2 columns per row, row distance 2: the first 24 bytes.
    OpticalFlow two;
    ASSERT_TRUE(two.AllocateBuffer());
    // Same bytes, declared 2 wide. Agreement over all 48 floats shows that the row distance
    // follows the processed width, so the remaining 60 bytes of each 84-byte frame have no effect.
    const OpticalFlowResult g = Geometry(h, 2);
    two.SetInput(a.data(), g);
    two.Process(FRAME_FIRST);
    two.SetInput(b.data(), g);
    two.Process(FRAME_SECOND);
    EXPECT_EQ(std::memcmp(seven.data(), Peer(two).flowBuf(), seven.size() * sizeof(float)), 0);
}

// Equal expansions cancel in the linear terms, so the right-hand side is zero wherever both frames
// are used. The last row and column use the first frame alone and keep half its slope. The 5 x 5
// box carries that two pixels further in: with 48 columns, x = 45 still reaches column 47, while x
// = 44 stops at 46.
TEST_F(OpticalFlowTest, IdenticalFramesGiveZeroFlowAwayFromTheLastThreeRowsAndColumns)
{
    const int h = 40;
    const int w = 48;
    const std::vector<uint8_t> a = Texture(h, w, 3);
    Run(a, a, h, w);
    // Set when some tail pixel has a nonzero flow. Without it the test would also pass if the flow
    // were zero everywhere.
    bool tailMoves = false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float dx = Peer(flow_).flowBuf()[2 * (y * w + x)];
            const float dy = Peer(flow_).flowBuf()[2 * (y * w + x) + 1];
            if (y < h - 3 && x < w - 3) {
                ASSERT_EQ(dx, 0.0f) << x << "," << y;
                ASSERT_EQ(dy, 0.0f) << x << "," << y;
            } else if (dx != 0.0f || dy != 0.0f) {
                tailMoves = true;
            }
        }
    }
    // There the second frame is not used, so a textured frame shows a spurious flow.
    EXPECT_TRUE(tailMoves);
}

// The NaN fill separates the steps: the current expansion must have been written, while the terms
// and the flow must still hold NaN. Process therefore expands the frame first and stops before the
// solve when no first frame has been seen.
TEST_F(OpticalFlowTest, SecondFrameBeforeAnyFirstIsExpandedButComputesNoFlow)
{
    Poison();
    const std::vector<uint8_t> a = Texture(10, 10, 4);
    flow_.SetInput(a.data(), Geometry(10, 10));
    flow_.Process(FRAME_SECOND);
    EXPECT_TRUE(Peer(flow_).firstFrameMissing());
    EXPECT_FALSE(std::isnan(Peer(flow_).currExpansion()[0]));
    EXPECT_TRUE(std::isnan(Peer(flow_).flowBuf()[0]));
    EXPECT_TRUE(std::isnan(Peer(flow_).matrices()[0]));
}

TEST_F(OpticalFlowTest, AnotherSecondFrameIsComparedWithTheSameFirstFrame)
{
    const int h = 30;
    const int w = 32;
    const std::vector<uint8_t> a = Texture(h, w, 5);
    const std::vector<uint8_t> b = Texture(h, w, 6);
    const std::vector<uint8_t> c = Texture(h, w, 7);
    Run(a, b, h, w);
    // Copy of the first frame's expansion, taken before the next second frame so that any change
    // to it can be detected.
    const std::vector<float> prev(Peer(flow_).prevExpansion(), Peer(flow_).prevExpansion() + 5 * w * h);
    flow_.SetInput(c.data(), Geometry(h, w));
    flow_.Process(FRAME_SECOND);
    const std::vector<float> againstA = Flow();
    EXPECT_EQ(std::memcmp(prev.data(), Peer(flow_).prevExpansion(), prev.size() * sizeof(float)), 0);

    // A new estimator that never saw b. If the reused one kept anything of b, the two fields would
    // differ.
    OpticalFlow fresh;
    ASSERT_TRUE(fresh.AllocateBuffer());
    fresh.SetInput(a.data(), Geometry(h, w));
    fresh.Process(FRAME_FIRST);
    fresh.SetInput(c.data(), Geometry(h, w));
    fresh.Process(FRAME_SECOND);
    EXPECT_EQ(std::memcmp(againstA.data(), Peer(fresh).flowBuf(), againstA.size() * sizeof(float)), 0);
}

// 69120 pixels times 5 + 5 + 5 + 2 floats is 1175040, exactly the length of the buffer. No NaN may
// remain, so the arrays leave no gap between them and the pair fills them to the last float.
TEST_F(OpticalFlowTest, LargestFrameFillsEveryArrayExactly)
{
    Poison();
    const std::vector<uint8_t> a = Texture(360, 192, 8);
    const std::vector<uint8_t> b = Texture(360, 192, 9);
    Run(a, b, 360, 192);
    size_t unwritten = 0;
    for (size_t i = 0; i < OpticalFlow::kWorkBytes / sizeof(float); ++i) {
        unwritten += std::isnan(Peer(flow_).workBuf()[i]) ? 1 : 0;
    }
    EXPECT_EQ(unwritten, 0u);
}

// A refused frame must leave no trace: the buffer keeps its NaN fill and the first frame still
// counts as missing. The cases go one row or two columns over the limits, and add a huge unsigned
// width and heights of zero and below.
TEST_F(OpticalFlowTest, ProcessRefusesAGeometryBeyondTheArrays)
{
    Poison();
    const std::vector<uint8_t> frame(200 * 400, 9);
    LogCapture log;
    struct Case {
        int32_t height;
        uint32_t width;
    };
    for (const Case c : {Case{361, 192}, Case{1, 194}, Case{1, 0x80000000u}, Case{0, 8}, Case{-5, 8}}) {
        flow_.SetInput(frame.data(), Geometry(c.height, c.width));
        flow_.Process(FRAME_FIRST);
        flow_.Process(FRAME_SECOND);
    }
    EXPECT_TRUE(Peer(flow_).firstFrameMissing());
    for (size_t i = 0; i < OpticalFlow::kWorkBytes / sizeof(float); ++i) {
        ASSERT_TRUE(std::isnan(Peer(flow_).workBuf()[i])) << i;
    }
}

// Along a side of 10 pixels or more the band is the 5 pixels next to each end. Along a shorter side the band test,
// done in unsigned arithmetic, keeps only the pixels that are within 5 of both ends.
bool InBand(int i, int n) { return n >= 10 ? (i < 5 || i >= n - 5) : (i < 5 && i >= n - 5); }

// The border weights, written out from the edge distances.
float ExpectedWeight(int x, int y, int width, int height)
{
    // Indexed by the distance to an edge: 0 and 1 give 0.14, and 2 to 4 give 0.4472. From distance
    // 5 on the factor is 1.
    const float table[5] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};
    const bool band = InBand(x, width) || InBand(y, height);
    // One axis is enough to put a pixel in the band, but then all four edge distances count. In an
    // 8 x 6 frame pixel (0, 0) is outside both bands and keeps weight 1, while (0, 1) is in the
    // row band and gets 0.14 * 0.14 * 0.4472, about 0.0088.
    if (!band) {
        return 1.0f;
    }
    const float wl = x <= 4 ? table[x] : 1.0f;
    const float wr = width - 1 - x <= 4 ? table[width - 1 - x] : 1.0f;
    const float wt = y <= 4 ? table[y] : 1.0f;
    const float wb = height - 1 - y <= 4 ? table[height - 1 - y] : 1.0f;
    return wl * wr * wt * wb;
}

// Runs UpdateMatrix alone on random expansions written straight into the arrays, and compares with
// the same formulas in double. SetInput is called just for its geometry, which the step needs for
// strides and edges.
TEST_F(OpticalFlowTest, UpdateMatrixBuildsTheWeightedNormalEquations)
{
    struct Size {
        int height;
        int width;
    };
    for (const Size s : {Size{20, 24}, Size{10, 10}, Size{6, 8}, Size{1, 2}, Size{12, 4}, Size{3, 192}}) {
        flow_.SetInput(nullptr, Geometry(s.height, static_cast<uint32_t>(s.width)));
        // The seed depends on the size, so a failing size gives the same numbers when it is run
        // alone.
        std::mt19937 rng(s.width * 100 + s.height);
        std::uniform_real_distribution<float> u(-3.0f, 3.0f);
        for (int i = 0; i < 5 * s.width * s.height; ++i) {
            Peer(flow_).prevExpansion()[i] = u(rng);
            Peer(flow_).currExpansion()[i] = u(rng);
        }
        flow_.UpdateMatrix(0, s.height);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const float* r0 = Peer(flow_).prevExpansion() + 5 * (y * s.width + x);
                const float* r1 = Peer(flow_).currExpansion() + 5 * (y * s.width + x);
                // The last row and the last column take their terms from the first frame only.
                const bool useSecond = x < s.width - 1 && y < s.height - 1;
                const double w = ExpectedWeight(x, y, s.width, s.height);
                const double a11 = w * (useSecond ? (r0[2] + r1[2]) / 2.0 : r0[2]);
                const double a22 = w * (useSecond ? (r0[3] + r1[3]) / 2.0 : r0[3]);
                // The matrix of a quadratic form holds half the xy coefficient off its diagonal,
                // and averaging two frames halves it again. Values 2 and 4 have mean 3 and give 6
                // / 4 = 1.5.
                const double a12 = w * (useSecond ? (r0[4] + r1[4]) / 4.0 : r0[4] / 2.0);
                const double by = w * (useSecond ? (r0[0] - r1[0]) / 2.0 : r0[0] / 2.0);
                const double bx = w * (useSecond ? (r0[1] - r1[1]) / 2.0 : r0[1] / 2.0);
                // With the symmetric matrix A = (a11, a12; a12, a22) and b = (by, bx), these are
                // the three distinct entries of A * A followed by A * b. Index 0 belongs to y, so
                // the unknowns are ordered dy, dx.
                const double expected[5] = {a11 * a11 + a12 * a12, (a11 + a22) * a12, a22 * a22 + a12 * a12,
                                            a11 * by + a12 * bx, a12 * by + a22 * bx};
                const float* m = Peer(flow_).matrices() + 5 * (y * s.width + x);
                for (int c = 0; c < 5; ++c) {
                    // The bound is absolute for small terms and relative for large ones, because
                    // float error grows with the size of the products.
                    ASSERT_NEAR(m[c], expected[c], 1e-5 * (1.0 + std::fabs(expected[c])))
                        << s.width << "x" << s.height << " at (" << x << "," << y << ") term " << c;
                }
            }
        }
    }
}

// The 5 x 5 box sum with repeated edges and the regularised 2 x 2 solve, directly and in double.
TEST_F(OpticalFlowTest, UpdateFlowSolvesTheBoxSummedSystems)
{
    struct Size {
        int height;
        int width;
    };
    for (const Size s : {Size{20, 24}, Size{1, 2}, Size{2, 2}, Size{3, 6}, Size{360, 192}}) {
        // Everything outside the frame's terms is NaN, so reading a row below the frame would turn
        // the flow into NaN and fail the comparison.
        Poison();
        flow_.SetInput(nullptr, Geometry(s.height, static_cast<uint32_t>(s.width)));
        std::mt19937 rng(s.width * 7 + s.height);
        // The ranges keep the systems well conditioned. Diagonal terms are at least 2, so their
        // box sums are at least 50, and the off-diagonal sum is at most 18.75 in size; the
        // determinant stays above 2500 - 352. The comparison thus measures the box sums, not the
        // growth of rounding error.
        std::uniform_real_distribution<float> u(0.5f, 2.0f);
        for (int i = 0; i < s.width * s.height; ++i) {
            float* m = Peer(flow_).matrices() + 5 * i;
            m[0] = u(rng) * 4.0f;
            m[2] = u(rng) * 4.0f;
            m[1] = u(rng) - 1.25f;
            m[3] = u(rng) - 1.25f;
            m[4] = u(rng) - 1.25f;
        }
        flow_.UpdateFlow();
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                double t[5] = {};
                for (int j = -2; j <= 2; ++j) {
                    // Clamping repeats edge pixels, so the box always adds 25 samples. In a frame
                    // 2 wide, x = 0 takes column 0 fifteen times and column 1 ten times.
                    const int yy = std::min(std::max(y + j, 0), s.height - 1);
                    for (int i = -2; i <= 2; ++i) {
                        const int xx = std::min(std::max(x + i, 0), s.width - 1);
                        for (int c = 0; c < 5; ++c) {
                            t[c] += Peer(flow_).matrices()[5 * (yy * s.width + xx) + c];
                        }
                    }
                }
                // Cramer's rule for the symmetric system. The 0.625 keeps the denominator away
                // from zero where the box holds no texture, and pulls weak flows towards zero.
                const double det = t[0] * t[2] - t[1] * t[1] + 0.625;
                const double dx = (t[0] * t[4] - t[1] * t[3]) / det;
                const double dy = (t[2] * t[3] - t[1] * t[4]) / det;
                const float* f = Peer(flow_).flowBuf() + 2 * (y * s.width + x);
                ASSERT_NEAR(f[0], dx, 1e-4 * (1.0 + std::fabs(dx)))
                    << s.width << "x" << s.height << " " << x << "," << y;
                ASSERT_NEAR(f[1], dy, 1e-4 * (1.0 + std::fabs(dy)))
                    << s.width << "x" << s.height << " " << x << "," << y;
            }
        }
    }
}

// One pixel's terms straight from the formula, in single precision and in the order written: the mean quadratic
// form and half the change of the linear terms, damped in the border band, then the normal-equation products.
void ReferenceTerms(const float* r0, const float* r1, int x, int y, int width, int height, float out[5])
{
    float a11;
    float a22;
    float a12;
    float by;
    float bx;
    // Both expansions count only when a right and a lower neighbour exist. The flow is centred on
    // this same pixel in both frames; no displaced position is looked up.
    if (x < width - 1 && y >= 0 && y < height - 1) {
        a11 = (r0[2] + r1[2]) * 0.5f;
        a22 = (r0[3] + r1[3]) * 0.5f;
        a12 = (r0[4] + r1[4]) * 0.25f;
        by = (r0[0] - r1[0]) * 0.5f;
        bx = (r0[1] - r1[1]) * 0.5f;
    } else {
        a11 = r0[2];
        a22 = r0[3];
        a12 = r0[4] * 0.5f;
        by = r0[0] * 0.5f;
        bx = r0[1] * 0.5f;
    }
    // A coordinate below 5 wraps to a huge unsigned value, so one comparison covers both ends. For
    // width 24 the limit is 14: x = 3 wraps and passes, x = 5 gives 0 and fails, x = 19 gives 14
    // and passes. Below width 10 the limit wraps as well: for width 8, x = 3 and 4 pass, but x = 2
    // and x = 5 do not.
    const bool band = static_cast<uint32_t>(x - 5) >= static_cast<uint32_t>(width - 10) ||
                      static_cast<uint32_t>(y - 5) >= static_cast<uint32_t>(height - 10);
    if (band) {
        const float table[5] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};
        const float wl = x <= 4 ? table[x] : 1.0f;
        const float wr = x >= width - 5 ? table[width - 1 - x] : 1.0f;
        const float wt = y <= 4 ? table[y] : 1.0f;
        const float wb = (height - 5 <= y && y < height) ? table[height - 1 - y] : 1.0f;
        // Multiplied from left to right, left edge first. The product is rounded at each step, so
        // another order can give different bits.
        const float w = wl * wr * wt * wb;
        a11 *= w;
        a22 *= w;
        a12 *= w;
        by *= w;
        bx *= w;
    }
    out[0] = a11 * a11 + a12 * a12;
    out[1] = (a11 + a22) * a12;
    out[2] = a22 * a22 + a12 * a12;
    out[3] = a11 * by + a12 * bx;
    out[4] = a12 * by + a22 * bx;
}

// The terms are a fixed sequence of single-precision operations per pixel, so every bit is determined.
TEST_F(OpticalFlowTest, UpdateMatrixTermsAreTheFormulaBitForBit)
{
    struct Size {
        int height;
        int width;
    };
    // Heights and widths on both sides of 10 test the ordinary band and the wrapped limit; 360 x
    // 192 fills the arrays completely.
    for (const Size s :
         {Size{20, 24}, Size{10, 10}, Size{9, 8}, Size{1, 2}, Size{11, 4}, Size{3, 192}, Size{360, 192}}) {
        flow_.SetInput(nullptr, Geometry(s.height, static_cast<uint32_t>(s.width)));
        std::mt19937 rng(s.width * 31 + s.height);
        std::uniform_real_distribution<float> u(-40.0f, 40.0f);
        for (int i = 0; i < 5 * s.width * s.height; ++i) {
            Peer(flow_).prevExpansion()[i] = u(rng);
            Peer(flow_).currExpansion()[i] = u(rng);
        }
        flow_.UpdateMatrix(0, s.height);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const size_t at = 5 * (static_cast<size_t>(y) * s.width + x);
                float expected[5];
                ReferenceTerms(Peer(flow_).prevExpansion() + at, Peer(flow_).currExpansion() + at, x, y, s.width,
                               s.height, expected);
                // A byte comparison leaves no tolerance and also tells +0 from -0, so the signs of
                // vanishing terms have to agree too.
                ASSERT_EQ(std::memcmp(Peer(flow_).matrices() + at, expected, sizeof(expected)), 0)
                    << s.width << "x" << s.height << " at (" << x << "," << y << ")";
            }
        }
    }
}

// With small whole-number terms every box sum is exact whatever the order of the running sums, so the solve can be
// checked bit for bit: the determinant (a rounded-negative one taken as zero) plus 0.625, its reciprocal, and the
// two products with it.
TEST_F(OpticalFlowTest, UpdateFlowSolveIsTheFormulaBitForBit)
{
    struct Size {
        int height;
        int width;
    };
    for (const Size s : {Size{20, 24}, Size{1, 2}, Size{2, 2}, Size{3, 6}, Size{7, 192}, Size{360, 192}}) {
        flow_.SetInput(nullptr, Geometry(s.height, static_cast<uint32_t>(s.width)));
        std::mt19937 rng(s.width * 13 + s.height);
        // Box sums stay within 500 on the diagonal and 200 elsewhere, so the products are at most
        // 250000 and exact in a float. Even adding 0.625 is exact, which leaves the reciprocal and
        // the final products as the places where rounding occurs.
        std::uniform_int_distribution<int> diag(0, 20);
        std::uniform_int_distribution<int> other(-8, 8);
        for (int i = 0; i < s.width * s.height; ++i) {
            float* m = Peer(flow_).matrices() + 5 * i;
            m[0] = static_cast<float>(diag(rng));
            m[1] = static_cast<float>(other(rng));
            m[2] = static_cast<float>(diag(rng));
            m[3] = static_cast<float>(other(rng));
            m[4] = static_cast<float>(other(rng));
        }
        flow_.UpdateFlow();
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                float t[5] = {};
                for (int j = -2; j <= 2; ++j) {
                    const int yy = std::min(std::max(y + j, 0), s.height - 1);
                    for (int i = -2; i <= 2; ++i) {
                        const int xx = std::min(std::max(x + i, 0), s.width - 1);
                        for (int c = 0; c < 5; ++c) {
                            t[c] += Peer(flow_).matrices()[5 * (yy * s.width + xx) + c];
                        }
                    }
                }
                float det = t[0] * t[2] - t[1] * t[1];
                // The terms are drawn independently here, so negative determinants do occur. Sums
                // 100, 120, 100 give 10000 - 14400 = -4400, which becomes 0, and inv is then 1 /
                // 0.625 = 1.6.
                det = det < 0.0f ? 0.0f : det;
                const float inv = 1.0f / (det + 0.625f);
                const float expected[2] = {inv * (t[0] * t[4] - t[1] * t[3]), inv * (t[2] * t[3] - t[1] * t[4])};
                ASSERT_EQ(std::memcmp(Peer(flow_).flowBuf() + 2 * (y * s.width + x), expected, sizeof(expected)), 0)
                    << s.width << "x" << s.height << " at (" << x << "," << y << ")";
            }
        }
    }
}

TEST_F(OpticalFlowTest, UpdateMatrixKeepsToTheRowsOfTheFrame)
{
    Poison();
    flow_.SetInput(nullptr, Geometry(6, 8));
    for (int i = 0; i < 5 * 8 * 6; ++i) {
        Peer(flow_).prevExpansion()[i] = 1.0f;
        Peer(flow_).currExpansion()[i] = 1.0f;
    }
    // The row range excludes its end and is cut to the frame: the first call fills rows 0 and 1,
    // the second rows 4 and 5. Rows 2 and 3 must keep their NaN.
    flow_.UpdateMatrix(-3, 2);
    flow_.UpdateMatrix(4, 9);
    for (int i = 0; i < 5 * 8 * 6; ++i) {
        // A row holds 5 * 8 = 40 floats, so indices below 80 and from 160 on must be written.
        const bool written = i < 5 * 8 * 2 || i >= 5 * 8 * 4;
        ASSERT_EQ(std::isnan(Peer(flow_).matrices()[i]), !written) << i;
    }
    // The first float after the six rows. It would be overwritten if the end row 9 were not cut to
    // 6.
    EXPECT_TRUE(std::isnan(Peer(flow_).matrices()[5 * 8 * 6]));
}

// Every row is the last row of a one-row frame, so the second frame never enters; the box repeats row 0 instead of
// reading the row below, which holds nothing of this frame.
TEST_F(OpticalFlowTest, SingleRowFrameDependsOnlyOnItsOwnRow)
{
    const std::vector<uint8_t> a = Texture(1, 16, 10);
    const std::vector<uint8_t> b = Texture(1, 16, 11);
    // Row 1 and everything below it start as NaN, so finite results show that nothing under row 0
    // was read.
    Poison();
    Run(a, b, 1, 16);
    const std::vector<float> first = Flow();
    for (float v : first) {
        ASSERT_TRUE(std::isfinite(v));
    }
    // Different leftovers below row 0 (a previous, taller frame) change nothing.
    Run(Texture(8, 16, 12), Texture(8, 16, 13), 8, 16);
    // The 8-row pair has just filled the rows below with finite numbers, which a check for NaN
    // would miss. Repeating the first pair must therefore give the same bytes as before.
    Run(a, b, 1, 16);
    EXPECT_EQ(std::memcmp(first.data(), Peer(flow_).flowBuf(), first.size() * sizeof(float)), 0);
}

// Fixed bytes for a fixed pair: the expansion and the solve must give the same floats on every architecture.
uint64_t Fnv1a(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull)
{
    // Hashes raw bytes with an xor followed by a multiplication that wraps modulo 2^64. A single
    // changed bit in a float gives a different input, including the sign of a zero.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

TEST_F(OpticalFlowTest, SameBytesOnEveryArchitecture)
{
    const int h = 144;
    const int w = 192;
    // The second frame is the first moved one pixel right and down, taken from a larger texture.
    const std::vector<uint8_t> big = Texture(h + 1, w + 1, 21);
    std::vector<uint8_t> a(static_cast<size_t>(h) * w);
    std::vector<uint8_t> b(static_cast<size_t>(h) * w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Both frames are windows into the same texture, whose rows are w + 1 long. a(x, y) is
            // big(x + 1, y + 1), which is also b(x + 1, y + 1), so the content moves by one pixel
            // without any interpolation.
            a[static_cast<size_t>(y) * w + x] = big[static_cast<size_t>(y + 1) * (w + 1) + x + 1];
            b[static_cast<size_t>(y) * w + x] = big[static_cast<size_t>(y) * (w + 1) + x];
        }
    }
    Run(a, b, h, w);
    const size_t pixels = static_cast<size_t>(h) * w;
    // The three hashes follow the order of the computation, so the first that fails points to the
    // stage where the bytes began to differ: expansion, terms or solve. A deliberate change to the
    // order of float operations in a stage calls for new constants from there on.
    EXPECT_EQ(Fnv1a(Peer(flow_).prevExpansion(), pixels * 5 * sizeof(float)), 0x37695b14686b2020ull);
    EXPECT_EQ(Fnv1a(Peer(flow_).matrices(), pixels * 5 * sizeof(float)), 0xb505948314285637ull);
    EXPECT_EQ(Fnv1a(Peer(flow_).flowBuf(), pixels * 2 * sizeof(float)), 0x7e0d100535e75495ull);
}

// ---------------------------------------------------------------------------------------------------------------
// Whole fields against the per-pixel statement.
namespace planes {

using namespace ZQ_ALGO;

// The five terms of pixel (x, y) from the two expansions.
void Terms(const float* e0, const float* e1, int height, int width, int x, int y, float m[TERM_COUNT])
{
    const float weights[5] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};
    const float* r0 = e0 + EXP_CHANNELS * (static_cast<size_t>(y) * width + x);
    const float* r1 = e1 + EXP_CHANNELS * (static_cast<size_t>(y) * width + x);
    float a11, a22, a12, by, bx;
    // Coordinates come from loops over the frame, so no lower bound is tested. The last row and
    // column again rely on the first frame alone.
    if (x < width - 1 && y < height - 1) {
        a11 = (r0[EXP_YY] + r1[EXP_YY]) * 0.5f;
        a22 = (r0[EXP_XX] + r1[EXP_XX]) * 0.5f;
        a12 = (r0[EXP_XY] + r1[EXP_XY]) * 0.25f;
        by = (r0[EXP_Y] - r1[EXP_Y]) * 0.5f;
        bx = (r0[EXP_X] - r1[EXP_X]) * 0.5f;
    } else {
        a11 = r0[EXP_YY];
        a22 = r0[EXP_XX];
        a12 = r0[EXP_XY] * 0.5f;
        by = r0[EXP_Y] * 0.5f;
        bx = r0[EXP_X] * 0.5f;
    }
    const bool band = static_cast<uint32_t>(x - 5) >= static_cast<uint32_t>(width - 10) ||
                      static_cast<uint32_t>(y - 5) >= static_cast<uint32_t>(height - 10);
    // Outside the band the terms are left untouched. Inside it the weight scales the matrix and
    // the linear part alike, so it enters the products below squared.
    if (band) {
        const float wl = x <= 4 ? weights[x] : 1.0f;
        const float wr = x >= width - 5 ? weights[width - 1 - x] : 1.0f;
        const float wt = y <= 4 ? weights[y] : 1.0f;
        const float wb = y >= height - 5 ? weights[height - 1 - y] : 1.0f;
        const float w = wl * wr * wt * wb;
        a11 *= w;
        a22 *= w;
        a12 *= w;
        by *= w;
        bx *= w;
    }
    m[TERM_G11] = a11 * a11 + a12 * a12;
    m[TERM_G12] = (a11 + a22) * a12;
    m[TERM_G22] = a22 * a22 + a12 * a12;
    m[TERM_H1] = a11 * by + a12 * bx;
    m[TERM_H2] = a12 * by + a22 * bx;
}

// Starts from finished expansions, so it covers the terms, the box sums and the solve. The box is
// kept as running sums, vertical ones in S and horizontal ones in T, because their rounding
// carries over from pixel to pixel and a fresh 25-sample sum could differ in the last bits.
std::vector<float> ExpectedFlow(const float* e0, const float* e1, int height, int width)
{
    std::vector<float> terms(static_cast<size_t>(TERM_COUNT) * width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Terms(e0, e1, height, width, x, y, &terms[TERM_COUNT * (static_cast<size_t>(y) * width + x)]);
        }
    }
    // Repeats the top and bottom rows by clamping r. Columns are not clamped here, so x must lie
    // inside the frame; Sx handles the sides.
    auto M = [&](int r, int x, int c) {
        r = std::min(std::max(r, 0), height - 1);
        return terms[TERM_COUNT * (static_cast<size_t>(r) * width + x) + c];
    };
    std::vector<float> flow(static_cast<size_t>(2) * width * height);
    std::vector<float> S(static_cast<size_t>(TERM_COUNT) * width);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < TERM_COUNT; ++c) {
            // Primes the sum for an imaginary row -1, whose window covers rows -3 to 1: four
            // copies of row 0 plus row 1. The first step then adds row 2 and removes one copy of
            // row 0, leaving the window of row 0. In a one-row frame this starts as five copies of
            // row 0.
            S[TERM_COUNT * x + c] = 4.0f * M(0, x, c) + M(1, x, c);
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < TERM_COUNT; ++c) {
                // The entering row is added before the leaving row is taken away. The brackets fix
                // that order, and the result is carried to the next row with its rounding.
                S[TERM_COUNT * x + c] = (S[TERM_COUNT * x + c] + M(y + 2, x, c)) - M(y - 3, x, c);
            }
        }
        auto Sx = [&](int x, int c) { return S[TERM_COUNT * std::min(std::max(x, 0), width - 1) + c]; };
        float T[TERM_COUNT];
        for (int c = 0; c < TERM_COUNT; ++c) {
            // The same priming along the row, for an imaginary column -1. T is rebuilt for each
            // row, so horizontal rounding does not pass from one row to the next.
            T[c] = 4.0f * Sx(0, c) + Sx(1, c);
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < TERM_COUNT; ++c) {
                // Unlike the vertical step, the difference of the two columns is formed first and
                // then added. The two groupings round differently, so they are not interchangeable
                // in a bitwise comparison.
                T[c] += Sx(x + 2, c) - Sx(x - 3, c);
            }
            float det = T[TERM_G11] * T[TERM_G22] - T[TERM_G12] * T[TERM_G12];
            // Rounding in the float sums and products can push a determinant near zero below it.
            // Taking it as zero keeps the denominator at 0.625 or more, so inv never exceeds 1.6.
            if (det < 0.0f) {
                det = 0.0f;
            }
            const float inv = 1.0f / (det + 0.625f);
            // The x displacement is stored first and y second, although the equations list y
            // first; that is why this line pairs G11 with H2.
            flow[2 * (static_cast<size_t>(y) * width + x)] =
                inv * (T[TERM_G11] * T[TERM_H2] - T[TERM_G12] * T[TERM_H1]);
            flow[2 * (static_cast<size_t>(y) * width + x) + 1] =
                inv * (T[TERM_G22] * T[TERM_H1] - T[TERM_G12] * T[TERM_H2]);
        }
    }
    return flow;
}

TEST(FlowPlanes, FieldsEqualThePerPixelFormula)
{
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Size {
        int height, width;
    };
    // Sizes 9 to 12 sit around the length where the border band changes its form. The frames 2
    // pixels wide or high make the box clamp on both sides, and 360 x 192 uses the full capacity.
    for (const Size s : {Size{144, 192}, Size{12, 14}, Size{11, 12}, Size{10, 10}, Size{9, 22}, Size{30, 2},
                         Size{2, 190}, Size{360, 192}}) {
        std::vector<uint8_t> a(static_cast<size_t>(s.height) * s.width), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint8_t>(byte(rng));
            // The second frame: the first moved a little, plus noise, so that the terms are of every sign.
            b[i] = static_cast<uint8_t>(std::min(255, std::max(0, a[(i + 1) % a.size()] + byte(rng) / 16 - 8)));
        }
        // A new estimator for each size, so no expansion or term of an earlier size can influence
        // the result.
        OpticalFlow of;
        ASSERT_TRUE(of.AllocateBuffer());
        OpticalFlowResult r;
        std::memset(&r, 0, sizeof(r));
        r.flowHeight = s.height;
        r.flowWidth = static_cast<uint32_t>(s.width);
        of.SetInput(a.data(), r);
        of.Process(FRAME_FIRST);
        of.SetInput(b.data(), r);
        of.Process(FRAME_SECOND);
        // Uses the estimator's own expansions, which are still in the work buffer after the solve.
        // A mismatch therefore comes from a later step and not from the convolution.
        const std::vector<float> want =
            ExpectedFlow(Peer(of).prevExpansion(), Peer(of).currExpansion(), s.height, s.width);
        ASSERT_EQ(std::memcmp(want.data(), Peer(of).flowBuf(), want.size() * sizeof(float)), 0)
            << s.height << "x" << s.width;
    }
}

}  // namespace planes

}  // namespace

// The warp and downsample operations as a caller of libquorvel.so sees them: creation of kinds 4 and 8, the bytes of
// every returned plane against plain per-pixel references, and the log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/alloc_fail.h"
#include "support/homography.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "unit/resample/resample_reference.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::IdentityMotion;
using quorvel_test::LogCapture;
using resample_ref::Plane;
using testing::ElementsAre;

// Owns one environment for the length of a test. Creation is checked with EXPECT, so after a
// failed creation the test still runs, with the handle as CreateMotionDetect left it. Copying is
// deleted because two owners would destroy the same handle twice.
class Environment {
public:
    explicit Environment(int mask)
    {
        MDXmlParam config = DefaultConfig();
        EXPECT_EQ(CreateMotionDetect(mask, config, &env_), 0);
    }
    ~Environment() { DestroyMotionDetect(env_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    void* get() const { return env_; }

private:
    void* env_ = nullptr;
};

// Copies the plane out, so a later call that reuses the output memory cannot change what was kept.
// Null becomes an empty plane, so a comparison with a non-empty reference fails instead of reading
// through null.
Plane Bytes(const unsigned char* p, size_t n) { return p == nullptr ? Plane() : Plane(p, p + n); }

using quorvel_test::Motion;

// Non-throwing allocations that CreateMotionDetect makes before the first kind: the environment and whatever the
// camera models need.
int AllocationsBeforeTheKinds()
{
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    // Position 0 arms no failure but restarts the counter, so here the guard only counts.
    quorvel_test::ScopedAllocFailure count(0);
    EXPECT_EQ(CreateMotionDetect(0, config, &env), 0);
    // Read before the guard is destroyed, since its destructor sets the counter back to zero.
    const int n = quorvel_test::NothrowAllocCount();
    DestroyMotionDetect(env);
    return n;
}

// The lines of the kinds' creation, without those of the camera models that the environment loads first.
std::vector<std::string> KindLines(const LogCapture& log)
{
    // Asks for "IWE", so Debug lines are left out of the exact comparisons, and the remaining
    // lines keep the order in which they were logged.
    std::vector<std::string> lines;
    for (const std::string& line : log.Strings("IWE")) {
        if (line.find("camera model") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(ResampleApi, CreatesTheWarperAndTheDownsamplerInKindOrder)
{
    LogCapture log;
    {
        // The environment is created and destroyed inside this block while the log is still
        // capturing, so an info, warning or error line written during destruction would also break
        // the exact match below.
        Environment env(4 | 8);
    }
    EXPECT_THAT(KindLines(log),
                ElementsAre("I:Create IMAGE_WARPER_ALGO successfully!", "I:Create DOWNSAMPLER_ALGO successfully!"));
}

TEST(ResampleApi, AllocationFailuresRollBackAndNameTheKindAfterwards)
{
    const int base = AllocationsBeforeTheKinds();
    struct Case {
        int mask;
        int failAt;  // counted after the allocations made before the kinds
        std::vector<std::string> lines;
    };
    // The positions follow the order of allocation inside each kind. The warper makes two, so with
    // mask 12 the fourth allocation is the downsampler's second, the same dst buffer that mask 8
    // reaches at position 2.
    const Case cases[] = {
        {4, 1, {"E:Fail to create IMAGE_WARPER_ALGO!"}},
        {4, 2, {"E:Fail to create IMAGE_WARPER_ALGO!"}},
        {8, 1, {"E:Fail to create DOWNSAMPLER"}},
        {8, 2, {"E:Allocate buffer for dst fail!", "E:Fail to create DOWNSAMPLER"}},
        {8, 3, {"E:Allocate buffer for half fail!", "E:Fail to create DOWNSAMPLER"}},
        {8, 4, {"E:Allocate buffer for half fail!", "E:Fail to create DOWNSAMPLER"}},
        {8, 5, {"E:Allocate buffer for dsHor fail!", "E:Fail to create DOWNSAMPLER"}},
        {12,
         4,
         {"I:Create IMAGE_WARPER_ALGO successfully!", "E:Allocate buffer for dst fail!",
          "E:Fail to create DOWNSAMPLER"}},
    };
    for (const Case& c : cases) {
        MDXmlParam config = DefaultConfig();
        // Starts as a non-null value that is not a real handle, so the null check below proves
        // that the failing call itself cleared it.
        void* env = reinterpret_cast<void*>(0x1);
        LogCapture log;
        {
            // Fails exactly one allocation, as sticky is left off. If the base count were 3, the
            // case {8, 2} would fail the fifth allocation of the call.
            quorvel_test::ScopedAllocFailure fail(base + c.failAt);
            EXPECT_EQ(CreateMotionDetect(c.mask, config, &env), 1) << c.mask << " at " << c.failAt;
        }
        EXPECT_EQ(env, nullptr);
        EXPECT_EQ(KindLines(log), c.lines) << c.mask << " at " << c.failAt;
    }
}

TEST(ResampleApi, DownsampleByEightMatchesTheFormula)
{
    Environment env(8);
    // Each row is height, width, stride. They cover the largest plane used here, two strides wider
    // than the row, a height that is not a multiple of 8 and a small 16 x 16 plane.
    const int sizes[][3] = {{768, 1440, 1440}, {576, 768, 768}, {100, 64, 80}, {37, 48, 48}, {16, 16, 16}};
    for (const auto& s : sizes) {
        const int h = s[0], w = s[1], stride = s[2];
        // The last row gets only its width, without padding: 100 x 64 with stride 80 takes 99 * 80
        // + 64 = 7984 bytes, not 8000. A read of padding after the last row would leave the
        // buffer.
        Plane src = resample_ref::RandomPlane(static_cast<size_t>(h - 1) * stride + w, h + w);
        // Widths that are multiples of 16 have no unwritten half-size columns.
        const Plane expected = resample_ref::Downsample8(src.data(), h, w, stride, Plane(384 * 720, 0));
        // The plain form has no stride parameter, so it is used only when rows are packed; both
        // forms are held to the same reference.
        unsigned char* out = stride == w ? GetDownsample(src.data(), h, w, 8, env.get())
                                         : GetDownsampleAny(src.data(), MdImageSize{h, w}, stride, 8, env.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, expected.size()), expected) << h << " x " << w;
    }
}

TEST(ResampleApi, HalfThenQuarterIsTheUsualChain)
{
    Environment env(8);
    const int h = 96, w = 160;
    Plane src = resample_ref::RandomPlane(h * w, 3);
    unsigned char* half = GetDownsampleHalf(src.data(), h, w, w, env.get());
    ASSERT_NE(half, nullptr);
    Plane expectedHalf(384 * 720, 0);
    resample_ref::BoxAverage(src.data(), h, w, w, expectedHalf);
    // The reference works in a plane of the full 384 x 720 capacity. Only the packed 48 x 80
    // result, 3840 bytes, is kept for comparison.
    expectedHalf.resize((h / 2) * (w / 2));
    EXPECT_EQ(Bytes(half, expectedHalf.size()), expectedHalf);
    // Ratio 4 reads a plane that is already half size, yet takes the full-size height and width:
    // 96 x 160 describes a 48 x 80 input and gives 24 x 40 bytes. The input here is the plane the
    // environment itself returned.
    unsigned char* quarter = GetDownsample(half, h, w, 4, env.get());
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(Bytes(quarter, (h / 4) * (w / 4)), resample_ref::Downsample4(expectedHalf.data(), h, w));
    // The ratio-4 call wrote only its own output: the half-size plane is still as returned.
    EXPECT_EQ(Bytes(half, expectedHalf.size()), expectedHalf);
}

TEST(ResampleApi, StrideSmallerThanWidthIsAccepted)
{
    Environment env(8);
    // With stride 20 and width 32 the rows overlap: row 1 starts at byte 20, inside row 0. The
    // source therefore needs 7 * 20 + 32 = 172 bytes.
    const int h = 8, w = 32, stride = 20;
    Plane src = resample_ref::RandomPlane((h - 1) * stride + w, 9);
    unsigned char* half = GetDownsampleHalf(src.data(), h, w, stride, env.get());
    ASSERT_NE(half, nullptr);
    Plane expected(384 * 720, 0);
    resample_ref::BoxAverage(src.data(), h, w, stride, expected);
    EXPECT_EQ(Bytes(half, 4 * 16), Plane(expected.begin(), expected.begin() + 4 * 16));
}

TEST(ResampleApi, NarrowWidthsLeaveHalfSizeColumnsAtZeroInAFreshEnvironment)
{
    // The environment must be new: columns that a call does not write show whatever the buffer
    // already held, and the test expects zeros there.
    Environment env(8);
    Plane src(4 * 20, 200);
    // Capture starts after creation, so the exact list below holds only what the downsample call
    // logs.
    LogCapture log;
    unsigned char* half = GetDownsampleHalf(src.data(), 4, 20, 20, env.get());
    ASSERT_NE(half, nullptr);
    EXPECT_THAT(log.Strings(), ElementsAre("W:halfWidth(10) can not be divided by STEPNEON(8)"));
    // The half width is 10 and columns are written in groups of 8, so columns 0 to 7 hold the
    // average of 200 and columns 8 and 9 stay zero.
    const Plane row = {200, 200, 200, 200, 200, 200, 200, 200, 0, 0};
    EXPECT_EQ(Bytes(half, 10), row);
    EXPECT_EQ(Bytes(half + 10, 10), row);
}

TEST(ResampleApi, UnsupportedRatiosReturnTheUntouchedOutput)
{
    Environment env(8);
    Plane src = resample_ref::RandomPlane(64 * 64, 4);
    unsigned char* first = GetDownsample(src.data(), 64, 64, 8, env.get());
    ASSERT_NE(first, nullptr);
    const Plane before = Bytes(first, 64);
    // A constant plane unlike the first input: had an unsupported ratio processed it, the output
    // bytes would differ from the ones saved before.
    Plane other(64 * 64, 17);
    for (int ratio : {2, 3, 16, 0}) {
        LogCapture log;
        unsigned char* out = GetDownsample(other.data(), 64, 64, ratio, env.get());
        EXPECT_EQ(out, first) << ratio;
        EXPECT_EQ(Bytes(out, 64), before) << ratio;
        if (ratio == 0) {
            // Ratio 0 returns the same plane as the other unsupported ratios but logs the error
            // twice. The spelling must match the library's text exactly.
            EXPECT_THAT(log.Strings(), ElementsAre("E:dividsion error!", "E:dividsion error!"));
        } else {
            EXPECT_TRUE(log.Lines().empty()) << ratio;
        }
    }
}

TEST(ResampleApi, DownsampleWarpShrinksTheWarpedHalfPlane)
{
    Environment env(8);
    struct Case {
        int height;
        int width;
        CameraMotionResult motion;
    };
    const Case cases[] = {
        {768, 1440, IdentityMotion()},
        {48, 80, Motion({1.001f, 0.01f, 1.5f, -0.01f, 1.002f, -2.2f, 0.0001f, 0.0002f, 1.0f})},
        {144, 192, Motion({1.0f, 0.02f, -3.0f, -0.02f, 1.0f, 2.5f, 0.00005f, 0.0f, 1.0f})},
    };
    for (const Case& c : cases) {
        const int rows = c.height / 2, cols = c.width / 2;
        // The source is the half-size plane while the call takes full-size dimensions. For 48 x 80
        // the input is 24 x 40 and the result is 12 x 20, 240 bytes.
        Plane src = resample_ref::RandomPlane(rows * cols, rows);
        Plane warped(rows * cols);
        // The reference warp can refuse a homography, so this stops the test if a case does not
        // really produce a warped plane.
        ASSERT_TRUE(resample_ref::FastWarp(src.data(), warped.data(), rows, cols, c.motion.homoMat));
        const Plane expected = resample_ref::Downsample4(warped.data(), c.height, c.width);
        LogCapture log;
        unsigned char* plain = GetDownsampleWarp(src.data(), c.height, c.width, c.motion, env.get());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(Bytes(plain, expected.size()), expected) << c.height << " x " << c.width;
        // Both forms return the same memory, so this call rewrites the plane checked above. The
        // first result has to be compared before this line.
        unsigned char* any = GetDownsampleWarpAny(src.data(), MdImageSize{c.height, c.width}, 7, c.motion, env.get());
        EXPECT_EQ(any, plain);
        EXPECT_EQ(Bytes(any, expected.size()), expected) << "stride is not used";
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(ResampleApi, DownsampleWarpRefusingTheHomographyShrinksThePreviousWarp)
{
    Environment env(8);
    const int h = 48, w = 80;
    Plane first = resample_ref::RandomPlane((h / 2) * (w / 2), 1);
    unsigned char* out = GetDownsampleWarp(first.data(), h, w, IdentityMotion(), env.get());
    ASSERT_NE(out, nullptr);
    // Saved as a copy, because the next call may return the same memory.
    const Plane expected = Bytes(out, (h / 4) * (w / 4));
    Plane second = resample_ref::RandomPlane((h / 2) * (w / 2), 2);
    LogCapture log;
    // The negative first element makes the library refuse this homography. The second source is
    // different, so matching the saved bytes shows that it was not used.
    out = GetDownsampleWarp(second.data(), h, w, Motion({-1.0f, 0, 0, 0, 1, 0, 0, 0, 1}), env.get());
    ASSERT_NE(out, nullptr);
    EXPECT_THAT(log.Strings(), ElementsAre("E:large camera motion, exit GetWarp"));
    EXPECT_EQ(Bytes(out, expected.size()), expected);
}

TEST(ResampleApi, WarpCopiesMovesAndPacks)
{
    Environment env(4);
    // The stride leaves 6 padding bytes between source rows. The output is packed, so the
    // comparison covers 40 * 64 = 2560 bytes with no gaps.
    const int h = 40, w = 64, stride = 70;
    Plane src = resample_ref::RandomPlane((h - 1) * stride + w, 5);
    const CameraMotionResult motions[] = {
        IdentityMotion(),
        Motion({1, 0, 0.6f, 0, 1, 0, 0, 0, 1}),
        Motion({0.99f, 0.02f, 3.3f, -0.015f, 1.01f, -2.7f, 0.0002f, -0.0001f, 1.0f}),
    };
    for (const CameraMotionResult& m : motions) {
        const Plane expected = resample_ref::WarpNearest(src.data(), h, w, stride, m.homoMat);
        unsigned char* out = GetWarpAny(src.data(), MdImageSize{h, w}, stride, m, env.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, expected.size()), expected);
    }
    // Identity through the plain form is an exact copy.
    Plane packed = resample_ref::RandomPlane(h * w, 6);
    unsigned char* out = GetWarp(packed.data(), h, w, IdentityMotion(), env.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, packed.size()), packed);
}

TEST(ResampleApi, WarpOfTheLargestPlaneAndAZeroThirdRow)
{
    Environment env(4);
    Plane big = resample_ref::RandomPlane(768 * 1440, 7);
    LogCapture log;
    unsigned char* out = GetWarp(big.data(), 768, 1440, IdentityMotion(), env.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, big.size()), big);
    // Checked before the next warp, because the same capture goes on to collect that warp's
    // errors.
    EXPECT_TRUE(log.Lines().empty());
    Plane small = resample_ref::RandomPlane(3 * 4, 8);
    out = GetWarp(small.data(), 3, 4, Motion({1, 0, 1, 0, 1, 0, 0, 0, 0}), env.get());
    ASSERT_NE(out, nullptr);
    // The zero third row makes the divisor zero at every pixel, and each of the 12 pixels logs two
    // errors, 24 in all.
    EXPECT_EQ(log.Count('E', "dividsion error!"), 2 * 3 * 4);
    EXPECT_EQ(Bytes(out, 12),
              resample_ref::WarpNearest(small.data(), 3, 4, 4, Motion({1, 0, 1, 0, 1, 0, 0, 0, 0}).homoMat));
}

// Real footage: a 768 x 576 frame of a fixed camera.
TEST(ResampleApi, RealFrameThroughEveryDownsampleOperation)
{
    const std::string dir = quorvel_test::DataDir();
    int w = 0, h = 0;
    std::vector<uint8_t> frame;
    // An empty directory is tested first, so no path is built from it. Absent or unreadable
    // footage skips the test rather than failing it.
    if (dir.empty() ||
        !quorvel_test::ReadPgm(dir + "/static_camera_walkers/luma_768x576/vtest-000.pgm", &w, &h, &frame)) {
        GTEST_SKIP() << "footage not available";
    }
    Environment env(4 | 8);
    const Plane eighth = resample_ref::Downsample8(frame.data(), h, w, w, Plane(384 * 720, 0));
    EXPECT_EQ(Bytes(GetDownsample(frame.data(), h, w, 8, env.get()), eighth.size()), eighth);
    Plane half(384 * 720, 0);
    resample_ref::BoxAverage(frame.data(), h, w, w, half);
    unsigned char* halfOut = GetDownsampleHalf(frame.data(), h, w, w, env.get());
    // Stops here on null because this plane is also the input of the ratio-4 call below. The other
    // results go straight through Bytes, which turns null into a mismatch.
    ASSERT_NE(halfOut, nullptr);
    EXPECT_EQ(Bytes(halfOut, (h / 2) * (w / 2)), Plane(half.begin(), half.begin() + (h / 2) * (w / 2)));
    const Plane quarter = resample_ref::Downsample4(half.data(), h, w);
    EXPECT_EQ(Bytes(GetDownsample(halfOut, h, w, 4, env.get()), quarter.size()), quarter);
    const CameraMotionResult m = Motion({1.0f, 0.01f, -2.0f, -0.01f, 1.0f, 1.5f, 0.00001f, 0.0f, 1.0f});
    EXPECT_EQ(Bytes(GetWarp(frame.data(), h, w, m, env.get()), frame.size()),
              resample_ref::WarpNearest(frame.data(), h, w, w, m.homoMat));
}

}  // namespace

namespace {

// Mixes in one byte at a time, so the digest depends on order as well as values. The product wraps
// modulo 2^64, which is well defined for unsigned types. The recorded digests hold only for this
// start value and multiplier.
uint64_t Fnv1a(const unsigned char* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// The same bytes on every architecture: digests of fixed inputs, recorded once and checked everywhere.
TEST(ResampleApi, OutputsAreTheSameBytesOnEveryArchitecture)
{
    Environment env(4 | 8);
    const int h = 144, w = 192;
    Plane full = resample_ref::RandomPlane(h * w, 2026);
    Plane halfPlane = resample_ref::RandomPlane((h / 2) * (w / 2), 2027);
    const CameraMotionResult m = Motion({1.001f, 0.01f, 1.5f, -0.01f, 1.002f, -2.2f, 0.0001f, 0.0002f, 1.0f});
    // A braced list is evaluated left to right, so each plane is hashed before the next call can
    // overwrite it.
    const uint64_t digests[] = {
        Fnv1a(GetDownsample(full.data(), h, w, 8, env.get()), (h / 8) * (w / 8)),
        Fnv1a(GetDownsample(halfPlane.data(), h, w, 4, env.get()), (h / 4) * (w / 4)),
        Fnv1a(GetDownsampleHalf(full.data(), h, w, w, env.get()), (h / 2) * (w / 2)),
        Fnv1a(GetDownsampleWarp(halfPlane.data(), h, w, m, env.get()), (h / 4) * (w / 4)),
        Fnv1a(GetWarp(full.data(), h, w, m, env.get()), h * w),
    };
    // Same order as the calls above and the names below. The values are tied to the seeds, the
    // size and the matrix, so changing any of these means recording them again.
    const uint64_t recorded[] = {0x3dc7d8a409fdd9b7ull, 0xbd361d1f99ca124aull, 0xf96e8a70f31dcb29ull,
                                 0x6171412a7237c305ull, 0xfc010ab2d5f6c056ull};
    const char* names[] = {"GetDownsample 8", "GetDownsample 4", "GetDownsampleHalf", "GetDownsampleWarp", "GetWarp"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(digests[i], recorded[i]) << names[i];
    }
}

}  // namespace

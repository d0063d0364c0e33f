// GetOpticalFlow as a caller of libquorvel.so sees it: the record rules, refused sizes, creation, and the flow itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::LogCapture;
using testing::ElementsAre;

// A nonzero, uneven byte pattern, so a field the library clears to zero shows up as changed just
// as a field it writes does.
constexpr uint8_t kFill = 0xA5;

// Fills the whole record with kFill, padding included, before setting the two sizes, which lets
// the tests compare raw bytes. The pointer fields start as garbage, so r.flow may be read after a
// call that set it and not before.
OpticalFlowResult FilledRecord(int32_t height, uint32_t width)
{
    OpticalFlowResult r;
    std::memset(&r, kFill, sizeof(r));
    r.flowHeight = height;
    r.flowWidth = width;
    return r;
}

// Compares the half-open byte range [from, to) of two records. Working on offsets instead of
// fields means a stray write into padding or an untested field also fails the test.
bool SameBytes(const OpticalFlowResult& a, const OpticalFlowResult& b, size_t from, size_t to)
{
    return std::memcmp(reinterpret_cast<const char*>(&a) + from, reinterpret_cast<const char*>(&b) + from, to - from) ==
           0;
}

// Owns one environment for the length of a test. GetOpticalFlow keeps state in it between calls,
// so tests that split a pair over two calls must use the same FlowEnv for both.
class FlowEnv {
public:
    explicit FlowEnv(int flags = OPTICALFLOW_ALGO)
    {
        MDXmlParam config = DefaultConfig();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor. A failed creation is recorded, and the test body still runs.
        EXPECT_EQ(CreateMotionDetect(flags, config, &env_), 0);
    }
    ~FlowEnv() { DestroyMotionDetect(env_); }
    // A copy would hold the same handle, and the two destructors would destroy it twice.
    FlowEnv(const FlowEnv&) = delete;
    FlowEnv& operator=(const FlowEnv&) = delete;
    void* get() const { return env_; }

private:
    void* env_ = nullptr;
};

// A smooth random texture defined everywhere: a sum of sinusoids of random direction and wavelength 9 to 24 px.
class SmoothTexture {
public:
    // Draws angle, wavelength and phase in a fixed order from a seeded generator, so one seed
    // gives the same texture each time within a build. The distribution's algorithm is left to the
    // standard library, so exact pixels may differ between toolchains.
    explicit SmoothTexture(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double pi = 3.14159265358979323846;
        for (Wave& w : waves_) {
            const double angle = 2.0 * pi * unit(rng);
            const double wavelength = 9.0 + 15.0 * unit(rng);
            // (u, v) is the wave's direction scaled to radians per pixel: a wavelength of 12 px
            // gives a vector of length 2 * pi / 12, about 0.52.
            w.u = std::cos(angle) * 2.0 * pi / wavelength;
            w.v = std::sin(angle) * 2.0 * pi / wavelength;
            w.phase = 2.0 * pi * unit(rng);
        }
    }
    double operator()(double x, double y) const
    {
        double f = 128.0;
        for (const Wave& w : waves_) {
            // Six waves of amplitude 18 deviate from 128 by at most 108, so the value stays within
            // 20 to 236 and the clamp in Frame does not flatten the texture.
            f += 18.0 * std::sin(w.u * x + w.v * y + w.phase);
        }
        return f;
    }
    // The texture sampled at p - d, so the content moves by d.
    std::vector<uint8_t> Frame(int height, int width, double dx, double dy) const
    {
        std::vector<uint8_t> frame(static_cast<size_t>(height) * width);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Adding 0.5 before the truncating cast rounds to the nearest level. With dx = 1,
                // pixel x = 5 takes the texture at 4, so a feature at 4 in the unshifted frame
                // appears at 5; positive dx is motion to the right, positive dy motion down.
                const double v = (*this)(x - dx, y - dy) + 0.5;
                frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
            }
        }
        return frame;
    }

private:
    struct Wave {
        double u, v, phase;
    };
    Wave waves_[6];
};

TEST(OpticalFlowApi, NullEnvironmentIsRefused)
{
    LogCapture log;
    const std::vector<uint8_t> frame(16 * 16, 1);
    OpticalFlowResult r = FilledRecord(16, 16);
    const OpticalFlowResult before = r;
    EXPECT_EQ(GetOpticalFlow(frame.data(), frame.data(), r, nullptr), 1);
    // ElementsAre demands exactly this one message, so an extra log line fails the test as well.
    EXPECT_THAT(log.Strings(), ElementsAre("E:env is nullptr!"));
    EXPECT_TRUE(SameBytes(r, before, 0, sizeof(r)));
}

// Whatever sizes the record holds, a missing kind is reported as missing.
TEST(OpticalFlowApi, MissingInstanceLeavesTheRecordAlone)
{
    // The environment is valid but was created for another kind, so the handle check passes and
    // the lookup of the flow instance is what fails.
    FlowEnv env(DOWNSAMPLER_ALGO);
    const std::vector<uint8_t> frame(16 * 16, 1);
    struct Case {
        int32_t height;
        uint32_t width;
    };
    // Apart from 16 x 16, these are sizes the flow itself refuses, so the expected message proves
    // that the instance check comes before the size check. The 361 x 192 case would need 69312
    // bytes while the frame holds 256, so the frame must not be read either.
    for (const Case c : {Case{16, 16}, Case{0, 0}, Case{16, 1}, Case{361, 192}, Case{16, 256}}) {
        LogCapture log;
        OpticalFlowResult r = FilledRecord(c.height, c.width);
        const OpticalFlowResult before = r;
        EXPECT_EQ(GetOpticalFlow(frame.data(), frame.data(), r, env.get()), 1) << c.width << " x " << c.height;
        EXPECT_THAT(log.Strings(), ElementsAre("E:No OpticalFlow instance exist!")) << c.width << " x " << c.height;
        EXPECT_TRUE(SameBytes(r, before, 0, sizeof(r)));
    }
}

TEST(OpticalFlowApi, NullFramesFollowTheRecordRules)
{
    // The three blocks share this environment and depend on their order: the second leaves the
    // first frame prepared, and the third computes its flow against it.
    FlowEnv env;
    const SmoothTexture tex(1);
    const std::vector<uint8_t> a = tex.Frame(16, 24, 0, 0);
    const std::vector<uint8_t> b = tex.Frame(16, 24, 1, 0);

    {  // Both absent: refused, and bytes 24 to 55 are cleared.
        LogCapture log;
        OpticalFlowResult r = FilledRecord(16, 24);
        const OpticalFlowResult before = r;
        EXPECT_EQ(GetOpticalFlow(nullptr, nullptr, r, env.get()), 1);
        EXPECT_THAT(log.Strings(), ElementsAre("E:Invalid buffer!"));
        // Bytes 24 to 55 are the four 8-byte pointers, flow and reserved1 to reserved3. The sizes
        // before them and whatever follows must keep the caller's bytes.
        EXPECT_TRUE(SameBytes(r, before, 0, 24));
        EXPECT_TRUE(SameBytes(r, before, 56, sizeof(r)));
        const std::vector<uint8_t> zeros(32, 0);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + 24, zeros.data(), 32), 0);
    }
    {  // Only the first: prepared, nothing written.
        LogCapture log;
        OpticalFlowResult r = FilledRecord(16, 24);
        const OpticalFlowResult before = r;
        // With no second frame there is no flow to report, so success leaves even the pointers at
        // their fill pattern. A caller must not read r.flow after this call.
        EXPECT_EQ(GetOpticalFlow(a.data(), nullptr, r, env.get()), 0);
        EXPECT_TRUE(log.Lines("IWE").empty());
        EXPECT_TRUE(SameBytes(r, before, 0, sizeof(r)));
    }
    {  // Only the second: the flow against the earlier first frame.
        OpticalFlowResult r = FilledRecord(16, 24);
        const OpticalFlowResult before = r;
        EXPECT_EQ(GetOpticalFlow(nullptr, b.data(), r, env.get()), 0);
        ASSERT_NE(r.flow, nullptr);
        EXPECT_EQ(r.reserved1, nullptr);
        EXPECT_EQ(r.reserved2, nullptr);
        EXPECT_EQ(r.reserved3, nullptr);
        EXPECT_TRUE(SameBytes(r, before, 0, 24));
        EXPECT_TRUE(SameBytes(r, before, 56, sizeof(r)));
        // Copied because r.flow points into a buffer that the next call on this environment
        // overwrites.
        const std::vector<float> split(r.flow, r.flow + 2 * 16 * 24);

        OpticalFlowResult both = FilledRecord(16, 24);
        EXPECT_EQ(GetOpticalFlow(a.data(), b.data(), both, env.get()), 0);
        // The same address comes back for both calls: the field belongs to the environment, and an
        // earlier result is replaced by a later one. The comparison below therefore needs the copy
        // in split.
        EXPECT_EQ(both.flow, r.flow);
        EXPECT_EQ(std::memcmp(split.data(), both.flow, split.size() * sizeof(float)), 0);
        // Index 408 is the horizontal component at row 8, column 12, the middle of the frame. The
        // content moved one pixel right, so a value above 0.5 confirms that flow runs from the
        // first frame to the second and was not just left at zero.
        EXPECT_GT(split[2 * (8 * 24 + 12)], 0.5f);
    }
}

TEST(OpticalFlowApi, SecondFrameBeforeAnyFirstGivesAFieldOfNoMotion)
{
    FlowEnv env;
    const std::vector<uint8_t> frame = SmoothTexture(6).Frame(16, 16, 0, 0);
    OpticalFlowResult r = FilledRecord(16, 16);
    // No first frame has been given to this new environment, yet the call succeeds. The result has
    // to be exactly zero in both components, not merely small.
    EXPECT_EQ(GetOpticalFlow(nullptr, frame.data(), r, env.get()), 0);
    ASSERT_NE(r.flow, nullptr);
    for (int i = 0; i < 2 * 16 * 16; ++i) {
        ASSERT_EQ(r.flow[i], 0.0f) << i;
    }
}

TEST(OpticalFlowApi, FramesBeyondTheWorkArraysAreRefusedWithTheirSize)
{
    FlowEnv env;
    const std::vector<uint8_t> frame(256 * 400, 7);
    struct Case {
        int32_t height;
        uint32_t width;
        const char* size;
    };
    // The limits are a width of 192 and 360 * 192 = 69120 pixels. 194 x 144 has just 27936 pixels
    // and fails on width alone; 34561 rows exceed the area even at two columns, 69122. 0xFFFFFFFE
    // would be -2 if taken as signed, and INT32_MIN * 2 wraps to 0 in 32 bits, so neither may slip
    // through as a small size.
    const Case cases[] = {
        {144, 194, "194 x 144"}, {1, 256, "256 x 1"},
        {361, 192, "192 x 361"}, {0, 16, "16 x 0"},
        {-3, 16, "16 x -3"},     {1, 0xFFFFFFFEu, "4294967294 x 1"},
        {34561, 7, "7 x 34561"}, {INT32_MIN, 2, "2 x -2147483648"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        OpticalFlowResult r = FilledRecord(c.height, c.width);
        const OpticalFlowResult before = r;
        // Several of these sizes describe more bytes than the 102400 in frame, so the refusal has
        // to come before any pixel is read.
        EXPECT_EQ(GetOpticalFlow(frame.data(), frame.data(), r, env.get()), 1) << c.size;
        EXPECT_THAT(log.Strings(),
                    ElementsAre(std::string("E:Unsupported flow frame size ") + c.size + " (width x height)!"));
        EXPECT_TRUE(SameBytes(r, before, 0, sizeof(r))) << c.size;
    }
}

// A plane of 0 or 1 columns holds fewer bytes than the two columns a narrow frame is processed with, so it is refused
// before anything reads it. The frames here hold exactly the bytes the record describes.
TEST(OpticalFlowApi, FramesNarrowerThanTwoColumnsAreRefused)
{
    FlowEnv env;
    const int32_t h = 20;
    struct Case {
        uint32_t width;
        const char* size;
    };
    for (const Case c : {Case{1, "1 x 20"}, Case{0, "0 x 20"}}) {
        // At least one byte is allocated because data() of an empty vector may be null, and a null
        // frame would take the path for absent frames instead of the width check. For width 1 this
        // is exactly 20 bytes.
        const std::vector<uint8_t> first(std::max<size_t>(1, static_cast<size_t>(c.width) * h), 40);
        const std::vector<uint8_t> second(std::max<size_t>(1, static_cast<size_t>(c.width) * h), 60);
        // The width check must hold for a full pair and also when the second frame comes alone,
        // where no first frame has been examined in the same call.
        for (const bool withFirst : {true, false}) {
            LogCapture log;
            OpticalFlowResult r = FilledRecord(h, c.width);
            const OpticalFlowResult before = r;
            EXPECT_EQ(GetOpticalFlow(withFirst ? first.data() : nullptr, second.data(), r, env.get()), 1) << c.size;
            EXPECT_THAT(log.Strings(),
                        ElementsAre(std::string("E:Unsupported flow frame size ") + c.size + " (width x height)!"));
            EXPECT_TRUE(SameBytes(r, before, 0, sizeof(r))) << c.size;
        }
    }
}

TEST(OpticalFlowApi, LargestFramesAreAccepted)
{
    FlowEnv env;
    const SmoothTexture tex(2);
    struct Case {
        int32_t height;
        uint32_t width;
    };
    // Three of these fill the 69120-pixel limit exactly: 360 * 192, 720 * 96 and 34560 * 2. The
    // limit is thus on area and width, not on height. 1 x 192 pairs the greatest width with the
    // smallest height.
    for (const Case c : {Case{360, 192}, Case{720, 96}, Case{1, 192}, Case{34560, 2}}) {
        const std::vector<uint8_t> a = tex.Frame(c.height, static_cast<int>(c.width), 0, 0);
        const std::vector<uint8_t> b = tex.Frame(c.height, static_cast<int>(c.width), 0.5, 0);
        LogCapture log;
        OpticalFlowResult r = FilledRecord(c.height, c.width);
        ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0) << c.width << " x " << c.height;
        EXPECT_TRUE(log.Lines("IWE").empty());
        // Two floats per pixel, so a full-size field has 138240 values; the product is formed in
        // size_t.
        const size_t n = 2 * static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(r.flow[i])) << c.width << " x " << c.height << " at " << i;
        }
    }
}

TEST(OpticalFlowApi, OddWidthIsLoggedForEachFrameAndProcessedTwoWide)
{
    FlowEnv env;
    const int h = 20;
    const SmoothTexture tex(3);
    const std::vector<uint8_t> a = tex.Frame(h, 7, 0, 0);
    const std::vector<uint8_t> b = tex.Frame(h, 7, 1, 0);
    LogCapture log;
    OpticalFlowResult r = FilledRecord(h, 7);
    ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0);
    // One call carries two frames, and the message appears once for each. It has error level
    // although the call returns 0.
    EXPECT_THAT(log.Strings(), ElementsAre("E:ofRes.flowWidth = 7", "E:ofRes.flowWidth = 7"));
    const std::vector<float> seven(r.flow, r.flow + 2 * 2 * h);

    // The same buffers are passed again as frames two columns wide. Bit-identical results show
    // that an odd width is read as tightly packed rows of 2 pixels: the first 40 bytes are used,
    // not the left two columns of the 7-wide picture.
    OpticalFlowResult two = FilledRecord(h, 2);
    ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), two, env.get()), 0);
    EXPECT_EQ(std::memcmp(seven.data(), two.flow, seven.size() * sizeof(float)), 0);
}

TEST(OpticalFlowApi, SingleRowFrameGivesAFiniteRepeatableField)
{
    FlowEnv env;
    const SmoothTexture tex(4);
    const std::vector<uint8_t> a = tex.Frame(1, 32, 0, 0);
    const std::vector<uint8_t> b = tex.Frame(1, 32, 1, 0);
    OpticalFlowResult r = FilledRecord(1, 32);
    ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0);
    // 32 pixels with two components each. The copy is needed because the two later calls reuse the
    // buffer behind r.flow.
    const std::vector<float> first(r.flow, r.flow + 64);
    for (float v : first) {
        EXPECT_TRUE(std::isfinite(v));
    }
    // A taller pair in between leaves other rows in the work arrays; the one-row field does not see them.
    const std::vector<uint8_t> tallA = tex.Frame(30, 32, 2, 2);
    const std::vector<uint8_t> tallB = tex.Frame(30, 32, 3, 1);
    OpticalFlowResult t = FilledRecord(30, 32);
    ASSERT_EQ(GetOpticalFlow(tallA.data(), tallB.data(), t, env.get()), 0);
    ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0);
    EXPECT_EQ(std::memcmp(first.data(), r.flow, first.size() * sizeof(float)), 0);
}

// The two frames of a pair must have one size; a caller who breaks that gets a meaningless but defined field.
TEST(OpticalFlowApi, SecondFrameOfAnotherSizeStaysInsideTheBuffers)
{
    FlowEnv env;
    const SmoothTexture tex(7);
    const std::vector<uint8_t> small = tex.Frame(3, 4, 0, 0);
    const std::vector<uint8_t> large = tex.Frame(360, 192, 1, 0);
    OpticalFlowResult r = FilledRecord(3, 4);
    // Prepares 12 pixels as the first frame. The next call then declares 360 x 192, the largest
    // area accepted, so whatever the small frame did not cover must still be initialised memory
    // inside the buffers.
    ASSERT_EQ(GetOpticalFlow(small.data(), nullptr, r, env.get()), 0);
    r.flowHeight = 360;
    r.flowWidth = 192;
    ASSERT_EQ(GetOpticalFlow(nullptr, large.data(), r, env.get()), 0);
    for (int i = 0; i < 2 * 360 * 192; ++i) {
        ASSERT_TRUE(std::isfinite(r.flow[i])) << i;
    }
}

TEST(OpticalFlowApi, CreationLogsItsKindAndFailsWhenAnAllocationFails)
{
    MDXmlParam config = DefaultConfig();
    int allocations = 0;
    {
        LogCapture log;
        void* env = nullptr;
        // Restarts the count just before creation, so that the number read right after it covers
        // this one CreateMotionDetect call.
        quorvel_test::ResetAllocFailure();
        ASSERT_EQ(CreateMotionDetect(OPTICALFLOW_ALGO, config, &env), 0);
        allocations = quorvel_test::NothrowAllocCount();
        EXPECT_EQ(log.Count('I', "Create OPTICALFLOW_ALGO successfully!"), 1);
        EXPECT_TRUE(log.Lines("E").empty());
        DestroyMotionDetect(env);
    }
    // The kind's own two allocations come last: the instance, then its work buffer.
    ASSERT_GE(allocations, 3);
    for (int n : {allocations - 1, allocations}) {
        LogCapture log;
        // Starts as a non-null dummy, so the null check after the call proves that a failed
        // creation writes the handle itself.
        void* env = reinterpret_cast<void*>(0x1);
        {
            quorvel_test::ScopedAllocFailure fail(n);
            EXPECT_EQ(CreateMotionDetect(OPTICALFLOW_ALGO, config, &env), 1) << n;
        }
        EXPECT_EQ(env, nullptr);
        EXPECT_THAT(log.Strings("E"), ElementsAre("E:Fail to create OPTICAL_FLOW")) << n;
        EXPECT_EQ(log.Count('I', "Create OPTICALFLOW_ALGO successfully!"), 0);
    }
}

// Mean flow and mean end-point error against the true shift over the interior, 8 pixels in from every edge.
void InteriorMean(const float* flow, int height, int width, double trueDx, double trueDy, double* dx, double* dy,
                  double* endPointError)
{
    double sx = 0.0;
    double sy = 0.0;
    double se = 0.0;
    int n = 0;
    for (int y = 8; y < height - 8; ++y) {
        for (int x = 8; x < width - 8; ++x) {
            const double fx = flow[2 * (y * width + x)];
            const double fy = flow[2 * (y * width + x) + 1];
            sx += fx;
            sy += fy;
            // Taken per pixel before averaging, so errors cannot cancel. If half the pixels read 2
            // and half 0 for a true shift of 1, the mean is a perfect 1 but this error is 1.
            se += std::hypot(fx - trueDx, fy - trueDy);
            ++n;
        }
    }
    *dx = sx / n;
    *dy = sy / n;
    *endPointError = se / n;
}

TEST(OpticalFlowApi, RecoversKnownShiftsOfASmoothTexture)
{
    FlowEnv env;
    const int h = 144;
    const int w = 192;
    struct Shift {
        double dx;
        double dy;
    };
    for (uint32_t seed : {11u, 12u, 13u}) {
        const SmoothTexture tex(seed);
        const std::vector<uint8_t> first = tex.Frame(h, w, 0, 0);
        // Covers both axes, a negative direction and a half-pixel shift with mixed signs, which
        // would expose swapped components, a flipped sign or rounding to whole pixels.
        for (const Shift s : {Shift{1, 0}, Shift{0, 1}, Shift{-1, 0}, Shift{0.5, -0.5}}) {
            const std::vector<uint8_t> second = tex.Frame(h, w, s.dx, s.dy);
            OpticalFlowResult r = FilledRecord(h, w);
            ASSERT_EQ(GetOpticalFlow(first.data(), second.data(), r, env.get()), 0);
            double mx = 0.0;
            double my = 0.0;
            double endPointError = 0.0;
            InteriorMean(r.flow, h, w, s.dx, s.dy, &mx, &my, &endPointError);
            EXPECT_NEAR(mx, s.dx, 0.1) << "seed " << seed << " shift (" << s.dx << ", " << s.dy << ")";
            EXPECT_NEAR(my, s.dy, 0.1) << "seed " << seed << " shift (" << s.dx << ", " << s.dy << ")";
            // The two mean checks catch a bias; this one catches scatter around a correct mean.
            EXPECT_LT(endPointError, 0.1) << "seed " << seed << " shift (" << s.dx << ", " << s.dy << ")";
        }
    }
}

// Along a straight edge the box-summed system is singular; rounding must not turn that into a division by zero.
TEST(OpticalFlowApi, DiagonalStripesGiveAFiniteField)
{
    FlowEnv env;
    const int h = 144;
    const int w = 192;
    for (int period : {14, 16, 20, 24}) {
        // A triangle wave along x + y, moved one pixel to the right.
        auto wave = [period](int t) {
            t %= period;
            // The remainder keeps the sign of t, and x - 1 + y is -1 at the top left corner. For
            // period 16 that gives -1 + 16 = 15, then 16 - 15 = 1 and 1 * 510 / 16 = 31.
            t += t < 0 ? period : 0;
            // The peak at t = period / 2 is exactly 255 for an even period, for example 8 * 510 /
            // 16, so the wave spans the full range without being clipped.
            const int v = (t < period / 2 ? t : period - t) * 510 / period;
            return static_cast<uint8_t>(v > 255 ? 255 : v);
        };
        std::vector<uint8_t> a(static_cast<size_t>(h) * w);
        std::vector<uint8_t> b(static_cast<size_t>(h) * w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The picture depends on x + y alone, so one pixel right looks the same as one
                // pixel down. The true motion cannot be told from the frames, which is why the
                // test asks for finite values and not for a particular flow.
                a[static_cast<size_t>(y) * w + x] = wave(x + y);
                b[static_cast<size_t>(y) * w + x] = wave(x - 1 + y);
            }
        }
        OpticalFlowResult r = FilledRecord(h, w);
        ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0);
        for (int i = 0; i < 2 * h * w; ++i) {
            ASSERT_TRUE(std::isfinite(r.flow[i])) << "period " << period << " at " << i;
        }
    }
}

TEST(OpticalFlowApi, IdenticalFramesGiveExactlyZeroAwayFromTheLastThreeRowsAndColumns)
{
    FlowEnv env;
    const int h = 144;
    const int w = 192;
    const std::vector<uint8_t> frame = SmoothTexture(5).Frame(h, w, 0, 0);
    OpticalFlowResult r = FilledRecord(h, w);
    ASSERT_EQ(GetOpticalFlow(frame.data(), frame.data(), r, env.get()), 0);
    // The last three rows and columns are left out of the check, so the test promises nothing
    // about their values. Everywhere else zero is exact, without a tolerance.
    for (int y = 0; y < h - 3; ++y) {
        for (int x = 0; x < w - 3; ++x) {
            ASSERT_EQ(r.flow[2 * (y * w + x)], 0.0f) << x << "," << y;
            ASSERT_EQ(r.flow[2 * (y * w + x) + 1], 0.0f) << x << "," << y;
        }
    }
}

// A 4 x 4 box average, as a camera pipeline would hand over a quarter-size frame.
std::vector<uint8_t> BoxDown4(const std::vector<uint8_t>& src, int width, int height)
{
    const int w = width / 4;
    const int h = height / 4;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    sum += src[static_cast<size_t>(4 * y + j) * width + 4 * x + i];
                }
            }
            // Adding 8 rounds to nearest: a sum of 24, an average of 1.5, becomes 32 / 16 = 2. The
            // largest sum, 16 * 255 = 4080, gives 255 and fits the byte.
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((sum + 8) / 16);
        }
    }
    return out;
}

TEST(OpticalFlowApi, StaticBackgroundOfRealFootageBarelyMoves)
{
    const std::string dir = quorvel_test::DataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "footage not present";
    }
    int w0 = 0;
    int h0 = 0;
    int w1 = 0;
    int h1 = 0;
    std::vector<uint8_t> f0;
    std::vector<uint8_t> f1;
    if (!quorvel_test::ReadPgm(dir + "/static_camera_walkers/luma_768x576/vtest-000.pgm", &w0, &h0, &f0) ||
        !quorvel_test::ReadPgm(dir + "/static_camera_walkers/luma_768x576/vtest-001.pgm", &w1, &h1, &f1)) {
        GTEST_SKIP() << "footage not present";
    }
    // Fixing the source size fixes the reduced one at 192 x 144, which is the widest frame the
    // flow accepts. A different clip would otherwise fail later as an unsupported size.
    ASSERT_EQ(w0, 768);
    ASSERT_EQ(h0, 576);
    ASSERT_EQ(w1, w0);
    ASSERT_EQ(h1, h0);
    const std::vector<uint8_t> a = BoxDown4(f0, w0, h0);
    const std::vector<uint8_t> b = BoxDown4(f1, w1, h1);
    const int w = w0 / 4;
    const int h = h0 / 4;

    FlowEnv env;
    OpticalFlowResult r = FilledRecord(h, static_cast<uint32_t>(w));
    ASSERT_EQ(GetOpticalFlow(a.data(), b.data(), r, env.get()), 0);
    // The walkers cover a small part of the frame; the median magnitude is the background's.
    std::vector<float> magnitude;
    int still = 0;
    for (int y = 8; y < h - 8; ++y) {
        for (int x = 8; x < w - 8; ++x) {
            const float dx = r.flow[2 * (y * w + x)];
            const float dy = r.flow[2 * (y * w + x) + 1];
            // |dx| + |dy| is never smaller than the vector's length, so the bounds below are
            // slightly stricter than the same bounds on length.
            magnitude.push_back(std::fabs(dx) + std::fabs(dy));
            still += (std::fabs(dx) + std::fabs(dy) < 0.25f) ? 1 : 0;
        }
    }
    // Puts the median in its place without a full sort. The order of the rest is lost, which does
    // no harm because still was counted in the loop above.
    std::nth_element(magnitude.begin(), magnitude.begin() + magnitude.size() / 2, magnitude.end());
    EXPECT_LT(magnitude[magnitude.size() / 2], 0.1f);
    // The median alone would allow nearly half the frame to drift. This also requires more than 85
    // percent of the 22528 interior pixels, over 19148, to stay under a quarter pixel.
    EXPECT_GT(still, static_cast<int>(magnitude.size() * 85 / 100));
}

}  // namespace

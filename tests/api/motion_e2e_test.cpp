// End to end through libquorvel.so: synthetic frame sequences go through GetOpticalFlow, and its flow through
// GetMotionState, as a camera pipeline drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api_test_util.h"
#include "motion_detect_api.h"

namespace {

constexpr int kW = 192;
constexpr int kH = 144;
constexpr int kScale = 10;  // source frames are ten times the flow frames: 1920 x 1440
constexpr int kObjectSize = 42;

using Frame = std::vector<unsigned char>;

unsigned char ToPixel(double v)
{
    if (v < 0.0) {
        return 0;
    }
    if (v > 255.0) {
        return 255;
    }
    return static_cast<unsigned char>(v + 0.5);
}

// A smooth, non-repeating texture for the background, and a coarser, stronger one for the object.
double Background(int x, int y)
{
    return 128.0 + 45.0 * std::sin(0.31 * x + 0.8 * std::sin(0.13 * y)) +
           35.0 * std::cos(0.27 * y + 0.6 * std::sin(0.11 * x));
}

double ObjectTexture(int u, int v) { return 128.0 + 100.0 * std::sin(0.45 * u + 0.3) * std::cos(0.4 * v + 0.2); }

// The background with a square object whose top-left corner is at (ox, oy).
Frame Scene(int ox, int oy, bool withObject = true)
{
    Frame f(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool inside = withObject && x >= ox && x < ox + kObjectSize && y >= oy && y < oy + kObjectSize;
            f[static_cast<size_t>(y) * kW + x] = ToPixel(inside ? ObjectTexture(x - ox, y - oy) : Background(x, y));
        }
    }
    return f;
}

MotionCalculatorParamIn MotionParams()
{
    MotionCalculatorParamIn in = quorvel_test::DefaultParamIn();
    in.motionOnFrames = 2;
    in.motionOffFrames = 2;
    in.l2uThTinyds = 0.3f;
    in.enableModel = false;
    in.blurMode = true;  // the published ROI is then the motion region's box
    const float table[6] = {1, 2, 4, 8, 16, 32};
    std::memcpy(in.blurTable, table, sizeof(table));
    return in;
}

class MotionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        MDXmlParam config = quorvel_test::DefaultConfig();
        ASSERT_EQ(CreateMotionDetect(OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO, config, &env), 0);
        ASSERT_NE(env, nullptr);
        in = MotionParams();
    }
    void TearDown() override { DestroyMotionDetect(env); }

    // One camera frame: the flow from the previous frame to this one, then the motion state from that flow.
    void Step(const Frame& prev, const Frame& curr)
    {
        OpticalFlowResult flow;
        std::memset(&flow, 0, sizeof(flow));
        flow.srcHeight = kH * kScale;
        flow.srcWidth = kW * kScale;
        flow.flowHeight = kH;
        flow.flowWidth = kW;
        flow.flowType = 0;
        ASSERT_EQ(GetOpticalFlow(prev.data(), curr.data(), flow, env), 0);
        ASSERT_NE(flow.flow, nullptr);
        ASSERT_EQ(GetMotionState(flow, out, in, env), 0);
        // FNV-1a over every byte of the published record, frame after frame.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&out);
        for (size_t i = 0; i < sizeof(out); ++i) {
            digest = (digest ^ bytes[i]) * 1099511628211ull;
        }
    }

    uint64_t digest = 1469598103934665603ull;

    void* env = nullptr;
    MotionCalculatorParamIn in;
    MdParamOut out{};
};

// Sensor noise of up to `amplitude` grey levels either way, different in every frame.
Frame WithNoise(const Frame& f, int amplitude, uint32_t seed)
{
    Frame noisy = f;
    uint32_t state = seed * 2654435761u + 1u;
    for (unsigned char& p : noisy) {
        state = state * 1664525u + 1013904223u;
        const int n = static_cast<int>((state >> 24) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
        p = ToPixel(p + n);
    }
    return noisy;
}

TEST_F(MotionEndToEnd, StaticTexturedSceneNeverConfirmsMotion)
{
    const Frame scene = Scene(60, 50);
    Frame prev = scene;
    for (int frame = 1; frame <= 20; ++frame) {
        // Exactly repeated frames first, then frames with a little sensor noise.
        const Frame curr = frame <= 10 ? scene : WithNoise(scene, 1, static_cast<uint32_t>(frame));
        Step(prev, curr);
        prev = curr;
        ASSERT_EQ(out.motionState, 0) << frame;
        ASSERT_EQ(out.motionRatio, 0u) << frame;
        ASSERT_EQ(out.speedLevel, 0) << frame;
        ASSERT_EQ(out.speedDirection, 0) << frame;
        ASSERT_EQ(out.blurLevel, 0.0) << frame;
        ASSERT_EQ(out.top_left_x, 0) << frame;
        ASSERT_EQ(out.top_left_y, 0) << frame;
        ASSERT_EQ(out.bottom_right_x, 0) << frame;
        ASSERT_EQ(out.bottom_right_y, 0) << frame;
        ASSERT_EQ(out.motionStateCopy1, 0) << frame;
        ASSERT_EQ(out.motionStateCopy2, 0) << frame;
    }
}

struct Heading {
    const char* name;
    int dx, dy;  // object step per frame, flow pixels
    int startX, startY;
    int sector;
};

class MovingObject : public MotionEndToEnd, public ::testing::WithParamInterface<Heading> {};

TEST_P(MovingObject, IsConfirmedLocatedHeadedAndReleased)
{
    const Heading h = GetParam();
    constexpr int kMovingFrames = 10;
    int ox = h.startX;
    int oy = h.startY;
    Frame prev = Scene(ox, oy);
    for (int frame = 1; frame <= kMovingFrames; ++frame) {
        ox += h.dx;
        oy += h.dy;
        const Frame curr = Scene(ox, oy);
        Step(prev, curr);
        prev = curr;
        SCOPED_TRACE(testing::Message() << "moving frame " << frame);
        // A region on every frame: confirmed on the (motionOnFrames + 1)-th.
        if (frame <= in.motionOnFrames) {
            EXPECT_EQ(out.motionState, 0);
            EXPECT_EQ(out.bottom_right_x, 0);
            continue;
        }
        EXPECT_EQ(out.motionState, 1);
        EXPECT_EQ(out.motionStateCopy1, 1);
        EXPECT_EQ(out.speedLevel, 1);
        EXPECT_EQ(out.speedDirection, h.sector);
        EXPECT_GE(out.directionSpread, 3);
        EXPECT_EQ(out.uiRoiValid, 0);
        // One flow pixel a frame at ten source pixels each: a raw blur near 10, between breakpoints 8 and 16.
        EXPECT_GE(out.blurLevel, 3.0);
        EXPECT_LT(out.blurLevel, 4.0);
        // The box, in source pixels, lies on the object and does not stray more than two blocks from it.
        const int objLeft = ox * kScale;
        const int objTop = oy * kScale;
        const int objRight = (ox + kObjectSize) * kScale;
        const int objBottom = (oy + kObjectSize) * kScale;
        const int margin = 2 * 60;
        EXPECT_LT(out.top_left_x, out.bottom_right_x);
        EXPECT_LT(out.top_left_y, out.bottom_right_y);
        EXPECT_GE(out.top_left_x, objLeft - margin);
        EXPECT_LE(out.bottom_right_x, objRight + margin);
        EXPECT_GE(out.top_left_y, objTop - margin);
        EXPECT_LE(out.bottom_right_y, objBottom + margin);
        EXPECT_LT(out.top_left_x, objRight);
        EXPECT_GT(out.bottom_right_x, objLeft);
        EXPECT_LT(out.top_left_y, objBottom);
        EXPECT_GT(out.bottom_right_y, objTop);
        // Most of the object is covered.
        EXPECT_GE(out.bottom_right_x - out.top_left_x, kObjectSize * kScale / 2);
        EXPECT_GE(out.bottom_right_y - out.top_left_y, kObjectSize * kScale / 2);
    }
    // The object stops: released on the (motionOffFrames + 1)-th still frame.
    for (int frame = 1; frame <= in.motionOffFrames + 1; ++frame) {
        Step(prev, prev);
        SCOPED_TRACE(testing::Message() << "still frame " << frame);
        if (frame <= in.motionOffFrames) {
            EXPECT_EQ(out.motionState, 1);
        } else {
            EXPECT_EQ(out.motionState, 0);
            EXPECT_EQ(out.speedLevel, 0);
            EXPECT_EQ(out.speedDirection, 0);
            EXPECT_EQ(out.blurLevel, 0.0);
            EXPECT_EQ(out.top_left_x, 0);
            EXPECT_EQ(out.top_left_y, 0);
            EXPECT_EQ(out.bottom_right_x, 0);
            EXPECT_EQ(out.bottom_right_y, 0);
        }
    }
}

TEST_F(MotionEndToEnd, RecordsAreTheSameBytesOnEveryArchitecture)
{
    // Ten frames of an object moving right, then three still ones. The value was taken on x86-64 and matched under
    // aarch64; a deliberate change to the flow or the motion steps changes it.
    int ox = 40;
    Frame prev = Scene(ox, 50);
    for (int frame = 0; frame < 10; ++frame) {
        ++ox;
        const Frame curr = Scene(ox, 50);
        Step(prev, curr);
        prev = curr;
    }
    for (int frame = 0; frame < 3; ++frame) {
        Step(prev, prev);
    }
    EXPECT_EQ(digest, 0xbb980ba6048ee93aull);
}

INSTANTIATE_TEST_SUITE_P(Headings, MovingObject,
                         testing::Values(Heading{"right", 1, 0, 40, 50, 1}, Heading{"down", 0, 1, 80, 30, 4},
                                         Heading{"left", -1, 0, 110, 50, 7}, Heading{"up", 0, -1, 80, 70, 10}),
                         [](const testing::TestParamInfo<Heading>& info) { return std::string(info.param.name); });

}  // namespace

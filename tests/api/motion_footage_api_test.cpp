// Real footage through the whole motion path as a camera pipeline drives it: 768 x 576 luma frames of a static
// camera watching pedestrians, shrunk by 4 with GetDownsample, flow from GetOpticalFlow, state from GetMotionState.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/test_data.h"

namespace {

using quorvel_test::DefaultConfig;

// Loads sixteen frames per test, shrinks them, and turns neighbouring pairs into flow and then
// into motion records, all within one environment per run. The tests check the resulting list of
// records for plausible values, for silence on a frozen scene and for repeatability. Since the
// environment remembers earlier pairs, the records depend on the order of the frames. Without the
// footage on disk the tests are skipped, not failed.
constexpr int kSrcW = 768;
constexpr int kSrcH = 576;
constexpr int kW = kSrcW / 4;
constexpr int kH = kSrcH / 4;
constexpr int kFrames = 16;

MotionCalculatorParamIn Params(bool blurMode)
{
    MotionCalculatorParamIn in = quorvel_test::DefaultParamIn();
    // With 1, a region must be present in two consecutive pairs before motion is confirmed, and be
    // absent from two before it is released.
    in.motionOnFrames = 1;
    in.motionOffFrames = 1;
    in.blurMode = blurMode;
    const float table[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(in.blurTable, table, sizeof(table));
    return in;
}

class MotionFootageApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = quorvel_test::DataDir();
        if (dir.empty()) {
            // A skip raised in SetUp also keeps the test body from running, so no test meets an
            // empty frame list.
            GTEST_SKIP() << "real footage not present";
        }
        for (int i = 0; i < kFrames; ++i) {
            char name[64];
            // Names run from vtest-000 to vtest-015. The leading slash joins the name to the
            // directory, and its 49 characters fit the buffer.
            std::snprintf(name, sizeof(name), "/static_camera_walkers/luma_768x576/vtest-%03d.pgm", i);
            int w = 0;
            int h = 0;
            std::vector<uint8_t> px;
            if (!quorvel_test::ReadPgm(dir + name, &w, &h, &px)) {
                GTEST_SKIP() << "missing " << name;
            }
            // Run passes the constants and not the file's own size to the library, so a frame of
            // another size would be read wrongly or past its end.
            ASSERT_EQ(w, kSrcW);
            ASSERT_EQ(h, kSrcH);
            full.push_back(std::move(px));
        }
    }

    // Runs every consecutive pair through a fresh environment; returns the output record after each pair.
    std::vector<MdParamOut> Run(bool blurMode, bool freeze = false)
    {
        void* env = nullptr;
        MDXmlParam config = DefaultConfig();
        std::vector<MdParamOut> outs;
        if (CreateMotionDetect(DOWNSAMPLER_ALGO | OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO, config, &env) != 0) {
            // This function returns a value, so a fatal assertion cannot be used; the empty list
            // then fails the size check where a test makes one.
            ADD_FAILURE() << "creation failed";
            return outs;
        }
        std::vector<std::vector<uint8_t>> small;
        for (auto& frame : full) {
            unsigned char* d = GetDownsample(frame.data(), kSrcH, kSrcW, 4, env);
            EXPECT_NE(d, nullptr);
            if (d == nullptr) {
                break;
            }
            // Takes a copy of the 192 * 144 bytes, so the shrunk frames can be paired later
            // whatever becomes of the returned buffer.
            small.emplace_back(d, d + kW * kH);
        }
        // Flow and output record live outside the loop and pass from pair to pair, as a caller
        // that reuses its structures would have it.
        OpticalFlowResult flow;
        std::memset(&flow, 0, sizeof(flow));
        flow.srcHeight = kSrcH;
        flow.srcWidth = kSrcW;
        flow.flowHeight = kH;
        flow.flowWidth = kW;
        MdParamOut out;
        std::memset(&out, 0, sizeof(out));
        const MotionCalculatorParamIn in = Params(blurMode);
        // k + 1 < size also holds up for an empty list, where size() - 1 would wrap around.
        // Sixteen frames give fifteen pairs.
        for (size_t k = 0; k + 1 < small.size(); ++k) {
            // Frozen runs compare frame 0 with itself but make as many calls, so any motion
            // reported would come from the code and not from the scene.
            const std::vector<uint8_t>& second = freeze ? small[0] : small[k + 1];
            const std::vector<uint8_t>& first = freeze ? small[0] : small[k];
            EXPECT_EQ(GetOpticalFlow(first.data(), second.data(), flow, env), 0);
            EXPECT_EQ(GetMotionState(flow, out, in, env), 0);
            outs.push_back(out);
        }
        DestroyMotionDetect(env);
        return outs;
    }

    std::vector<std::vector<uint8_t>> full;
};

TEST_F(MotionFootageApi, WalkersAreDetectedAndTheRecordStaysConsistent)
{
    for (bool blurMode : {false, true}) {
        const std::vector<MdParamOut> outs = Run(blurMode);
        // Fatal because outs[0] is read after the loop.
        ASSERT_EQ(outs.size(), static_cast<size_t>(kFrames - 1));
        int moving = 0;
        for (size_t k = 0; k < outs.size(); ++k) {
            const MdParamOut& o = outs[k];
            moving += o.motionState;
            EXPECT_EQ(o.motionStateCopy1, o.motionState) << k;
            EXPECT_EQ(o.motionStateCopy2, o.motionState) << k;
            EXPECT_LE(o.motionRatio, 100u) << k;
            EXPECT_GE(o.speedLevel, 0) << k;
            EXPECT_LE(o.speedLevel, 3) << k;
            // A region box lies inside the source frame; without confirmed motion it is empty.
            EXPECT_GE(o.top_left_x, 0) << k;
            EXPECT_LE(o.bottom_right_x, kSrcW) << k;
            EXPECT_GE(o.top_left_y, 0) << k;
            EXPECT_LE(o.bottom_right_y, kSrcH) << k;
            if (o.motionState == 0) {
                // The bitwise or of the four coordinates is 0 only if all four are 0, so one check
                // covers the whole box.
                EXPECT_EQ(o.top_left_x | o.top_left_y | o.bottom_right_x | o.bottom_right_y, 0) << k;
            }
        }
        // Motion needs two consecutive frames with a region (motionOnFrames 1), so never on the first pair.
        EXPECT_EQ(outs[0].motionState, 0);
        EXPECT_GT(moving, 0) << "blur mode " << blurMode;
    }
}

TEST_F(MotionFootageApi, AFrozenSceneNeverMoves)
{
    for (const MdParamOut& o : Run(false, true)) {
        EXPECT_EQ(o.motionState, 0);
        EXPECT_EQ(o.motionRatio, 0u);
        EXPECT_EQ(o.isStillObject, 0);
    }
}

TEST_F(MotionFootageApi, TwoRunsGiveTheSameBytes)
{
    const std::vector<MdParamOut> a = Run(true);
    const std::vector<MdParamOut> b = Run(true);
    // Must hold before the loop, which indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        // Whole records are compared, so values left over from an earlier environment or never set
        // would show even in fields no other test looks at.
        EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof(MdParamOut)), 0) << k;
    }
}

}  // namespace

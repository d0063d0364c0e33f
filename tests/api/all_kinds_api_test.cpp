// An environment with every algorithm, as a caller of libquorvel.so builds and releases it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::LogCapture;
using testing::ElementsAre;

// Every environment loads its camera models first; those lines are not what these tests are about.
std::vector<std::string> LinesWithoutCameraModels(const LogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.Strings("EWI")) {
        if (line.rfind("I:Creating camera model", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// 63 is every kind plus the bit of value 2, which selects nothing; 61 is every kind alone; bits of 64 and above are
// ignored. All three build the same five algorithms in kind order.
class AllKindsApi : public ::testing::TestWithParam<int> {};

TEST_P(AllKindsApi, CreatesTheFiveKindsInOrderAndDestroysThemCleanly)
{
    LogCapture log;
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(GetParam(), config, &env), 0);
    ASSERT_NE(env, nullptr);
    // The motion calculator's model runner announces itself when the calculator is constructed.
    EXPECT_THAT(LinesWithoutCameraModels(log),
                ElementsAre("I:Create CAMERA_MOTION_ALGO successfully!", "I:Create IMAGE_WARPER_ALGO successfully!",
                            "I:Create DOWNSAMPLER_ALGO successfully!", "I:Create OPTICALFLOW_ALGO successfully!",
                            "I:Enter::MdModelManager", "I:Create MOTION_CALCULATOR_ALGO successfully!"));

    // Every kind is reachable: a call of each finds its instance instead of reporting it absent.
    log.Clear();
    static unsigned char plane[64 * 64] = {};
    EXPECT_NE(GetWarp(plane, 64, 64, quorvel_test::IdentityMotion(), env), nullptr);
    EXPECT_NE(GetDownsample(plane, 64, 64, 8, env), nullptr);
    CameraMotionResult motion{};
    GetWarpMat(0, 33000000, motion, env);
    OpticalFlowResult flow{};
    flow.flowHeight = 8;
    flow.flowWidth = 8;
    GetOpticalFlow(plane, plane, flow, env);
    MdParamOut out{};
    MotionCalculatorParamIn in{};
    OpticalFlowResult noFlow{};
    EXPECT_EQ(GetMotionState(noFlow, out, in, env), 1);  // no flow given: the record is cleared, nothing is absent
    for (const std::string& line : log.Strings("E")) {
        EXPECT_EQ(line.find("instance exist"), std::string::npos) << line;
        EXPECT_NE(line, "E:dynamic_cast fail!");
    }

    // Release: only the model runner, which never loaded a model, has something to say.
    log.Clear();
    DestroyMotionDetect(env);
    EXPECT_THAT(log.Strings("EWI"), ElementsAre("I:Destroy."));
}

INSTANTIATE_TEST_SUITE_P(Masks, AllKindsApi, testing::Values(63, 61, 127));

}  // namespace

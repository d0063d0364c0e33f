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

// (That each kind then serves its operations is shown with the environment's own tests.)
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

    // Release: only the model runner, which never loaded a model, has something to say.
    log.Clear();
    DestroyMotionDetect(env);
    EXPECT_THAT(log.Strings("EWI"), ElementsAre("I:Destroy."));
}

INSTANTIATE_TEST_SUITE_P(Masks, AllKindsApi, testing::Values(63, 61, 127));

}  // namespace

// Helpers shared by the API tests, which see the library only through libquorvel.so.
#ifndef QUORVEL_TESTS_API_TEST_UTIL_H
#define QUORVEL_TESTS_API_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "motion_detect_api.h"
#include "nn_runtime_script.h"

namespace quorvel_test {

// A configuration that every kind accepts: camera 100 from fs, the default tele ratio.
inline MDXmlParam DefaultConfig()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    config.uiRoiConfirmFrames = 0;
    return config;
}

inline CameraMotionResult IdentityMotion()
{
    CameraMotionResult r;
    std::memset(&r, 0, sizeof(r));
    r.homoMat[0] = 1.0f;
    r.homoMat[4] = 1.0f;
    r.homoMat[8] = 1.0f;
    return r;
}

// Per-call motion parameters for a cols x rows grid: camera state 1, the usual flow threshold and speed thresholds,
// regions of more than three blocks; every other field zero.
inline MotionCalculatorParamIn DefaultParamIn(int cols = 32, int rows = 24)
{
    MotionCalculatorParamIn in;
    std::memset(&in, 0, sizeof(in));
    in.cameraState = 1;
    in.ofThred = 0.145152f;
    in.blockCols = cols;
    in.blockRows = rows;
    in.h2mThTinyds = 4.0f;
    in.m2lThTinyds = 2.0f;
    in.l2uThTinyds = 1.0f;
    in.minRegionBlocks = 3;
    in.blurRatioScale = 1.0f;
    return in;
}

// A flow record over a 1920 x 1440 source; every other field zero.
inline OpticalFlowResult FlowRecord(uint32_t width, int32_t height, float* flow, int32_t flowType)
{
    OpticalFlowResult r;
    std::memset(&r, 0, sizeof(r));
    r.srcWidth = 1920;
    r.srcHeight = 1440;
    r.flowWidth = width;
    r.flowHeight = height;
    r.flow = flow;
    r.flowType = flowType;
    return r;
}

// An environment of the given kinds made from DefaultConfig, and an output record; the NN runtime stand-in's script
// is reset before and after each test.
template <int Kinds>
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorvel_nnrt::ResetNnrt();
        MDXmlParam config = DefaultConfig();
        ASSERT_EQ(CreateMotionDetect(Kinds, config, &env), 0);
        std::memset(&out, 0, sizeof(out));
    }
    void TearDown() override
    {
        DestroyMotionDetect(env);
        quorvel_nnrt::ResetNnrt();
    }

    void* env = nullptr;
    MdParamOut out;
};

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_API_TEST_UTIL_H

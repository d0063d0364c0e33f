// The per-frame road through the library, seen from the record it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/pipeline.h"
#include "unit/tools/shifted_clip.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::kShiftCases;
using quorvel_tool_test::ShiftCase;
using quorvel_tool_test::ShiftedFrame;

class PipelineShift : public ::testing::TestWithParam<ShiftCase> {};

// A picture that moves right must give a rightward flow and the rightward sector, one that moves down a downward
// flow and the downward sector: a sign or axis swapped anywhere between the frames and the record shows here.
TEST_P(PipelineShift, FlowAndDirectionFollowTheMotionWithAlgorithms)
{
    const ShiftCase& c = GetParam();
    PipelineConfig config = DefaultPipelineConfig();
    config.compensate = false;  // no gyro: the camera is taken as still
    Pipeline pipeline;
    std::string error;
    ASSERT_TRUE(pipeline.Init(config, &error)) << error;
    const std::vector<MdGyroInfo> noGyro;
    for (int k = 0; k < 6; ++k) {
        FrameResult r;
        ASSERT_TRUE(
            pipeline.Process(ShiftedFrame(k, c.dx, c.dy), k, k, 1000000000 + 33333333LL * k, noGyro, &r, &error))
            << error;
        EXPECT_TRUE(r.problems.empty()) << r.problems.front();
        if (k == 0) {
            EXPECT_FALSE(r.flowOk);
            continue;
        }
        ASSERT_TRUE(r.flowOk);
        double sx = 0;
        double sy = 0;
        const size_t n = r.arrows.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            sx += r.arrows[2 * i];
            sy += r.arrows[2 * i + 1];
        }
        // The arrows (what the overlay draws) in flow-grid pixels: a quarter of the working-size shift.
        EXPECT_NEAR(sx / n, c.dx / 4.0, 0.6) << "frame " << k;
        EXPECT_NEAR(sy / n, c.dy / 4.0, 0.6) << "frame " << k;
        EXPECT_GT(r.meanFlow, 1.5) << "frame " << k;
        ASSERT_TRUE(r.stateCalled);
        EXPECT_EQ(r.stateRc, 0);
        // Confirmed on the third consecutive frame with a region (the default --motion-on-frames=2).
        if (k >= 3) {
            EXPECT_EQ(r.state.motionState, 1) << "frame " << k;
            EXPECT_EQ(r.state.speedDirection, c.sector) << "frame " << k;
            EXPECT_EQ(r.state.speedLevel, 2) << "frame " << k;  // 2 flow pixels: between --m2l-th and --h2m-th
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, PipelineShift, ::testing::ValuesIn(kShiftCases),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel_tool

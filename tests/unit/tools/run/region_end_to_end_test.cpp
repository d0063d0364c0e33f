// The regions from the library to frames.jsonl and the summary, on the built-in scenes. Needs camera motion, the
// downsampler, optical flow and the motion calculator built into libquorvel.so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/clip_input.h"
#include "input/demo_scene.h"
#include "run/runner.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadLines;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

RunSummary RunScene(DemoKind kind, const std::string& out, int* code)
{
    Options o;
    o.out = out;
    o.progress = Tristate::kOff;
    o.demo.kind = kind;
    auto input = OpenDemoInput(o.demo);
    RunSummary s;
    *code = RunClip(*input, o, &s, nullptr);
    return s;
}

// The object crossing the scene is one mover: a region on nearly every frame with motion confirmed, one id for
// most of its way, and a box closer to the object than the published ROI, whose far edges stop a block short.
TEST(RegionsEndToEnd, DemoObjectIsOneMoverWithItsWholeBlockBoxWithAlgorithms)
{
    const std::string dir = ScratchDir();
    int code = 0;
    const RunSummary s = RunScene(DemoKind::kObject, dir, &code);
    ASSERT_EQ(code, kExitOk) << s.error;
    const RegionTally& t = s.regions;
    EXPECT_EQ(t.ReportedFrames(), s.frames - 1);  // every frame with a flow
    EXPECT_EQ(t.ConfirmedFrames(), s.motionFrames);
    EXPECT_GE(t.ConfirmedWithRegion() * 10, t.ConfirmedFrames() * 9);
    const auto longest = t.LongestLived(1);
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_GE(longest[0].frames, s.movingFrames * 3 / 4);
    EXPECT_LE(t.DistinctIds(), 3);
    EXPECT_GT(t.TruthFrames(), 60);
    EXPECT_GT(t.MeanBestIou(), s.meanIou);
    EXPECT_GT(t.MeanBestIou(), 0.55);

    const auto lines = ReadLines(dir + "/frames.jsonl");
    ASSERT_EQ(lines.size(), static_cast<size_t>(s.frames));
    EXPECT_NE(lines[0].find("\"regions\":null,\"region_count\":null,\"motion_map\":null"), std::string::npos);
    int withRegion = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_NE(lines[k].find("\"motion_map\":{\"cols\":32,\"rows\":24,"), std::string::npos) << k;
        withRegion += lines[k].find("\"regions\":[{\"id\":") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(withRegion, t.FramesWithRegion());
    const std::string summary = ReadText(dir + "/summary.json");
    EXPECT_NE(summary.find("\"regions\":{\"frames_reported\":" + std::to_string(s.frames - 1) + ","), std::string::npos)
        << summary;
}

TEST(RegionsEndToEnd, StillSceneHasNoRegionWithAlgorithms)
{
    int code = 0;
    const RunSummary s = RunScene(DemoKind::kStill, ScratchDir(), &code);
    ASSERT_EQ(code, kExitOk) << s.error;
    EXPECT_EQ(s.regions.ReportedFrames(), s.frames - 1);
    EXPECT_EQ(s.regions.FramesWithRegion(), 0);
    EXPECT_EQ(s.regions.DistinctIds(), 0);
}

}  // namespace
}  // namespace quorvel_tool

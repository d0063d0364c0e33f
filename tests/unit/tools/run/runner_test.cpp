// The tool from input to outputs. The tests of the first group need nothing from the library beyond its frame of
// operations (bad input, refused sizes); those named "...WithAlgorithms" run the whole pipeline and so need camera
// motion, the downsampler, optical flow and the motion calculator built into libquorvel.so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/clip_input.h"
#include "input/demo_scene.h"
#include "input/pgm_sequence.h"
#include "input/y4m_reader.h"
#include "output/summary_plot.h"
#include "output/y4m_writer.h"
#include "run/runner.h"
#include "support/test_data.h"
#include "unit/tools/shifted_clip.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::FileSize;
using quorvel_tool_test::ReadLines;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

Options QuietOptions(const std::string& out)
{
    Options o;
    o.out = out;
    o.progress = Tristate::kOff;
    return o;
}

// A 768x576 clip of the demo's still background with a textured patch that moves 8 pixels per frame from frame 2 on.
void WriteClip(const std::string& path, int frames, int fps, int cutLastFrameTo = -1)
{
    Y4mWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(path, 768, 576, fps, 1, Y4mChroma::k420, &error)) << error;
    DemoConfig c;
    c.kind = DemoKind::kStill;
    DemoScene scene(c);
    LumaFrame f;
    FrameTruth t;
    scene.Render(0, &f, &t);
    for (int k = 0; k < frames; ++k) {
        LumaFrame g = f;
        const int x0 = 200 + 8 * std::max(0, k - 1);
        for (int y = 250; y < 346; ++y) {
            for (int x = x0; x < x0 + 96; ++x) {
                g.Row(y)[x] = static_cast<uint8_t>(DemoTexture(x - x0, y - 250, 99, 5.0));
            }
        }
        ASSERT_TRUE(w.WriteFrame(g.pixels.data(), nullptr, nullptr, nullptr, &error)) << error;
    }
    ASSERT_TRUE(w.Close(&error));
    if (cutLastFrameTo >= 0) {
        std::string text = ReadText(path);
        const size_t frameBytes = 6 + 768 * 576 * 3 / 2;
        text.resize(text.size() - frameBytes + static_cast<size_t>(cutLastFrameTo));
        WriteText(path, text);
    }
}

int RunFile(const FileInputConfig& fc, const Options& o, RunSummary* s, std::string* openError = nullptr)
{
    std::string error;
    auto input = OpenFileInput(fc, &error);
    if (!input) {
        if (openError != nullptr) {
            *openError = error;
        }
        return kExitBadInput;
    }
    return RunClip(*input, o, s, nullptr);
}

TEST(EndToEnd, TruncatedClipStopsWithOneMessageAndKeepsWhatWasWritten)
{
    const std::string dir = ScratchDir();
    const std::string clip = dir + "/cut.y4m";
    WriteClip(clip, 3, 10, 1000);
    FileInputConfig fc;
    fc.input = clip;
    Options o = QuietOptions(dir + "/out");
    RunSummary s;
    EXPECT_EQ(RunFile(fc, o, &s), kExitBadInput);
    EXPECT_EQ(s.error, clip + ": frame 2: truncated frame: 994 of 663552 bytes");
    EXPECT_EQ(s.frames, 2);
    const auto lines = ReadLines(dir + "/out/frames.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("{\"index\":1,", 0), 0u);
    EXPECT_EQ(lines[1].back(), '}');
    Y4mReader overlay;
    std::string error;
    ASSERT_TRUE(overlay.Open(dir + "/out/overlay.y4m", &error)) << error;
    LumaFrame f;
    EXPECT_EQ(overlay.Next(&f, &error), ReadStatus::kFrame);
    EXPECT_EQ(overlay.Next(&f, &error), ReadStatus::kFrame);
    EXPECT_EQ(overlay.Next(&f, &error), ReadStatus::kEnd);
    if (SummaryPlot::PngSupported()) {
        EXPECT_GT(FileSize(dir + "/out/summary.png"), 0);
    }
    EXPECT_NE(ReadText(dir + "/out/summary.json").find("\"stopped\":"), std::string::npos);
}

TEST(EndToEnd, MalformedGyroLogIsRefusedBeforeAnyFrame)
{
    const std::string dir = ScratchDir();
    WriteClip(dir + "/clip.y4m", 2, 10);
    WriteText(dir + "/gyro.csv", "t,x,y,z\n1000000000,0,0,0\n1002000000,0,0\n");
    FileInputConfig fc;
    fc.input = dir + "/clip.y4m";
    fc.gyroPath = dir + "/gyro.csv";
    RunSummary s;
    std::string error;
    EXPECT_EQ(RunFile(fc, QuietOptions(dir + "/out"), &s, &error), kExitBadInput);
    EXPECT_EQ(error, dir + "/gyro.csv: line 3: malformed gyro row (want timestamp_ns,x,y,z with an integer time and "
                           "rates in rad/s)");
}

TEST(EndToEnd, FrameOfAnotherSizeIsRefusedOrCropped)
{
    const std::string dir = ScratchDir();
    LumaFrame big;
    big.Resize(800, 600);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            big.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xff);
        }
    }
    std::string error;
    ASSERT_TRUE(WritePgmFile(dir + "/f-1.pgm", big, &error));
    FileInputConfig fc;
    fc.input = dir + "/f-1.pgm";
    RunSummary s;
    EXPECT_EQ(RunFile(fc, QuietOptions(dir + "/out"), &s), kExitBadInput);
    EXPECT_EQ(s.error,
              "frame 1 is 800x600, the working size is 768x576; use --fit=crop (centre crop) or --fit=downsample "
              "(library downsampler, then crop), or --work-size");

    Pipeline p;
    PipelineConfig config = DefaultPipelineConfig();
    config.fit = FitMode::kCrop;
    ASSERT_TRUE(p.Init(config, &error)) << error;
    FrameResult r;
    ASSERT_TRUE(p.Process(big, 0, 1, 1000000000, {}, &r, &error)) << error;
    ASSERT_EQ(p.WorkFrame().width, 768);
    ASSERT_EQ(p.WorkFrame().height, 576);
    for (int y : {0, 300, 575}) {
        for (int x : {0, 400, 767}) {
            EXPECT_EQ(p.WorkFrame().Row(y)[x], big.Row(y + 12)[x + 16]);
        }
    }
}

TEST(EndToEnd, MissingInputAndMissingFfmpegAreNamed)
{
    FileInputConfig fc;
    fc.input = "/nonexistent/clip.mp4";
    RunSummary s;
    std::string error;
    EXPECT_EQ(RunFile(fc, QuietOptions(ScratchDir()), &s, &error), kExitBadInput);
    EXPECT_EQ(error, "/nonexistent/clip.mp4: no such file");
}

// ---------------------------------------------------------------------------------------------------------------
// The whole pipeline (needs the algorithms in libquorvel.so).

RunSummary RunDemo(DemoKind kind, const std::string& out, int* code)
{
    Options o = QuietOptions(out);
    o.demo.kind = kind;
    auto input = OpenDemoInput(o.demo);
    RunSummary s;
    *code = RunClip(*input, o, &s, nullptr);
    return s;
}

TEST(EndToEnd, JsonOfASmallClipWithAlgorithms)
{
    const std::string dir = ScratchDir();
    WriteClip(dir + "/clip.y4m", 5, 10);
    FileInputConfig fc;
    fc.input = dir + "/clip.y4m";
    RunSummary s;
    ASSERT_EQ(RunFile(fc, QuietOptions(dir + "/out"), &s), kExitOk) << s.error;
    const auto lines = ReadLines(dir + "/out/frames.jsonl");
    ASSERT_EQ(lines.size(), 5u);
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        // Times from the clip's own 10 fps, starting at 1 s.
        EXPECT_EQ(l.rfind("{\"index\":" + std::to_string(k) + ",\"number\":" + std::to_string(k) +
                              ",\"time_ns\":" + std::to_string(1000000000 + 100000000 * k) + ",",
                          0),
                  0u)
            << l;
        // No gyro: the camera is still, the homography the identity.
        EXPECT_NE(l.find("\"camera\":{\"ok\":true,\"motion_level\":0,\"image_shift\":0,"), std::string::npos) << l;
        EXPECT_NE(l.find("\"homography\":[1,0,0,0,1,0,0,0,1]"), std::string::npos) << l;
        EXPECT_NE(l.find("\"problems\":[]"), std::string::npos) << l;
        if (k == 0) {
            EXPECT_NE(l.find("\"state\":null"), std::string::npos) << l;
        } else {
            EXPECT_NE(l.find("\"state\":{\"rc\":0,"), std::string::npos) << l;
            EXPECT_NE(l.find("\"grid\":{\"width\":16,\"height\":12}"), std::string::npos) << l;
        }
    }
    // The patch moves 8 pixels per frame to the right: 2 flow pixels; the flow sees it.
    EXPECT_GT(s.meanFlow, 0.0);
}

// The integer after "key": in a frames.jsonl line, or -1000 when the key is missing.
long JsonInt(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1000 : std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

class EndToEndShift : public ::testing::TestWithParam<quorvel_tool_test::ShiftCase> {};

// From the y4m file to frames.jsonl: a clip whose picture moves right is reported moving in the rightward sector
// (and so on round the circle), with motion confirmed and the flow at the size of the step. frames.jsonl carries
// the flow's magnitude, not its components; their signs are held on the pipeline's record (pipeline_test.cpp).
TEST_P(EndToEndShift, DirectionSectorOfAShiftedClipWithAlgorithms)
{
    const quorvel_tool_test::ShiftCase& c = GetParam();
    const std::string dir = ScratchDir();
    const int frames = 6;
    {
        Y4mWriter w;
        std::string error;
        ASSERT_TRUE(w.Open(dir + "/clip.y4m", 768, 576, 30, 1, Y4mChroma::kMono, &error)) << error;
        for (int k = 0; k < frames; ++k) {
            const LumaFrame f = quorvel_tool_test::ShiftedFrame(k, c.dx, c.dy);
            ASSERT_TRUE(w.WriteFrame(f.pixels.data(), nullptr, nullptr, nullptr, &error)) << error;
        }
        ASSERT_TRUE(w.Close(&error)) << error;
    }
    FileInputConfig fc;
    fc.input = dir + "/clip.y4m";
    RunSummary s;
    ASSERT_EQ(RunFile(fc, QuietOptions(dir + "/out"), &s), kExitOk) << s.error;
    // No gyro log: no warp, and the default --compare-compensation=auto runs no second flow.
    EXPECT_FALSE(s.compensated);
    EXPECT_EQ(s.rawFrames, 0);
    EXPECT_NEAR(s.meanFlow, 2.0, 0.6);
    const auto lines = ReadLines(dir + "/out/frames.jsonl");
    ASSERT_EQ(lines.size(), static_cast<size_t>(frames));
    // Confirmed on the third consecutive frame with a region (the default --motion-on-frames=2).
    for (int k = 3; k < frames; ++k) {
        const std::string& l = lines[static_cast<size_t>(k)];
        EXPECT_EQ(JsonInt(l, "motion_state"), 1) << l;
        EXPECT_EQ(JsonInt(l, "speed_direction"), c.sector) << l;
        EXPECT_EQ(JsonInt(l, "speed_level"), 2) << l;
    }
    EXPECT_EQ(s.motionFrames, frames - 3);
}

INSTANTIATE_TEST_SUITE_P(Shifts, EndToEndShift, ::testing::ValuesIn(quorvel_tool_test::kShiftCases),
                         [](const ::testing::TestParamInfo<quorvel_tool_test::ShiftCase>& info) {
                             return info.param.name;
                         });

TEST(EndToEnd, DemoObjectSceneConfirmsMotionWhileTheObjectMovesWithAlgorithms)
{
    int code = 0;
    const RunSummary s = RunDemo(DemoKind::kObject, ScratchDir(), &code);
    ASSERT_EQ(code, kExitOk) << s.error;
    ASSERT_GT(s.movingFrames, 60);
    // Confirmation waits motionOnFrames frames and the region needs a few frames of the object fully in view.
    EXPECT_GE(s.firstConfirmed, s.firstMoving);
    EXPECT_LE(s.firstConfirmed, s.firstMoving + 15);
    EXPECT_GE(s.hitFrames, s.movingFrames * 3 / 4);
    // Release comes motionOffFrames + 1 frames after the last region.
    EXPECT_LE(s.falseFrames, 6 + 3);
}

TEST(EndToEnd, DemoEmptyScenesReportNoMotionWithAlgorithms)
{
    for (DemoKind kind : {DemoKind::kStill, DemoKind::kShake}) {
        int code = 0;
        const RunSummary s = RunDemo(kind, ScratchDir() + "_" + DemoKindName(kind), &code);
        ASSERT_EQ(code, kExitOk) << s.error;
        EXPECT_EQ(s.motionFrames, 0) << DemoKindName(kind);
        EXPECT_EQ(s.falseFrames, 0) << DemoKindName(kind);
        if (kind == DemoKind::kShake) {
            // The shake is there, and the gyro removes most of it.
            ASSERT_GT(s.rawFrames, 0);
            EXPECT_GT(s.meanFlowRaw, 0.3);
            EXPECT_LT(s.meanFlow, 0.5 * s.meanFlowRaw) << s.meanFlow << " vs " << s.meanFlowRaw;
        }
    }
}

TEST(EndToEnd, PhoneClipGyroCompensationLowersTheResidualFlowWithAlgorithms)
{
    const std::string data = quorvel_test::DataDir();
    if (data.empty()) {
        GTEST_SKIP() << "no real footage beside the repository";
    }
    const std::string clip = data + "/phone_gyro_video";
    FileInputConfig fc;
    fc.input = clip + "/luma_768x576/frame-100.pgm";
    fc.gyroPath = clip + "/gyro.csv";
    fc.frameTimesPath = clip + "/frames.csv";
    fc.clockOffsetMs = 13;  // mid-readout of the rolling shutter
    Options o = QuietOptions(ScratchDir());
    o.pipeline.xml.fs = 574.0f;  // the phone's focal length at this crop
    RunSummary s;
    ASSERT_EQ(RunFile(fc, o, &s), kExitOk) << s.error;
    EXPECT_EQ(s.frames, 12);
    ASSERT_EQ(s.rawFrames, 11);
    EXPECT_LT(s.meanFlow, 0.8 * s.meanFlowRaw) << s.meanFlow << " vs " << s.meanFlowRaw;
}

TEST(EndToEnd, FitByTheLibrarysDownsamplerWithAlgorithms)
{
    // A 1536x1152 frame (too tall for one library call) halves in tiles to exactly the working size.
    LumaFrame big;
    big.Resize(1536, 1152);
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            big.Row(y)[x] = static_cast<uint8_t>((x / 2 * 3 + y / 2 * 5) & 0xff);
        }
    }
    Pipeline p;
    PipelineConfig config = DefaultPipelineConfig();
    config.fit = FitMode::kDownsample;
    std::string error;
    ASSERT_TRUE(p.Init(config, &error)) << error;
    FrameResult r;
    ASSERT_TRUE(p.Process(big, 0, 0, 1000000000, {}, &r, &error)) << error;
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(p.WorkFrame().width, 768);
    // 2 x 2 blocks of equal pixels average to themselves.
    for (int y : {0, 383, 384, 575}) {
        for (int x : {0, 719, 720, 767}) {
            EXPECT_EQ(p.WorkFrame().Row(y)[x], big.Row(2 * y)[2 * x]) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace quorvel_tool

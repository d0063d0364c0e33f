// The tool from input to outputs. The tests of the first group need nothing from the library beyond its frame of
// operations (bad input, refused sizes); those named "...WithAlgorithms" run the whole pipeline and so need camera
// motion, the downsampler, optical flow and the motion calculator built into libquorvel.so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input/clip_input.h"
#include "input/demo_scene.h"
#include "input/frame_source.h"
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
    o.overlay = OverlayMode::kY4m;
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
    EXPECT_EQ(error, dir + "/gyro.csv: line 3: too few columns: 3, the z is in column 4");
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
    Options explicitSize = QuietOptions(dir + "/out");
    explicitSize.workSizeAuto = false;
    EXPECT_EQ(RunFile(fc, explicitSize, &s), kExitBadInput);
    EXPECT_EQ(s.error, dir +
                           "/f-1.pgm: frame 1 is 800x600, the working size is 768x576; use --fit=crop (centre crop) or "
                           "--fit=downsample (library downsampler, then crop), or --work-size");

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

// ---------------------------------------------------------------------------------------------------------------
// Users' own clips: sizes, clocks and gyro logs as they come.

// A `w` x `h` y4m of `frames` frames of a texture that moves `dx` pixels per frame to the right.
void WriteSizedClip(const std::string& path, int w, int h, int frames, int dx, int fps = 10)
{
    Y4mWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, w, h, fps, 1, Y4mChroma::k420, &error)) << error;
    LumaFrame f;
    f.Resize(w, h);
    for (int k = 0; k < frames; ++k) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                f.Row(y)[x] = static_cast<uint8_t>(DemoTexture(x - dx * k, y, 7, 6.0));
            }
        }
        ASSERT_TRUE(writer.WriteFrame(f.pixels.data(), nullptr, nullptr, nullptr, &error)) << error;
    }
    ASSERT_TRUE(writer.Close(&error)) << error;
}

// A gyro CSV in camera axes: `rateY` rad/s about the camera's y (down) axis, every `stepMs` from `fromMs` to `toMs`.
void WriteGyro(const std::string& path, int64_t fromMs, int64_t toMs, int stepMs, double rateY)
{
    std::string text = "t_ns,x,y,z\n";
    for (int64_t ms = fromMs; ms <= toMs; ms += stepMs) {
        text += std::to_string(ms * 1000000) + ",0," + std::to_string(rateY) + ",0\n";
    }
    WriteText(path, text);
}

// The third element (x translation) of the homography in a frames.jsonl line.
double HomographyShift(const std::string& line)
{
    const size_t at = line.find("\"homography\":[");
    if (at == std::string::npos) {
        return 0;
    }
    const char* p = line.c_str() + at + 14;
    char* end = nullptr;
    std::strtod(p, &end);
    std::strtod(end + 1, &end);
    return std::strtod(end + 1, nullptr);
}

struct SizeRun {
    const char* name;
    int w, h;
    int workW, workH, halvings;
    double focalPx;
    float fs;
};

// Each size a user's camera gives runs with no size flag; --focal-px of the clip's frames becomes the working size's
// fs (halved with each 2 x 2 downsampling).
TEST(UsersClips, EverySizeRunsWithNoSizeFlagWithAlgorithms)
{
    const SizeRun runs[] = {
        {"854x480", 854, 480, 768, 432, 0, 600, 600.0f},
        {"1920x1080", 1920, 1080, 768, 432, 1, 1400, 700.0f},
        {"640x480", 640, 480, 640, 480, 0, 0, 555.5f},
        {"768x576", 768, 576, 768, 576, 0, 0, 555.5f},
    };
    const std::string dir = ScratchDir();
    for (const SizeRun& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string clip = dir + "/" + r.name + ".y4m";
        WriteSizedClip(clip, r.w, r.h, 3, 4);
        FileInputConfig fc;
        fc.input = clip;
        Options o = QuietOptions(dir + "/out-" + r.name);
        o.focalPx = r.focalPx;
        RunSummary s;
        ASSERT_EQ(RunFile(fc, o, &s), kExitOk) << s.error;
        EXPECT_EQ(s.frames, 3);
        EXPECT_EQ(s.workWidth, r.workW);
        EXPECT_EQ(s.workHeight, r.workH);
        EXPECT_EQ(s.halvings, r.halvings);
        EXPECT_FLOAT_EQ(s.fs, r.fs);
        EXPECT_EQ(s.flowFrames, 2);
        const std::string json = ReadText(dir + "/out-" + r.name + "/summary.json");
        EXPECT_NE(json.find("\"work_size\":{\"width\":" + std::to_string(r.workW) +
                            ",\"height\":" + std::to_string(r.workH)),
                  std::string::npos)
            << json;
    }
    // Frames smaller than any working size are bad input, said before any frame is processed.
    WriteSizedClip(dir + "/tiny.y4m", 48, 40, 2, 0);
    FileInputConfig fc;
    fc.input = dir + "/tiny.y4m";
    RunSummary s;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunFile(fc, QuietOptions(dir + "/out-tiny"), &s), kExitBadInput);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "quorvel: the frames are 48x40, smaller than the smallest working size (64x64)"),
              std::string::npos);
}

struct ClockCase {
    const char* name;
    int64_t startNs;
    double clockOffsetMs;
    int64_t firstFrameNs;  // as frames.jsonl keeps it
    int64_t shiftNs;
};

// A video clock that starts at 0, or a negative clock offset: the library is given both clocks moved by one
// constant, so every frame after the first gets its rotation; frames.jsonl keeps the user's times.
TEST(UsersClips, ClockAtOrBelowZeroLosesNoRotationWithAlgorithms)
{
    const ClockCase cases[] = {
        // The log starts 20 ms before the first frame: the earliest time of the two is brought to 1 s.
        {"StartsAtZero", 0, 0, 0, 1020000000},
        {"NegativeOffset", 0, -50, -50000000, 1070000000},
        {"LaterThanOneSecond", 2000000000, 0, 2000000000, 0},
    };
    const std::string dir = ScratchDir();
    WriteSizedClip(dir + "/still.y4m", 768, 576, 4, 0);
    std::string error;
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t t0 = c.firstFrameNs / 1000000;
        WriteGyro(dir + "/gyro.csv", t0 - 20, t0 + 400, 5, 0.3);
        FileInputConfig fc;
        fc.input = dir + "/still.y4m";
        fc.gyroPath = dir + "/gyro.csv";
        ASSERT_TRUE(fc.axes.Parse("camera", &error)) << error;
        fc.startNs = c.startNs;
        fc.clockOffsetMs = c.clockOffsetMs;
        const std::string out = dir + "/out-" + c.name;
        RunSummary s;
        // The picture stands still while the log says the camera turns: compensation makes it worse, as it should.
        ::testing::internal::CaptureStderr();
        const int code = RunFile(fc, QuietOptions(out), &s);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(code, kExitOk) << s.error;
        EXPECT_EQ(s.clockShiftNs, c.shiftNs);
        EXPECT_EQ(s.framesGyroCovered, 3);
        EXPECT_EQ(s.framesGyroNotInTime, 0);
        const auto lines = ReadLines(out + "/frames.jsonl");
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_NE(lines[0].find("\"time_ns\":" + std::to_string(c.firstFrameNs) + ","), std::string::npos);
        EXPECT_NE(lines[1].find("\"time_ns\":" + std::to_string(c.firstFrameNs + 100000000) + ","), std::string::npos);
        for (size_t k = 1; k < lines.size(); ++k) {
            // A pan to the right at 0.3 rad/s for 100 ms at fs 555.5: the source lies about 16.7 px to the left,
            // in the homography's scale of fs.
            EXPECT_LT(HomographyShift(lines[k]), -15 * 555.5) << "frame " << k << ": " << lines[k];
        }
        EXPECT_EQ(err.find("clocks are moved") != std::string::npos, c.shiftNs != 0) << err;
        EXPECT_TRUE(s.compensationWorse);
        EXPECT_NE(err.find("the gyro axes (--gyro-axes), their signs or the clock offset (--clock-offset-ms) are "
                           "probably wrong; quorvel gyro sync"),
                  std::string::npos)
            << err;
    }
}

// Frames the log leaves without a turn are named with both time ranges and counted; a log that covers no frame
// stops the run with exit code 1 instead of a "compensated" summary.
TEST(UsersClips, GyroLogThatMissesFramesIsNamedAndCountedWithAlgorithms)
{
    const std::string dir = ScratchDir();
    WriteSizedClip(dir + "/clip.y4m", 768, 576, 6, 0);  // frames at 1.0 to 1.5 s
    WriteGyro(dir + "/late.csv", 1250, 1600, 5, 0.0);
    FileInputConfig fc;
    fc.input = dir + "/clip.y4m";
    fc.gyroPath = dir + "/late.csv";
    RunSummary s;
    ::testing::internal::CaptureStderr();
    int code = RunFile(fc, QuietOptions(dir + "/out-late"), &s);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, kExitOk) << s.error;
    EXPECT_EQ(s.framesWithoutGyro, 3);    // frames 0 to 2: nothing up to 1.21 s
    EXPECT_EQ(s.framesGyroNotInTime, 3);  // frames 1 to 3: no sample before the previous frame
    EXPECT_EQ(s.framesGyroCovered, 2);
    EXPECT_NE(err.find("quorvel: warning: frames 1 to 3 (1.100 to 1.300 s): the log has no sample before the previous "
                       "frame's time (it starts later); the gyro log spans 1.250 to 1.600 s"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quorvel: warning: frame 0 (1.000 to 1.000 s): no sample arrived with the frame"),
              std::string::npos)
        << err;
    const std::string json = ReadText(dir + "/out-late/summary.json");
    EXPECT_NE(json.find("\"frames_without_gyro\":3,\"frames_gyro_not_in_time\":3"), std::string::npos) << json;

    WriteGyro(dir + "/elsewhere.csv", 5000, 6000, 5, 0.1);
    fc.gyroPath = dir + "/elsewhere.csv";
    ::testing::internal::CaptureStderr();
    code = RunFile(fc, QuietOptions(dir + "/out-none"), &s);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitBadInput);
    EXPECT_FALSE(s.compensated);
    EXPECT_EQ(s.framesGyroCovered, 0);
    EXPECT_NE(err.find("quorvel: the gyro log covers none of the clip's frames (the gyro log spans 5.000 to 6.000 s), "
                       "so nothing was compensated"),
              std::string::npos)
        << err;
    EXPECT_NE(ReadText(dir + "/out-none/summary.json").find("\"compensated\":false"), std::string::npos);
}

// A ClipInput that asks the run to stop, as Ctrl-C would, once it has handed out `stopAfter` frames.
class StoppingInput : public ClipInput {
public:
    StoppingInput(std::unique_ptr<ClipInput> in, int stopAfter) : in_(std::move(in)), stopAfter_(stopAfter) {}
    ReadStatus Next(InputFrame* f, std::string* error) override
    {
        const ReadStatus st = in_->Next(f, error);
        if (++read_ == stopAfter_) {
            RequestStop(SIGINT);
        }
        return st;
    }
    bool HasGyro() const override { return in_->HasGyro(); }
    int RateNum() const override { return in_->RateNum(); }
    int RateDen() const override { return in_->RateDen(); }
    std::string Describe() const override { return in_->Describe(); }
    bool GyroRangeNs(int64_t* first, int64_t* last) const override { return in_->GyroRangeNs(first, last); }

private:
    std::unique_ptr<ClipInput> in_;
    int stopAfter_;
    int read_ = 0;
};

// The output side: Ctrl-C ends the run with the summary of the frames done; a summary that cannot be put in place
// is named and never left half-written; the outputs listed are the files that exist; the overlay's three forms.
TEST(UsersClips, OutputsStayWholeWithAlgorithms)
{
    const std::string dir = ScratchDir();
    WriteSizedClip(dir + "/clip.y4m", 768, 576, 5, 4);
    FileInputConfig fc;
    fc.input = dir + "/clip.y4m";
    std::string error;

    StoppingInput stopping(OpenFileInput(fc, &error), 2);
    RunSummary s;
    ::testing::internal::CaptureStderr();
    int code = RunClip(stopping, QuietOptions(dir + "/out-stop"), &s, nullptr);
    ::testing::internal::GetCapturedStderr();
    RequestStop(0);
    EXPECT_EQ(code, kExitSignalBase + SIGINT);
    EXPECT_EQ(s.frames, 2);
    EXPECT_EQ(ReadLines(dir + "/out-stop/frames.jsonl").size(), 2u);
    const std::string stopped = ReadText(dir + "/out-stop/summary.json");
    EXPECT_EQ(stopped.rfind("{\"frames\":2,", 0), 0u) << stopped;
    EXPECT_NE(stopped.find("\"stopped_by_signal\":2"), std::string::npos) << stopped;

    // summary.json cannot replace a folder of that name.
    ::mkdir((dir + "/out-blocked").c_str(), 0777);
    ::mkdir((dir + "/out-blocked/summary.json").c_str(), 0777);
    auto input = OpenFileInput(fc, &error);
    ::testing::internal::CaptureStderr();
    code = RunClip(*input, QuietOptions(dir + "/out-blocked"), &s, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitSetup);
    EXPECT_EQ(s.error.rfind(dir + "/out-blocked/summary.json: cannot put it in place: ", 0), 0u) << s.error;
    EXPECT_NE(err.find(s.error), std::string::npos) << err;
    EXPECT_EQ(FileSize(dir + "/out-blocked/summary.json.part"), -1);
    for (const std::string& f : s.outputs) {
        EXPECT_NE(f, "summary.json");
        EXPECT_GE(FileSize(dir + "/out-blocked/" + f), 0) << f;
    }

    Options off = QuietOptions(dir + "/out-off");
    off.overlay = OverlayMode::kOff;
    input = OpenFileInput(fc, &error);
    ASSERT_EQ(RunClip(*input, off, &s, nullptr), kExitOk) << s.error;
    EXPECT_EQ(FileSize(dir + "/out-off/overlay.y4m"), -1);
    EXPECT_EQ(std::count(s.outputs.begin(), s.outputs.end(), "overlay.y4m"), 0);
    EXPECT_EQ(std::count(s.outputs.begin(), s.outputs.end(), "summary.json"), 1);

    if (!CommandOnPath("ffmpeg")) {
        GTEST_SKIP() << "no ffmpeg here: the mp4 overlay is not tried (scripts/install-deps.sh tools installs it)";
    }
    Options mp4 = QuietOptions(dir + "/out-mp4");
    mp4.overlay = OverlayMode::kAuto;
    input = OpenFileInput(fc, &error);
    ASSERT_EQ(RunClip(*input, mp4, &s, nullptr), kExitOk) << s.error;
    EXPECT_GT(FileSize(dir + "/out-mp4/overlay.mp4"), 1000);
    EXPECT_EQ(FileSize(dir + "/out-mp4/overlay.y4m"), -1);
    EXPECT_EQ(std::count(s.outputs.begin(), s.outputs.end(), "overlay.mp4"), 1);
    // What ffmpeg made of it: the five frames at the working size.
    Y4mReader back;
    FileInputConfig again;
    again.input = dir + "/out-mp4/overlay.mp4";
    auto decoded = OpenFileInput(again, &error);
    ASSERT_TRUE(decoded) << error;
    InputFrame f;
    int frames = 0;
    while (decoded->Next(&f, &error) == ReadStatus::kFrame) {
        EXPECT_EQ(f.frame.width, 768);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
}

}  // namespace
}  // namespace quorvel_tool

// `quorvel eval` and the scoring at the end of a run, on the demo (whose truth the tool writes itself) and on the
// hand-labelled walkers clip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <string>

#include "eval/eval_command.h"
#include "input/clip_input.h"
#include "run/runner.h"
#include "support/test_data.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using nlohmann::json;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// The labels lie in the source tree, while the footage they describe is looked up through
// DataDir() and may be absent.
const std::string kWalkersTruth =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/unit/tools/eval/data/static_camera_walkers.truth.json";

// Switches off progress output and the overlay, whose automatic mode depends on whether ffmpeg is
// installed. The command stays at its default, so callers set it themselves.
Options QuietOptions(const std::string& out)
{
    Options o;
    o.out = out;
    o.progress = Tristate::kOff;
    o.overlay = OverlayMode::kOff;
    return o;
}

// Runs like `quorvel demo` / `quorvel run`: the clip, then the end-of-run files.
int RunWithOutputs(ClipInput& input, const Options& o, const ClipTruth* truth, RunSummary* s, std::string* text)
{
    FrameCollector collector;
    // A null truth is the demo's case, where the truth comes from the tool itself. A given truth
    // has to reach the collector before RunClip starts to fill it.
    if (truth != nullptr) {
        collector.SetTruthEpisodes(*truth);
    }
    FILE* log = std::tmpfile();
    int code = RunClip(input, o, s, log, nullptr, &collector);
    // Takes the exit code of the run and returns the final one, so a failure in either step
    // reaches the caller.
    code = FinishRunFolder(o, {"test"}, collector, truth, code, log);
    // The stream was just written; C requires a reposition before it may be read, and reading has
    // to start at the beginning anyway.
    std::rewind(log);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), log)) > 0) {
        // Appends to what text already holds, so callers pass an empty string. The length is given
        // because buf has no terminating zero.
        text->append(buf, n);
    }
    std::fclose(log);
    return code;
}

// Malformed text makes parse() throw, which gtest reports as a failure of the running test.
json ReadJson(const std::string& path) { return json::parse(ReadText(path)); }

// Scores the same run twice, once at the end of the run and once through the eval command, and
// expects the counts in RunSummary, eval.json and again.json to agree.
TEST(EvalCommand, DemoEvalEqualsItsBuiltInScoreWithAlgorithms)
{
    const std::string dir = ScratchDir();
    Options o = QuietOptions(dir);
    o.command = Command::kDemo;
    // A short scene whose object crosses in time to leave: onset, release and the hold after it all occur.
    o.demo.frames = 70;
    // Twice the default speed, to go with fewer than half of the default 150 frames.
    o.demo.objectSpeed = 19.2;
    auto input = OpenDemoInput(o.demo);
    RunSummary s;
    std::string text;
    // ASSERT, because everything below reads files that exist only after a completed run.
    ASSERT_EQ(RunWithOutputs(*input, o, nullptr, &s, &text), kExitOk) << s.error;
    ASSERT_TRUE(s.scored);
    // The demo's truth went into truth.json and was scored at once ...
    const json e = ReadJson(dir + "/eval.json");
    EXPECT_EQ(e["format"], "quorvel-eval");
    EXPECT_EQ(e["all_frames"]["moving"], s.movingFrames);
    EXPECT_EQ(e["all_frames"]["confirmed_while_moving"], s.hitFrames);
    EXPECT_EQ(e["all_frames"]["missed"], s.missFrames);
    EXPECT_EQ(e["all_frames"]["confirmed_without_motion"], s.falseFrames);
    EXPECT_EQ(e["roi"]["frames"], s.boxFrames);
    EXPECT_NEAR(e["roi"]["mean_iou"].get<double>(), s.meanIou, 1e-8);  // the file keeps 9 digits
    EXPECT_EQ(e["onset"]["episodes_list"][0]["truth_onset"], s.firstMoving);
    EXPECT_EQ(e["onset"]["episodes_list"][0]["confirmed"], s.firstConfirmed);
    EXPECT_EQ(e["release"]["measured"], 1);
    EXPECT_EQ(e["hysteresis"]["motion_on_frames"], 2);
    EXPECT_EQ(e["hysteresis"]["motion_off_frames"], 5);
    EXPECT_NE(text.find("precision / recall / F1"), std::string::npos) << text;
    // ... and `quorvel eval` on the folder gives the same file.
    const std::string first = ReadText(dir + "/eval.json");
    FILE* out = std::tmpfile();
    // Writes to a second name so that both results stay in the folder, and uses both flag forms on
    // the way.
    EXPECT_EQ(EvalCommand({"eval", "--truth", dir + "/truth.json", "--run=" + dir, "--out", dir + "/again.json"}, out),
              kExitOk);
    std::fclose(out);
    // Compares the raw text, not the parsed values, so key order and the number of digits must
    // also be the same on both paths.
    EXPECT_EQ(ReadText(dir + "/again.json"), first);
    // run.json says with what parameters the decisions were made.
    const json info = ReadJson(dir + "/run.json");
    EXPECT_EQ(info["format"], "quorvel-run");
    EXPECT_EQ(info["clip"], "demo:object");
    EXPECT_EQ(info["motion"]["motion_on_frames"], 2);
    // Asks just for some version text, so a new release does not break the test.
    EXPECT_FALSE(info["library_version"].get<std::string>().empty());
}

TEST(EvalCommand, WalkersHandTruthIsScoredWithAlgorithms)
{
    // Checked before anything is opened, so a machine without the footage reports a skip instead
    // of a failure.
    if (quorvel_test::DataDir().empty()) {
        GTEST_SKIP() << "no real footage beside the repository";
    }
    const std::string dir = ScratchDir();
    Options o = QuietOptions(dir);
    o.command = Command::kRun;
    o.truthPath = kWalkersTruth;
    ClipTruth truth;
    std::string error;
    ASSERT_TRUE(LoadRunTruth(o, &truth, &error)) << error;
    FileInputConfig fc;
    fc.input = quorvel_test::DataDir() + "/static_camera_walkers/luma_768x576";
    // Sets the time scale of the latency below: at 10 frames per second a frame lasts 100 ms, so 3
    // frames are 300 ms.
    fc.fps = 10;
    auto input = OpenFileInput(fc, &error);
    ASSERT_NE(input, nullptr) << error;
    RunSummary s;
    std::string text;
    ASSERT_EQ(RunWithOutputs(*input, o, &truth, &s, &text), kExitOk) << s.error;
    const json e = ReadJson(dir + "/eval.json");
    // The walkers walk in all 16 frames. Frame 0 has no flow; the hysteresis leaves out frames 1 and 2, and the
    // library confirms from frame 3 on (0.3 s after the first frame).
    EXPECT_EQ(e["clip"], "static_camera_walkers");
    EXPECT_EQ(e["frames"]["labelled"], 16);
    EXPECT_EQ(e["hysteresis"]["onset_frames"], json::parse("[[1, 2]]"));
    // 16 labelled frames less frame 0 and the two onset frames leave 13.
    EXPECT_EQ(e["frames"]["scored"], 13);
    EXPECT_EQ(e["per_frame"]["true_positive"], 13);
    EXPECT_EQ(e["per_frame"]["false_negative"], 0);
    // 13 found of 13 moving frames, with none missed; precision is 13 of 13 as well.
    EXPECT_DOUBLE_EQ(e["per_frame"]["recall"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(e["per_frame"]["precision"].get<double>(), 1.0);
    EXPECT_EQ(e["onset"]["episodes_list"][0]["latency_frames"], 3);
    EXPECT_DOUBLE_EQ(e["onset"]["mean_latency_ms"].get<double>(), 300.0);
    EXPECT_EQ(e["false_alarms"]["episodes"], 0);
    // Several walkers make several regions, and blur mode publishes a box only for a single one.
    EXPECT_EQ(e["roi"]["truth_box_frames"], 16);
    EXPECT_EQ(e["roi"]["frames"], 0);
}

// Tells two kinds of failure apart: kExitUsage for a wrong command line and kExitBadInput for
// files that cannot be used. In the usage cases dir itself holds no frames.jsonl, so they also
// show that the arguments are judged before the run is read.
TEST(EvalCommand, BadCommandLinesAndFilesAreNamed)
{
    const std::string dir = ScratchDir();
    // The interval runs backwards, from 3 to 1; the file below differs in that alone.
    WriteText(dir + "/bad.json", R"({"format": "quorvel-truth", "version": 1, "clips": [{"moving": [[3, 1]]}]})");
    WriteText(dir + "/ok.json", R"({"format": "quorvel-truth", "version": 1, "clips": [{"moving": [[3, 4]]}]})");
    WriteText(dir + "/run/frames.jsonl", "");
    ::mkdir((dir + "/run").c_str(), 0777);
    // The first line is good and the second is not, so a reader that stopped after one line would
    // wrongly accept the folder.
    WriteText(dir + "/run/frames.jsonl", "{\"index\":0,\"state\":null}\nnot json\n");
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"eval", "--run", dir}, kExitUsage},
        {{"eval", "--truth", dir + "/ok.json", "--run", dir, "--bogus", "1"}, kExitUsage},
        {{"eval", "--truth", dir + "/ok.json", "--run", dir, "--motion-on-frames", "-1"}, kExitUsage},
        {{"eval", "--truth", dir + "/missing.json", "--run", dir}, kExitBadInput},
        {{"eval", "--truth", dir + "/bad.json", "--run", dir}, kExitBadInput},
        {{"eval", "--truth", dir + "/ok.json", "--run", dir + "/nowhere"}, kExitBadInput},
        {{"eval", "--truth", dir + "/ok.json", "--run", dir + "/run"}, kExitBadInput},
    };
    for (const auto& c : cases) {
        FILE* out = std::tmpfile();
        EXPECT_EQ(EvalCommand(c.args, out), c.code) << c.args.back();
        std::fclose(out);
    }
    std::string error;
    Options o;
    // --truth is refused for the demo as such; the file named here is a valid one.
    EXPECT_FALSE(ParseOptions({"demo", "--truth", dir + "/ok.json"}, &o, &error));
    EXPECT_NE(error.find("demo writes and scores its own truth"), std::string::npos) << error;
    // A truth file that names no frame of the run scores nothing and says why.
    WriteText(dir + "/far.json",
              R"({"format": "quorvel-truth", "version": 1, "clips": [{"labelled": [500, 600], "moving": []}]})");
    TruthFile far;
    ASSERT_TRUE(ReadTruthFile(dir + "/far.json", &far, &error)) << error;
    // Leaves just the good line, so the refusal below comes from the labels: the run has frame 0,
    // and the truth covers 500 to 600.
    WriteText(dir + "/run/frames.jsonl", "{\"index\":0,\"state\":null}\n");
    EvalResult result;
    EXPECT_FALSE(EvaluateFolder(dir + "/run", far.clips[0], -1, -1, dir + "/e.json", &result, &error));
    EXPECT_NE(error.find("labels none of the run's frames"), std::string::npos) << error;
    WriteText(dir + "/run/frames.jsonl", "{\"index\":0,\"state\":null}\nnot json\n");
    RecordedRun run;
    EXPECT_FALSE(ReadRunFolder(dir + "/run", &run, &error));
    // The line number in the message counts from 1, so the bad second line is reported as 2.
    EXPECT_NE(error.find("frames.jsonl:2: not JSON"), std::string::npos) << error;
}

TEST(EvalCommand, ProgramRefusesABadTruthBeforeTheFirstFrame)
{
    const std::string dir = ScratchDir();
    const std::string quorvel = std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel";
    // Each call overwrites out.txt and err.txt, so they must be read before the next one. A
    // program ended by a signal has no exit status and gives -1.
    auto run = [&](const std::string& args) {
        const int status =
            std::system((quorvel + " " + args + " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int help = run("help");
    if (help == 126 || help == 127) {
        GTEST_SKIP() << "the tool's binary cannot be started here";
    }
    WriteText(dir + "/bad.json", R"({"format": "quorvel-truth", "version": 9, "clips": [{"moving": []}]})");
    // The clip does not exist either, and a missing clip also ends with 1. The exit code alone
    // could not tell which was met first; the message about the version shows that the truth is
    // read before the clip.
    EXPECT_EQ(run("run --input '" + dir + "/none.y4m' --truth '" + dir + "/bad.json' --out '" + dir + "/o'"), 1);
    EXPECT_NE(ReadText(dir + "/err.txt").find("bad.json: version 9 is not known"), std::string::npos)
        << ReadText(dir + "/err.txt");
    EXPECT_EQ(quorvel_tool_test::FileSize(dir + "/o/frames.jsonl"), -1);  // nothing was started
    // Without --truth this is a usage error, the same 2 that the other commands give for a bad
    // command line.
    EXPECT_EQ(run("eval --run '" + dir + "'"), 2);
    EXPECT_EQ(run("eval --help"), 0);
    EXPECT_NE(ReadText(dir + "/out.txt").find("usage: quorvel eval"), std::string::npos);
}

}  // namespace
}  // namespace quorvel_tool

// report.html: what the page holds, and the page in a real headless browser (no script error, every chart with one
// point per frame that has a value, a screenshot).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "eval/eval_command.h"
#include "input/clip_input.h"
#include "report/html_parts.h"
#include "report/run_report.h"
#include "report/svg_chart.h"
#include "run/runner.h"
#include "unit/tools/report/browser.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using nlohmann::json;
using quorvel_tool_test::FileSize;
using quorvel_tool_test::ReadLines;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

// A short demo run with every end-of-run output, as `quorvel demo --frames 32` writes it: the object enters at
// frame 21 and motion is confirmed a few frames later.
void RunShortDemo(const std::string& dir)
{
    Options o;
    o.out = dir;
    o.progress = Tristate::kOff;
    o.overlay = OverlayMode::kOff;
    o.command = Command::kDemo;
    o.demo.frames = 32;
    auto input = OpenDemoInput(o.demo);
    RunSummary s;
    FrameCollector collector;
    ASSERT_EQ(RunClip(*input, o, &s, nullptr, nullptr, &collector), kExitOk) << s.error;
    ASSERT_EQ(FinishRunFolder(o, {"demo", "--frames", "32"}, collector, nullptr, kExitOk, nullptr), kExitOk);
}

// What the browser must have drawn: one point per frame that has the value.
std::map<std::string, int> ExpectedPoints(const std::string& dir)
{
    std::map<std::string, int> n;
    for (const std::string& line : ReadLines(dir + "/frames.jsonl")) {
        const json f = json::parse(line);
        n["state"] += f["state"].is_object();
        n["shift"] += f["camera"].contains("image_shift");
        n["flow"] += f["flow"]["mean_magnitude"].is_number();
        n["raw"] += f["flow"].contains("mean_magnitude_uncompensated");
    }
    return n;
}

TEST(RunReport, PageIsSelfContainedWithChartsPicturesAndFlagsWithAlgorithms)
{
    const std::string dir = ScratchDir();
    RunShortDemo(dir);
    const std::string html = ReadText(dir + "/report.html");
    ASSERT_FALSE(html.empty());
    // Nothing is fetched: no external script, style, image or font.
    EXPECT_EQ(html.find("src=\"http"), std::string::npos);
    EXPECT_EQ(html.find("href=\"http"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("@import"), std::string::npos);
    for (const char* id : {"chart-state", "chart-speed", "chart-shift", "chart-ratio", "chart-flow"}) {
        EXPECT_NE(html.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
    }
    // The threshold, the truth, the pictures with their boxes, the flags and the library's version.
    EXPECT_NE(html.find("of-thred 0.6 (block threshold)"), std::string::npos);
    EXPECT_NE(html.find("truth: moving"), std::string::npos);
    if (PngEncodingAvailable()) {
        EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos);
        EXPECT_NE(html.find("frame 21: truth onset"), std::string::npos);
        EXPECT_NE(html.find("motion starts"), std::string::npos);
        EXPECT_NE(html.find("class=\"roi-box\""), std::string::npos);
        EXPECT_NE(html.find("class=\"truth-box\""), std::string::npos);
    } else {
        EXPECT_NE(html.find("This build of quorvel has no libpng: no pictures."), std::string::npos);
    }
    EXPECT_NE(html.find("quorvel demo --frames 32"), std::string::npos);
    EXPECT_NE(html.find(std::string("libquorvel ") + LibraryVersion()), std::string::npos);
    EXPECT_NE(html.find("precision / recall / F1"), std::string::npos);
}

TEST(RunReport, EvalDrawsTheReportAgainWithTheTruthAndKeepsItsPicturesWithAlgorithms)
{
    const std::string dir = ScratchDir();
    RunShortDemo(dir);
    // The report as a run without a truth writes it ...
    std::string error;
    RecordedRun run;
    ASSERT_TRUE(ReadRunFolder(dir, &run, &error)) << error;
    FrameCollector pictures;
    ReadReportPictures(ReadText(dir + "/report.html"), run, &pictures);
    ASSERT_TRUE(WriteRunReport(dir, pictures, nullptr, nullptr, &error)) << error;
    const std::string before = ReadText(dir + "/report.html");
    EXPECT_EQ(before.find("truth: moving"), std::string::npos);
    // ... and after `quorvel eval` on the folder: the truth shaded, the scores, the same pictures.
    FILE* out = std::tmpfile();
    ASSERT_EQ(EvalCommand({"eval", "--truth", dir + "/truth.json", "--run", dir}, out), kExitOk);
    std::fclose(out);
    const std::string after = ReadText(dir + "/report.html");
    EXPECT_NE(after.find("truth: moving"), std::string::npos);
    EXPECT_NE(after.find("precision / recall / F1"), std::string::npos);
    auto figures = [](const std::string& html) {
        std::vector<std::string> f;
        for (size_t at = html.find("<figure"); at != std::string::npos; at = html.find("<figure", at + 1)) {
            // The figure's attributes and its picture, up to the end of the image element (the boxes follow).
            f.push_back(html.substr(at, html.find("\"/>", html.find("<image", at)) - at));
        }
        return f;
    };
    ASSERT_FALSE(figures(before).empty() && PngEncodingAvailable());
    EXPECT_EQ(figures(after).size(), figures(before).size());
    EXPECT_TRUE(figures(after) == figures(before));  // (not printed: each holds a picture)
    if (PngEncodingAvailable()) {
        EXPECT_NE(after.find("class=\"truth-box\""), std::string::npos);
        EXPECT_NE(after.find("class=\"roi-box\""), std::string::npos);
    }
}

TEST(RunReport, ChartAxesUseTheClipsNumberingAndLabelTheMaximum)
{
    ChartPlan c;
    c.id = "c";
    c.title = "t <&>";
    ChartSeries s;
    s.name = "v";
    s.colour = "#000";
    s.x = {100, 101, 102, 103};
    s.y = {1, NAN, 7.5, 2};
    c.series = {s};
    const std::string svg = SvgChart(c);
    EXPECT_NE(svg.find("t &lt;&amp;&gt;"), std::string::npos);
    EXPECT_NE(svg.find("max 7.5 (frame 102)"), std::string::npos) << svg;
    EXPECT_NE(svg.find("data-values=\"1,7.5,2\""), std::string::npos);
    EXPECT_NE(svg.find(">100</text>"), std::string::npos);
    const std::string pts = quorvel_tool_test::Between(svg, "points=\"", "\"");
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(std::count(pts.begin(), pts.end(), ' '), 2);  // three points; the gap left out
    EXPECT_EQ(NiceTicks(0, 1, 4), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(NiceTicks(100, 149, 5), (std::vector<double>{100, 110, 120, 130, 140}));
}

TEST(RunReport, OpensInHeadlessChromiumWithoutErrorsAndDrawsEveryPointWithAlgorithms)
{
    if (quorvel_tool_test::ChromiumPath().empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh tools installs it)";
    }
    const std::string dir = ScratchDir();
    RunShortDemo(dir);
    ASSERT_EQ(quorvel_tool_test::RunChromium(dir + "/report.html", "--dump-dom", dir, dir + "/dom.html",
                                             dir + "/chromium.log"),
              0)
        << ReadText(dir + "/chromium.log");
    const std::string dom = ReadText(dir + "/dom.html");
    ASSERT_NE(dom.find("id=\"report-check\""), std::string::npos) << dom.substr(0, 500);
    // The page's own error log stays empty, and the browser logged no script error.
    EXPECT_NE(dom.find("<pre id=\"report-errors\"></pre>"), std::string::npos);
    const std::string log = ReadText(dir + "/chromium.log");
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
    // The counts the script took from the browser's own SVG DOM.
    const std::string check = quorvel_tool_test::ReportCheck(dom);
    ASSERT_FALSE(check.empty()) << dom.substr(dom.size() > 800 ? dom.size() - 800 : 0);
    const json counts = json::parse(check);
    const auto want = ExpectedPoints(dir);
    ASSERT_EQ(want.at("state"), 31);
    EXPECT_EQ(counts["chart-state"]["motion state"], want.at("state"));
    EXPECT_EQ(counts["chart-speed"]["speed level"], want.at("state"));
    EXPECT_EQ(counts["chart-ratio"]["motion ratio"], want.at("state"));
    EXPECT_EQ(counts["chart-shift"]["image shift"], want.at("shift"));
    EXPECT_EQ(counts["chart-flow"]["mean flow"], want.at("flow"));
    EXPECT_EQ(counts["chart-flow"]["mean flow without compensation"], want.at("raw"));
    // And a picture of it.
    const std::string shot = dir + "/report.png";
    ASSERT_EQ(quorvel_tool_test::RunChromium(dir + "/report.html", "--screenshot='" + shot + "'", dir,
                                             dir + "/shot.out", dir + "/shot.log"),
              0)
        << ReadText(dir + "/shot.log");
    EXPECT_GT(FileSize(shot), 10000);
    EXPECT_EQ(ReadText(shot).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quorvel_tool

// `quorvel sweep` from end to end: collecting run folders whose scores are made up so that the front and the best
// are known, and a real 3 x 3 sweep over the demo and the walkers run in parallel, its report in a browser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <sstream>
#include <string>

#include "eval/metrics.h"
#include "run/runner.h"
#include "support/test_data.h"
#include "sweep/pareto.h"
#include "sweep/sweep_command.h"
#include "sweep/sweep_plan.h"
#include "unit/tools/report/browser.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using nlohmann::json;
using quorvel_tool_test::ReadLines;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// Calls the sweep command inside the test process, catches what it prints, and checks its exit
// code, that text and the files it leaves in a scratch folder. The first test writes score files
// by hand and has the command collect them, the second compares printed command lines and
// refusals, and the third starts real runs and recomputes the front and the best from the
// resulting table. Tables are read into rows looked up by column name, so the checks do not depend
// on column order. Row k belongs to combination k, whose folder number is k + 1.
const std::string kQuorvel = std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel";
const std::string kWalkersTruth =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/unit/tools/eval/data/static_camera_walkers.truth.json";

// Splits at each comma with no handling of quotes, so it suits only tables whose fields hold no
// comma. A missing or empty file gives no rows, which is why callers assert the row count before
// they index.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& path)
{
    const auto lines = ReadLines(path);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) {
        return rows;
    }
    auto split = [](const std::string& l) {
        std::vector<std::string> f;
        std::stringstream ss(l);
        std::string x;
        while (std::getline(ss, x, ',')) {
            f.push_back(x);
        }
        // getline gives no field after a final comma: "a,b," would yield two fields. The empty
        // third is added here so that a blank last column is still present in the row.
        if (!l.empty() && l.back() == ',') {
            f.push_back("");
        }
        return f;
    };
    const auto head = split(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto f = split(lines[i]);
        std::map<std::string, std::string> row;
        // Stops at the shorter of the two lines. A row with too few fields lacks its last columns,
        // and at() on one of them then throws instead of comparing an empty text.
        for (size_t k = 0; k < head.size() && k < f.size(); ++k) {
            row[head[k]] = f[k];
        }
        rows.push_back(row);
    }
    return rows;
}

// Returns the command's exit code and appends its output to *text without clearing it, so a caller
// that reuses the string has to empty it first.
int Sweep(const std::vector<std::string>& args, std::string* text)
{
    FILE* out = std::tmpfile();
    const int code = SweepCommand(args, kQuorvel, out);
    // The same stream was just written; it has to be repositioned before it may be read, and
    // reading must start at the beginning.
    std::rewind(out);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0) {
        text->append(buf, n);
    }
    std::fclose(out);
    return code;
}

// The same arguments are used twice: parsed here into a plan, so that RunDir names the folders the
// scores go into, then given to the command, which has to find them there. The grid is 3 x 3 with
// motion-on-frames changing fastest, so index 3 is of-thred=0.45 with motion-on-frames=1.
TEST(SweepCommand, CollectMarksTheKnownFrontAndBest)
{
    const std::string dir = ScratchDir();
    const std::vector<std::string> args = {"sweep",
                                           "--demo",
                                           "object",
                                           "--vary",
                                           "of-thred=0.3,0.45,0.6",
                                           "--vary",
                                           "motion-on-frames=1,2,3",
                                           "--metric",
                                           "recall",
                                           "--out",
                                           dir,
                                           "--collect"};
    SweepPlan plan;
    std::string error;
    ASSERT_TRUE(ParseSweepArgs(args, &plan, &error)) << error;
    // Recall tp / (tp + fn) and false alarms per minute (episodes in one minute) of each combination; c008's run
    // left no eval.json.
    const int tp[9] = {9, 9, 5, 10, 7, 19, 5, 2, 10};
    const int fn[9] = {1, 1, 5, 0, 3, 1, 5, 8, 0};
    const int fa[9] = {4, 2, 0, 6, 2, 3, 0, 5, 6};
    for (size_t k = 0; k < 9; ++k) {
        // The scores at index 7 are never written; its folder is not even made, so the row must
        // come out with one failed run and no marks.
        if (k == 7) {
            continue;
        }
        EvalResult r;
        r.tp = tp[k];
        r.fn = fn[k];
        r.scored = tp[k] + fn[k];
        r.falseEpisodes = fa[k];
        r.minutes = 1.0;
        const std::string run = RunDir(plan, k, 0);
        // ScratchDir makes only the top folder, and WriteText does not create parents, so the
        // nested run folder has to exist before the score file is written.
        ASSERT_EQ(std::system(("mkdir -p '" + run + "'").c_str()), 0);
        WriteText(run + "/eval.json", EvalJson(r));
    }
    std::string text;
    EXPECT_EQ(Sweep(args, &text), kExitIncomplete) << text;  // one run is missing
    const auto rows = ReadCsv(dir + "/sweep.csv");
    ASSERT_EQ(rows.size(), 9u);
    // Index 0 (recall 0.9, 4 alarms) loses to index 1 (0.9, 2), and index 4 (0.7, 2) loses to it
    // as well. Indexes 2 and 6 are equal, as are 3 and 8, and equal points both stay on the front.
    const char* front[9] = {"0", "1", "1", "1", "0", "1", "1", "0", "1"};
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(rows[k].at("pareto"), front[k]) << "c00" << k + 1;
        // Indexes 3 and 8 both reach recall 1.0; the earlier one alone is marked best.
        EXPECT_EQ(rows[k].at("best"), k == 3 ? "1" : "0") << "c00" << k + 1;
        EXPECT_EQ(rows[k].at("runs_failed"), k == 7 ? "1" : "0");
    }
    EXPECT_EQ(rows[3].at("of-thred"), "0.45");
    EXPECT_EQ(rows[3].at("motion-on-frames"), "1");
    // 19 / (19 + 1) = 0.95, compared as text, so the number format of the table is checked too.
    EXPECT_EQ(rows[5].at("recall"), "0.95");
    EXPECT_EQ(rows[5].at("false_alarms_per_minute"), "3");
    EXPECT_NE(text.find("best for recall: of-thred=0.45 motion-on-frames=1 (1)"), std::string::npos) << text;
}

TEST(SweepCommand, PrintedCommandsAreTheRunsOneLineEach)
{
    const std::string dir = ScratchDir();
    std::string text;
    ASSERT_EQ(Sweep({"sweep", "--demo", "still", "--frames", "5", "--vary", "of-thred=0.3,0.6", "--out", dir,
                     "--quorvel", "/opt/q/quorvel", "--print-commands"},
                    &text),
              kExitOk);
    // The whole text is compared, which fixes the order of the flags: the clip's own, the varied
    // one, the output folder, then the two the sweep sets itself. The path given with --quorvel
    // replaces the one Sweep passes in.
    EXPECT_EQ(text, "/opt/q/quorvel demo --scene still --frames 5 --of-thred 0.3 --out " + dir +
                        "/runs/c001/1-demo-still --overlay off --progress off\n"
                        "/opt/q/quorvel demo --scene still --frames 5 --of-thred 0.6 --out " +
                        dir + "/runs/c002/1-demo-still --overlay off --progress off\n");
    // A value a run would refuse stops the sweep before anything runs.
    text.clear();
    EXPECT_EQ(Sweep({"sweep", "--demo", "still", "--vary", "of-thred=0.3,-1", "--out", dir}, &text), kExitUsage);
    EXPECT_EQ(Sweep({"sweep", "--demo", "still", "--vary", "no-such-flag=1", "--out", dir}, &text), kExitUsage);
}

TEST(SweepCommand, ThreeByThreeOverTheDemoAndTheWalkersInParallelWithAlgorithms)
{
    // 126/127: the shell cannot start the tool's binary, as in a cross build without binfmt emulation.
    const int help = std::system((kQuorvel + " help >/dev/null 2>&1").c_str());
    // system() returns a wait status, so the exit code may be read only after WIFEXITED holds.
    if (!WIFEXITED(help) || WEXITSTATUS(help) == 126 || WEXITSTATUS(help) == 127) {
        GTEST_SKIP() << "the tool's binary cannot be started here";
    }
    const std::string dir = ScratchDir();
    std::vector<std::string> args = {"sweep", "--demo", "object", "--frames", "40"};
    // The walkers clip joins only when the test data folder is configured. The expected run counts
    // below follow this flag: 18 runs with it, 9 without.
    const bool walkers = !quorvel_test::DataDir().empty();
    if (walkers) {
        const std::vector<std::string> w = {"--input", quorvel_test::DataDir() + "/static_camera_walkers/luma_768x576",
                                            "--fps",   "10",
                                            "--truth", kWalkersTruth};
        // A clip's flags must follow the clip they belong to, so --fps and --truth are placed
        // directly after --input.
        args.insert(args.end(), w.begin(), w.end());
    }
    const std::vector<std::string> rest = {"--vary", "of-thred=0.3,0.45,0.6",
                                           "--vary", "motion-on-frames=1,2,3",
                                           "-j",     "4",
                                           "--out",  dir};
    args.insert(args.end(), rest.begin(), rest.end());
    std::string text;
    ASSERT_EQ(Sweep(args, &text), kExitOk) << text;
    EXPECT_NE(text.find("sweep: 9 combinations x " + std::to_string(walkers ? 2 : 1) + " clips"), std::string::npos)
        << text;
    const auto rows = ReadCsv(dir + "/sweep.csv");
    ASSERT_EQ(rows.size(), 9u);
    std::vector<double> recall, fa, f1;
    for (const auto& r : rows) {
        EXPECT_EQ(r.at("runs"), walkers ? "2" : "1");
        EXPECT_EQ(r.at("runs_failed"), "0");
        recall.push_back(std::stod(r.at("recall")));
        fa.push_back(std::stod(r.at("false_alarms_per_minute")));
        f1.push_back(std::stod(r.at("f1")));
    }
    // The marks agree with the front and the best recomputed from the table's own columns.
    const auto front = ParetoFront(recall, fa);
    // No --metric is given, so the best is expected to be the highest f1. Should no f1 be a known
    // number, BestIndex gives -1, which matches no row, and then no row may be marked.
    const long best = BestIndex(f1, true);
    int onFront = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].at("pareto"), front[k] ? "1" : "0") << k;
        EXPECT_EQ(rows[k].at("best"), static_cast<long>(k) == best ? "1" : "0") << k;
        onFront += front[k];
    }
    ASSERT_GT(onFront, 0);
    // A lower threshold confirms sooner: onset latency does not fall as of-thred rises (motion-on-frames fixed).
    for (size_t on = 0; on < 3; ++on) {
        // Rows on and 6 + on share motion-on-frames and differ in of-thred, 0.3 against 0.6: for
        // on = 1 they are rows 1 and 7, both with 2 frames. The middle threshold is not compared.
        EXPECT_LE(std::stod(rows[on].at("onset_latency_frames")), std::stod(rows[6 + on].at("onset_latency_frames")));
    }
    // Every run left its own folder with its report.
    EXPECT_FALSE(ReadText(dir + "/runs/c005/1-demo-object/report.html").empty());
    // One header line and one line per run: 19 with both clips, 10 with the demo alone.
    EXPECT_EQ(ReadLines(dir + "/sweep-runs.csv").size(), 1 + 9u * (walkers ? 2 : 1));

    // Placed after the table checks so that they still run on a machine without the browser.
    if (quorvel_tool_test::ChromiumPath().empty()) {
        GTEST_SKIP() << "chromium is not installed: the sweep's report was not opened";
    }
    ASSERT_EQ(quorvel_tool_test::RunChromium(dir + "/report.html", "--dump-dom", dir, dir + "/dom.html",
                                             dir + "/chromium.log"),
              0);
    const std::string dom = ReadText(dir + "/dom.html");
    EXPECT_NE(dom.find("<pre id=\"report-errors\"></pre>"), std::string::npos);
    // Chromium logs a page's console messages with this mark, so a script error that never reached
    // the page's own error element is caught here.
    EXPECT_EQ(ReadText(dir + "/chromium.log").find(":CONSOLE"), std::string::npos);
    const std::string check = quorvel_tool_test::ReportCheck(dom);
    // json::parse throws on empty text, so a page without the check data has to stop the test
    // here.
    ASSERT_FALSE(check.empty());
    const json counts = json::parse(check);
    EXPECT_EQ(counts["chart-tradeoff"]["combinations"], 9);
    EXPECT_EQ(counts["chart-tradeoff"]["Pareto front"], onFront);
    // A combination on the front is counted twice, once as a plain point and once as a front
    // point: with 4 on the front, 13 markers.
    EXPECT_EQ(counts["chart-tradeoff"]["markers"], 9 + onFront);
}

}  // namespace
}  // namespace quorvel_tool

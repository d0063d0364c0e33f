// The sweep's command line: clips with their own flags, shared flags, the grid and its sample, and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "sweep/pareto.h"
#include "sweep/sweep_plan.h"

namespace quorvel_tool {
namespace {

// Feeds argument lists straight to ParseSweepArgs and checks the resulting plan, or the error
// text, without starting a run. From an accepted plan, CombinationLabel, RunDir and RunArgs derive
// a run's label, folder and command line from a combination index and a clip index, both counted
// from 0. The last test checks the front and the best on plain number lists, apart from any plan.
TEST(SweepPlan, ClipsKeepTheirFlagsAndEveryRunGetsTheSharedAndVariedOnes)
{
    SweepPlan p;
    std::string error;
    // Mixes "--flag value" with "--flag=value". In --vary=motion-on-frames=1,2,3 only the first
    // equals sign ends the flag's name; the rest is the value.
    ASSERT_TRUE(ParseSweepArgs({"sweep", "--demo", "object", "--frames", "40", "--input=clips/walk/", "--fps", "10",
                                "--truth", "w.json", "--grid", "16x12", "--vary", "of-thred=0.3,0.6",
                                "--vary=motion-on-frames=1,2,3", "-j", "4", "--out", "S"},
                               &p, &error))
        << error;
    ASSERT_EQ(p.clips.size(), 2u);
    EXPECT_EQ(p.clips[0].name, "1-demo-object");
    // The name is the clip's position, counted from 1, and the last part of its path; the closing
    // slash does not leave it empty. The position keeps two clips with the same last part in
    // separate folders.
    EXPECT_EQ(p.clips[1].name, "2-walk");
    EXPECT_EQ(p.jobs, 4);
    EXPECT_EQ(p.gridSize, 6u);
    ASSERT_EQ(p.combinations.size(), 6u);
    // The last varied flag changes fastest.
    EXPECT_EQ(CombinationLabel(p, 0), "of-thred=0.3 motion-on-frames=1");
    // 4 = 1 x 3 + 1: the second of-thred value and the second motion-on-frames value.
    EXPECT_EQ(CombinationLabel(p, 4), "of-thred=0.6 motion-on-frames=2");
    EXPECT_EQ(RunDir(p, 4, 1), "S/runs/c005/2-walk");
    // The input path keeps its closing slash as typed, although the folder name drops it.
    EXPECT_EQ(RunArgs(p, 4, 1),
              (std::vector<std::string>{"run", "--input", "clips/walk/", "--fps", "10", "--truth", "w.json", "--grid",
                                        "16x12", "--of-thred", "0.6", "--motion-on-frames", "2", "--out",
                                        "S/runs/c005/2-walk", "--overlay", "off", "--progress", "off"}));
    EXPECT_EQ(RunArgs(p, 0, 0)[0], "demo");
    EXPECT_EQ(RunArgs(p, 0, 0)[2], "object");
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote is
    // written, and the quoting is opened again.
    EXPECT_EQ(ShellQuote("a b'c"), "'a b'\\''c'");
    EXPECT_EQ(ShellQuote("--of-thred=0.3"), "--of-thred=0.3");
}

TEST(SweepPlan, SampleIsRepeatableAndDrawnFromTheGrid)
{
    SweepPlan a, b, c;
    std::string error;
    // The order matters further down: the seed has to stay last and the sample size at index 8,
    // because both are replaced by position.
    const std::vector<std::string> args =
        {"sweep",    "--demo", "still",         "--vary", "of-thred=1,2,3,4,5,6,7,8,9,10", "--vary", "grid=32x24,16x12",
         "--sample", "5",      "--sample-seed", "7"};
    ASSERT_TRUE(ParseSweepArgs(args, &a, &error)) << error;
    ASSERT_TRUE(ParseSweepArgs(args, &b, &error));
    // gridSize stays the full 10 x 2 even though only 5 combinations are kept.
    EXPECT_EQ(a.gridSize, 20u);
    ASSERT_EQ(a.combinations.size(), 5u);
    EXPECT_EQ(a.combinations, b.combinations);
    std::vector<std::string> more = args;
    more.back() = "8";
    ASSERT_TRUE(ParseSweepArgs(more, &c, &error));
    // Two seeds could draw the same 5 of 20 by chance (1 in 15504 for even draws), so a change to
    // the drawing may need another seed here.
    EXPECT_NE(a.combinations, c.combinations);
    for (size_t k = 1; k < a.combinations.size(); ++k) {
        EXPECT_LT(a.combinations[k - 1], a.combinations[k]);  // in grid order, no repeats
    }
    more[8] = "50";  // a sample larger than the grid is the grid
    ASSERT_TRUE(ParseSweepArgs(more, &c, &error));
    EXPECT_EQ(c.combinations.size(), 20u);
}

TEST(SweepPlan, FaultsAreNamed)
{
    // Each message is a part of the expected error, not the whole, so the wording around it can
    // change freely.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"sweep", "--vary", "of-thred=1"}, "at least one clip"},
        {{"sweep", "--demo", "object"}, "at least one --vary"},
        {{"sweep", "--input", "a.y4m", "--vary", "of-thred=1"}, "has no --truth"},
        {{"sweep", "--fps", "10", "--demo", "object", "--vary", "of-thred=1"}, "--fps belongs to a clip"},
        {{"sweep", "--demo", "object", "--fps", "10", "--vary", "of-thred=1"}, "does not apply to a built-in scene"},
        {{"sweep", "--demo", "object", "--vary", "of-thred"}, "write FLAG=VALUE,VALUE"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1,,2"}, "write FLAG=VALUE,VALUE"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "--vary", "of-thred=2"}, "given twice"},
        {{"sweep", "--demo", "object", "--vary", "out=a,b"}, "not a flag a sweep can vary"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "--out"}, "--out needs a value"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "--overlay", "on"}, "sets it for its runs"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "-j", "0"}, "-j 0"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "--metric", "speed"}, "--metric speed: one of"},
        {{"sweep", "--demo", "object", "--vary", "of-thred=1", "extra"}, "unexpected argument"},
    };
    for (const auto& c : cases) {
        // A new plan and error for each case, so that text left by an earlier refusal cannot
        // satisfy the search.
        SweepPlan p;
        std::string error;
        EXPECT_FALSE(ParseSweepArgs(c.args, &p, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.message << " -> " << error;
    }
}

// A point leaves the front when another is at least as good in both values and better in one.
// Index 5 (0.95, 3) stays: index 3 has more recall but 6 alarms, and index 1 has fewer alarms but
// less recall.
TEST(Pareto, FrontAndBestOnPointsWhoseAnswerIsKnown)
{
    // (recall, false alarms per minute); more recall and fewer false alarms are better.
    const std::vector<double> recall = {0.9, 0.9, 0.5, 1.0, 0.7, 0.95, 0.5, 0.2, 1.0, NAN};
    // Index 9 has the lowest alarm count, so it would be on the front if its unknown recall were
    // not ruled out.
    const std::vector<double> fa = {4, 2, 0, 6, 2, 3, 0, 5, 6, 0};
    // 0 and 4 lie behind 1; 7 behind everything; 2 and 6, 3 and 8 are equal pairs; 9 has no recall.
    EXPECT_EQ(ParetoFront(recall, fa),
              (std::vector<bool>{false, true, true, true, false, true, true, false, true, false}));
    EXPECT_EQ(BestIndex(recall, true), 3);  // the first of the two at 1.0
    EXPECT_EQ(BestIndex(fa, false), 2);     // the first at 0 whose value is known
    // With no known value the result is -1, so a caller must check it before using it as an index.
    EXPECT_EQ(BestIndex({NAN, NAN}, true), -1);
    EXPECT_TRUE(ParetoFront({}, {}).empty());
    EXPECT_EQ(ParetoFront({0.5}, {1}), std::vector<bool>{true});
}

}  // namespace
}  // namespace quorvel_tool

/*
 * Builds synthetic gyro logs, spoils them in known ways and holds the checker to the finding,
 * severity and line that each fault should give. Clean makes the samples, a case's spoil changes
 * them, Csv turns them into text, and CheckGyroLog reads that text from a scratch file into a
 * report. The expected lines rest on LineOf agreeing with the layout Csv writes, so the two must
 * change together. Later tests cover the measured figures, the command's exit codes and output,
 * and a recorded phone log, which is skipped when the footage is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gyro/gyro_check.h"
#include "gyro/gyro_command.h"
#include "support/test_data.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::FileSize;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// One row of the log: the time in nanoseconds and the three rates in rad/s, in the order Csv
// writes them.
struct Sample {
    int64_t t;
    double x, y, z;
};

// The logs start at 5 s and not at 0, so the small times expected in the report show that it
// counts from the first sample and not from the clock's origin.
constexpr int64_t kT0 = 5000000000;

// 400 Hz of a smoothly varying turn: no value repeats, nothing clips.
std::vector<Sample> Clean(int n = 400, double hz = 400)
{
    std::vector<Sample> s;
    for (int i = 0; i < n; ++i) {
        const double t = i / hz;
        // Rounding gives whole nanoseconds: a step of 2500000 at 400 Hz and 625000 at 1600 Hz. The
        // small ramps in i give each peak of a sine its own height, so no extreme value comes back
        // the way a sensor's limit would.
        s.push_back({kT0 + static_cast<int64_t>(std::llround(t * 1e9)), 0.3 * std::sin(7.1 * t) + 0.0001 * i,
                     0.5 * std::cos(5.3 * t) - 0.00007 * i, 0.1 * std::sin(11.0 * t) + 0.00003 * i});
    }
    return s;
}

std::string Csv(const std::vector<Sample>& s)
{
    std::string text = "t_ns,gx,gy,gz\n";
    // A row takes at most 72 characters: 20 for the time, 16 for each of three values, three
    // commas and the line end.
    char buf[160];
    for (const Sample& x : s) {
        // Nine significant digits keep neighbouring samples apart in the text. Coarser output
        // could create repeats that the samples do not have.
        std::snprintf(buf, sizeof(buf), "%lld,%.9g,%.9g,%.9g\n", static_cast<long long>(x.t), x.x, x.y, x.z);
        text += buf;
    }
    return text;
}

// Line of sample i in the file: the header is line 1.
long LineOf(int i) { return i + 2; }

// One fault and what the checker must say about it. The cases fill the fields by position, so a
// new field belongs at the end with a default, as follows has, or the cases must all be edited.
struct CheckCase {
    const char* name;
    // Changes the clean samples in place before they are written.
    std::function<void(std::vector<Sample>*)> spoil;
    const char* kind;  // the finding expected
    const char* severity;
    long line;  // its line (0: whole log)
    bool usable;
    std::vector<int64_t> frames;  // frame times; empty: the default, inside the log
    const char* follows = "";     // a finding the fault brings with it
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::vector<int64_t> FramesInside()
{
    std::vector<int64_t> f;
    for (int k = 0; k < 25; ++k) {
        f.push_back(kT0 + 50000000 + k * 33333333LL);
    }
    return f;
}

class GyroCheckFinds : public ::testing::TestWithParam<CheckCase> {};

// Each fault is found, named with the line it is on, and only the faults that make the log unusable say so.
TEST_P(GyroCheckFinds, FindingWithItsLine)
{
    const CheckCase c = GetParam();
    std::vector<Sample> s = Clean();
    c.spoil(&s);
    std::string text = Csv(s);
    if (std::string(c.kind) == "malformed") {
        const size_t at = text.find('\n', text.find(std::to_string(s[120].t)));
        text.insert(at + 1, "5300000000,0.1,zero,0.2\n");
    }
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, text);
    CheckReport r;
    std::string error;
    ASSERT_TRUE(CheckGyroLog(path, c.frames.empty() ? FramesInside() : c.frames, 0, &r, &error)) << error;
    const CheckFinding* hit = nullptr;
    // The loop runs on after a match because the checks inside it must see each finding. With
    // several matches, hit is the last one.
    for (const CheckFinding& f : r.findings) {
        // Kind alone is not enough: coverage is a warning when some frames lie outside the log and
        // an error when all do.
        if (f.kind == c.kind && f.severity == c.severity) {
            hit = &f;
        }
        // Every finding is placed in the log.
        EXPECT_GE(f.timeS, 0.0) << f.kind;
        EXPECT_LE(f.timeS, static_cast<double>(r.lastNs - r.firstNs) * 1e-9) << f.kind;
        // Nothing else is wrong with the log but the fault put in.
        if (f.severity != "info" && f.kind != c.kind && f.kind != c.follows) {
            // Info findings pass because even the clean log brings one, axes. A case's follows
            // allows one known side effect, such as the coverage warning when a gap swallows
            // frames.
            ADD_FAILURE() << "unexpected " << f.severity << " [" << f.kind << "] " << f.text;
        }
    }
    ASSERT_NE(hit, nullptr) << c.kind << "\n" << CheckReportText(r, path);
    EXPECT_EQ(hit->line, c.line) << hit->text;
    if (c.line > 0) {
        EXPECT_NE(hit->text.find(std::to_string(c.line)), std::string::npos) << hit->text;
    }
    EXPECT_EQ(r.usable, c.usable) << r.reason;
    // The reason is empty exactly when the log is usable, so warnings alone must not fill it.
    EXPECT_EQ(r.usable, r.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GyroCheckFinds,
    ::testing::Values(
        CheckCase{"clean", [](std::vector<Sample>*) {}, "axes", "info", 0, true, {}},
        CheckCase{"gap",
                  [](std::vector<Sample>* s) { s->erase(s->begin() + 100, s->begin() + 140); },
                  "gap",
                  "warning",
                  LineOf(100),
                  true,
                  {},
                  "coverage"},
        CheckCase{"repeat",
                  [](std::vector<Sample>* s) { (*s)[50].t = (*s)[49].t; },
                  "repeat",
                  "warning",
                  LineOf(50),
                  true,
                  {}},
        CheckCase{"backwards",
                  [](std::vector<Sample>* s) { (*s)[60].t = (*s)[58].t - 1; },
                  "backwards",
                  "error",
                  LineOf(60),
                  false,
                  {},
                  "gap"},
        CheckCase{"stuck axis",
                  [](std::vector<Sample>* s) {
                      // Both ends are included, so 51 samples hold one y while x and z go on
                      // changing. The run starts at 80, the first one set.
                      for (int i = 80; i <= 130; ++i) {
                          (*s)[i].y = 0.25;
                      }
                  },
                  "stuck-axis",
                  "warning",
                  LineOf(80),
                  true,
                  {},
                  "frozen"},
        CheckCase{"stuck sample",
                  [](std::vector<Sample>* s) {
                      for (int i = 31; i <= 36; ++i) {
                          (*s)[i].x = (*s)[30].x;
                          (*s)[i].y = (*s)[30].y;
                          (*s)[i].z = (*s)[30].z;
                      }
                  },
                  "stuck-sample",
                  "warning",
                  LineOf(30),
                  true,
                  {}},
        CheckCase{"clipping",
                  [](std::vector<Sample>* s) {
                      // Elsewhere z stays below 0.12 in size, so this value is the log's extreme.
                      // The case names no side effect, so five equal values must not raise a
                      // stuck-axis warning as well.
                      for (int i = 70; i <= 74; ++i) {
                          (*s)[i].z = -4.3633;
                      }
                  },
                  "clipping",
                  "warning",
                  LineOf(70),
                  true,
                  {}},
        CheckCase{"too large",
                  [](std::vector<Sample>* s) { (*s)[90].x = 25.0; },
                  "too-large",
                  "warning",
                  LineOf(90),
                  true,
                  {}},
        CheckCase{"startup zeros",
                  [](std::vector<Sample>* s) {
                      // Six all-zero samples are also identical to each other, which is why
                      // stuck-sample comes along.
                      for (int i = 0; i < 6; ++i) {
                          (*s)[i].x = (*s)[i].y = (*s)[i].z = 0;
                      }
                  },
                  "startup",
                  "warning",
                  LineOf(0),
                  true,
                  {},
                  "stuck-sample"},
        CheckCase{"startup intervals",
                  [](std::vector<Sample>* s) {
                      // The shift shrinks from 80 ms at sample 0 to 20 ms at sample 3, so the
                      // first four steps become 22.5 ms each while the times still rise. Steps
                      // that long also count as gaps.
                      for (int i = 0; i < 4; ++i) {
                          (*s)[i].t -= (4 - i) * 20000000LL;
                      }
                  },
                  "startup",
                  "warning",
                  LineOf(0),
                  true,
                  {},
                  "gap"},
        CheckCase{"frames partly outside",
                  [](std::vector<Sample>*) {},
                  "coverage",
                  "warning",
                  0,
                  true,
                  {kT0 - 40000000, kT0 - 7000000, kT0 + 100000000, kT0 + 500000000, kT0 + 990000000}},
        CheckCase{"frames all outside",
                  [](std::vector<Sample>*) {},
                  "coverage",
                  "error",
                  0,
                  false,
                  {kT0 + 2000000000, kT0 + 2033333333, kT0 + 2066666666}},
        CheckCase{"malformed row", [](std::vector<Sample>*) {}, "malformed", "error", LineOf(121), false, {}},
        CheckCase{"same millisecond",
                  [](std::vector<Sample>* s) { *s = Clean(1600, 1600); },
                  "same-ms",
                  "warning",
                  LineOf(1),
                  true,
                  {}}));

TEST(GyroCheck, RateGapsAndAxes)
{
    std::vector<Sample> s = Clean();
    s.erase(s.begin() + 200, s.begin() + 330);  // 327.5 ms: the library refuses to integrate over it
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, Csv(s));
    CheckReport r;
    std::string error;
    ASSERT_TRUE(CheckGyroLog(path, {}, 0, &r, &error)) << error;
    // 400 less the 130 erased. The gap spans 131 steps of 2.5 ms, one more than the samples lost,
    // which makes 327.5 ms.
    EXPECT_EQ(r.samples, 270);
    // 270 samples over 997.5 ms would average about 270 Hz, so the rate has to follow the typical
    // step and not the count over the length.
    EXPECT_NEAR(r.rateHz, 400.0, 0.5);
    EXPECT_NEAR(r.medianDtMs, 2.5, 0.001);
    ASSERT_EQ(r.gaps.size(), 1u);
    EXPECT_EQ(r.gaps[0].line, LineOf(200));
    EXPECT_NEAR(r.gaps[0].ms, 327.5, 0.01);
    // The line is that of the row after the gap, but the time is that of the last sample before
    // it, number 199 at 0.4975 s.
    EXPECT_NEAR(r.gaps[0].timeS, 199 * 0.0025, 1e-6);
    // Frames 50 ms apart: those more than 10 ms from any sample are in the gap.
    std::vector<int64_t> frames;
    for (int k = 0; k < 20; ++k) {
        frames.push_back(kT0 + k * 50000000LL);
    }
    ASSERT_TRUE(CheckGyroLog(path, frames, 0, &r, &error)) << error;
    EXPECT_EQ(r.framesOutside, 0);
    // The gap runs from 497.5 to 825 ms. The frame at 500 ms is 2.5 ms from a sample and does not
    // count; the six from 550 to 800 ms are at least 25 ms from one.
    EXPECT_EQ(r.framesInGaps, 6);  // 0.55 to 0.80 s
    bool saysLibrary = false;
    for (const CheckFinding& f : r.findings) {
        saysLibrary = saysLibrary || (f.kind == "gap" && f.text.find("300 ms or more") != std::string::npos);
    }
    EXPECT_TRUE(saysLibrary);
    // The log's y carries most of the motion (0.5 rad/s against 0.3 and 0.1).
    EXPECT_GT(r.axisShare[1], r.axisShare[0]);
    EXPECT_GT(r.axisShare[0], r.axisShare[2]);
    EXPECT_NEAR(r.axisShare[0] + r.axisShare[1] + r.axisShare[2], 1.0, 1e-12);
}

// Runs the command with its output in files beside `dir` (ScratchDir would clear the test's folder again).
int RunGyro(const std::string& dir, const std::vector<std::string>& args, std::string* out, std::string* err)
{
    // Opening with w+ empties what an earlier call left, so each run is judged on its own output.
    FILE* o = std::fopen((dir + "_out.txt").c_str(), "w+");
    FILE* e = std::fopen((dir + "_err.txt").c_str(), "w+");
    const int code = GyroCommandMain(args, o, e);
    // Closing flushes the buffers. Reading the files before this could give back less than the
    // command printed.
    std::fclose(o);
    std::fclose(e);
    *out = ReadText(dir + "_out.txt");
    *err = ReadText(dir + "_err.txt");
    return code;
}

// The command: exit 0 for a usable log, 1 with the reason for one that is not, check.json either way.
TEST(GyroCheckCommand, ExitCodesAndCheckJson)
{
    const std::string dir = ScratchDir();
    WriteText(dir + "/good.csv", Csv(Clean()));
    std::vector<Sample> s = Clean();
    s[10].t = s[5].t;
    WriteText(dir + "/bad.csv", Csv(s));
    WriteText(dir + "/frames.csv", "frame,time_ns\n1,5100000000\n2,5133333333\n");
    std::string out;
    std::string err;
    // One option takes its value as the next argument and another after an equals sign, so both
    // forms are covered. The folder g is not made here, so the command has to create it.
    EXPECT_EQ(RunGyro(dir,
                      {"check", "--gyro", dir + "/good.csv", "--frame-times=" + dir + "/frames.csv", "--out",
                       dir + "/g"},
                      &out, &err),
              0)
        << out << err;
    EXPECT_NE(out.find("usable"), std::string::npos) << out;
    EXPECT_NE(out.find("all 2 frames lie within the log"), std::string::npos) << out;
    EXPECT_GT(FileSize(dir + "/g/check.json"), 100);
    EXPECT_NE(ReadText(dir + "/g/check.json").find("\"usable\":true"), std::string::npos);
    EXPECT_EQ(RunGyro(dir, {"check", "--gyro", dir + "/bad.csv", "--out", dir + "/b"}, &out, &err), 1);
    EXPECT_NE(out.find("NOT USABLE: 1 timestamp(s) go backwards (first at line 12)"), std::string::npos) << out;
    EXPECT_NE(ReadText(dir + "/b/check.json").find("\"usable\":false"), std::string::npos);
    // A log that cannot be opened also gives 1, but the message goes to the error stream.
    EXPECT_EQ(RunGyro(dir, {"check", "--gyro", dir + "/missing.csv", "--out", dir + "/m"}, &out, &err), 1);
    EXPECT_NE(err.find("missing.csv"), std::string::npos) << err;
    // Exit 2 marks a command line that cannot be acted on: a missing option, an unknown one or an
    // unknown command.
    EXPECT_EQ(RunGyro(dir, {"check"}, &out, &err), 2);
    EXPECT_EQ(err, "quorvel gyro check: needs --gyro=LOG\n");
    // This test writes no x.csv, so the 2 also shows that the unknown option is refused before the
    // log is looked for.
    EXPECT_EQ(RunGyro(dir, {"check", "--gyro", "x.csv", "--speed=3"}, &out, &err), 2);
    EXPECT_EQ(RunGyro(dir, {"calibrate"}, &out, &err), 2);
    EXPECT_EQ(err, "quorvel gyro: unknown command \"calibrate\" (check, sync or help)\n");
    EXPECT_EQ(RunGyro(dir, {"help"}, &out, &err), 0);
    EXPECT_NE(out.find("quorvel gyro sync"), std::string::npos);
}

// The phone clip's log: usable, its one long gap named, and the library's frozen-value rule counted.
TEST(GyroCheck, PhoneLog)
{
    const std::string data = quorvel_test::DataDir();
    if (data.empty()) {
        GTEST_SKIP() << "needs the real footage";
    }
    CheckReport r;
    std::string error;
    ASSERT_TRUE(CheckGyroLog(data + "/phone_gyro_video/gyro.csv", {}, 0, &r, &error)) << error;
    EXPECT_TRUE(r.usable) << r.reason;
    EXPECT_EQ(r.samples, 29466);
    EXPECT_NEAR(r.rateHz, 412.2, 0.1);
    // Stops the test here if there is no gap, since the next lines read the first one.
    ASSERT_GE(r.gaps.size(), 1u);
    EXPECT_EQ(r.gaps[0].line, 29097);
    EXPECT_NEAR(r.gaps[0].ms, 235.4, 0.1);
    // Over a thousand frozen values, and the log is still usable: they do not rule it out by
    // themselves.
    EXPECT_GT(r.frozen, 1000);
    EXPECT_EQ(r.backwards, 0);
    EXPECT_GT(r.axisShare[1], 0.5);  // the car's pitching on the log's y
}

}  // namespace
}  // namespace quorvel_tool

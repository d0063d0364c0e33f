/*
 * Checks the command-line parser of the tool against its own help text, a table of defaults and
 * lists of good and bad command lines. The table from DefaultRows() is the shared piece: one test
 * parses a bare "demo" and compares the options, the help and a re-parse with each row, and
 * another compares the row names with the flags found in the help. Values of different types are
 * turned into text by the small formatters at the top, so one table can hold them all. The
 * remaining tests parse full command lines and look at single fields, the error text or the chosen
 * command.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

// Takes the arguments without the program name, command first. The vector is passed by value so a
// test can write its command line as a braced list; on a refusal the reason is read from *error.
bool Parse(std::vector<std::string> args, Options* o, std::string* error) { return ParseOptions(args, o, error); }

// Shortest text that reads back as the same number.
std::string Num(int64_t v) { return std::to_string(v); }

std::string Num(double v)
{
    // Below 1e15 a whole double fits an int64_t exactly, so the cast loses nothing. Infinity
    // passes the floor test but not the bound, which keeps it away from a cast that would be
    // undefined.
    if (std::floor(v) == v && std::fabs(v) < 1e15) {
        return Num(static_cast<int64_t>(v));
    }
    char buf[32];
    // 17 significant digits are enough to tell any two doubles apart, so for a finite value the
    // loop ends with a text that reads back equal. NaN equals nothing, so it runs through all 17
    // rounds and is returned as the last text printed.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) {
            break;
        }
    }
    return buf;
}

// Needed beside the double overload because a float widened to double shows its rounding error:
// 0.6f would come out as 0.60000002 and more digits instead of "0.6". The read-back must therefore
// compare as float, with strtof.
std::string Num(float v)
{
    if (std::floor(v) == v && std::fabs(v) < 1e15f) {
        return Num(static_cast<int64_t>(v));
    }
    char buf[32];
    // Nine digits are enough for any float. 4.63f takes three rounds: "5", "4.6", "4.63".
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            break;
        }
    }
    return buf;
}

// Used for picture sizes and for the block grid alike; the first number is the width or the column
// count, as the flags take it.
std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string OnOff(bool b) { return b ? "on" : "off"; }
// Whatever is neither kAuto nor kOn is written "off".
std::string Tri(Tristate t) { return t == Tristate::kAuto ? "auto" : t == Tristate::kOn ? "on" : "off"; }
// Writes the three numbers in the order the --camera flags take them, so "0,0,0" can be both
// expected and given. The int64_t{} is needed here and in the rows below: a plain int converts
// equally well to int64_t, double and float, and the call to Num would be ambiguous.
std::string Camera(const MDCameraParam& c) { return Num(c.fl) + "," + Num(c.pp) + "," + Num(int64_t{c.rw}); }

// The first bracketed text after --flag= in `quorvel help`: the default of the flag, or of the group it is listed
// in (--camera100=...  --camera101=...  --camera102=... [0,0,0]).
std::string HelpDefault(const std::string& flag)
{
    const std::string help = UsageText();
    // The search for the flag begins at this heading, so text above it in the help is not taken
    // for the flag's entry.
    const size_t flags = help.find("input (run):");
    // The dashes and the "=" are part of the search text, so "gyro" does not stop at
    // --gyro-columns= and "fps" does not stop at --demo-fps=.
    const size_t at = help.find("--" + flag + "=", flags);
    if (flags == std::string::npos || at == std::string::npos) {
        return "(not listed)";
    }
    // With "--grid=COLSxROWS [32x24]" this finds the space before the bracket, and the two
    // characters " [" are skipped to return "32x24". A flag that states no default would run on to
    // the bracket of a later flag, so rows with a null help must not be checked through this
    // function.
    const size_t open = help.find(" [", at);
    const size_t close = help.find(']', open);
    // A search that starts at npos gives npos again, so close needs no guard of its own before
    // this test.
    return open == std::string::npos || close == std::string::npos ? "(none)" : help.substr(open + 2, close - open - 2);
}

// Help text and expected value are kept apart because they may be spelled differently: --m2l-th is
// documented as 1.0, while Num writes 1. For other flags the help holds a phrase, such as "the
// working size", that the option stores as an unset value.
struct DefaultRow {
    // Name without the leading dashes; the tests add "--" before it and "=" after it.
    const char* flag;
    const char* help;      // the default as `quorvel help` states it; nullptr: it states none (a flag to give)
    const char* expected;  // the option's value with no flags, as `field` writes it
    bool parses;           // `expected` is a value the flag takes, and giving it leaves the option as it was
    // Reads one option back as text. Where parses is true it must write the form the flag accepts,
    // since expected is both compared with it and put on a command line.
    std::function<std::string(const Options&)> field;
};

// Every flag of `quorvel help`, its documented default, and the value the options hold when no flag is given.
// A default changed in the code or in the help text fails here; so does a flag added without a row.
const std::vector<DefaultRow>& DefaultRows()
{
    // Built on the first call and then shared by the tests that walk it, so the returned reference
    // stays valid.
    static const std::vector<DefaultRow> rows = {
        // input (run)
        {"input", nullptr, "", false, [](const Options& o) { return o.input; }},
        {"gyro", "none: camera taken as still", "", false, [](const Options& o) { return o.gyroPath; }},
        {"gyro-columns", "1,2,3,4", "1,2,3,4", true,
         [](const Options& o) {
             // The columns are held as strings, so they are joined as they are, without Num.
             const auto& c = o.gyroFormat.columns;
             return c[0] + "," + c[1] + "," + c[2] + "," + c[3];
         }},
        {"gyro-time-unit", "ns", "ns", true, [](const Options& o) { return o.gyroFormat.TimeUnitName(); }},
        {"gyro-axes", "-y,-x,-z", "-y,-x,-z", true, [](const Options& o) { return o.axes.Text(); }},
        {"frame-times", nullptr, "", false, [](const Options& o) { return o.frameTimesPath; }},
        // 0: the clip's own rate, else 30.
        {"fps", "the clip's own, else 30", "0", false, [](const Options& o) { return Num(o.fps); }},
        {"start-ns", "1000000000", "1000000000", true, [](const Options& o) { return Num(o.startNs); }},
        {"clock-offset-ms", "0", "0", true, [](const Options& o) { return Num(o.clockOffsetMs); }},
        {"gyro-lookahead-ms", "10", "10", true, [](const Options& o) { return Num(o.gyroLookaheadMs); }},
        {"max-frames", "0 = all", "0", true, [](const Options& o) { return Num(int64_t{o.maxFrames}); }},
        {"gyro-sync", "off", "off", true, [](const Options& o) { return std::string(o.gyroSync ? "auto" : "off"); }},
        // demo
        {"scene", "object", "object", true, [](const Options& o) { return std::string(DemoKindName(o.demo.kind)); }},
        {"frames", "150", "150", true, [](const Options& o) { return Num(int64_t{o.demo.frames}); }},
        {"demo-fps", "30", "30", true, [](const Options& o) { return Num(o.demo.fps); }},
        {"seed", "1", "1", true, [](const Options& o) { return Num(int64_t{o.demo.seed}); }},
        {"shake-rate", "0.15", "0.15", true, [](const Options& o) { return Num(o.demo.shakeRate); }},
        {"object-size", "96", "96", true, [](const Options& o) { return Num(int64_t{o.demo.objectSize}); }},
        {"object-speed", "9.6", "9.6", true, [](const Options& o) { return Num(o.demo.objectSpeed); }},
        // pipeline
        // A run sizes itself by the clip; the demo renders at the size the pipeline holds, 768 x 576.
        {"work-size", "auto", "auto 768x576", false,
         [](const Options& o) {
             // Shows the flag and the size together, so a change of either fails the row. The
             // joined text "auto 768x576" is not something --work-size takes, hence parses is
             // false.
             return (o.workSizeAuto ? "auto " : "") + Size(o.pipeline.workWidth, o.pipeline.workHeight);
         }},
        {"fit", "refuse", "refuse", true,
         [](const Options& o) {
             // The last branch stands for whatever is neither refuse nor crop, so a further
             // FitMode would be reported as "downsample" until it gets its own branch.
             const FitMode f = o.pipeline.fit;
             return std::string(f == FitMode::kRefuse ? "refuse" : f == FitMode::kCrop ? "crop" : "downsample");
         }},
        {"focal-px", "none: --fs", "0", false, [](const Options& o) { return Num(o.focalPx); }},
        {"compensation", "on", "on", true, [](const Options& o) { return OnOff(o.pipeline.compensate); }},
        {"compare-compensation", "auto: with gyro", "auto", true, [](const Options& o) { return Tri(o.compare); }},
        {"flow-layout", "planar", "planar", true,
         [](const Options& o) {
             return std::string(o.pipeline.layout == FlowLayout::kPlanar ? "planar" : "interleaved");
         }},
        // configuration (MDXmlParam)
        {"fs", "555.5", "555.5", true, [](const Options& o) { return Num(o.pipeline.xml.fs); }},
        {"ui-roi-confirm-frames", "10", "10", true,
         [](const Options& o) { return Num(int64_t{o.pipeline.xml.uiRoiConfirmFrames}); }},
        {"tele-zoom-ratio", "4.63", "4.63", true, [](const Options& o) { return Num(o.pipeline.xml.teleZoomRatio); }},
        {"camera100", "0,0,0", "0,0,0", true, [](const Options& o) { return Camera(o.pipeline.xml.cameraParams[0]); }},
        {"camera101", "0,0,0", "0,0,0", true, [](const Options& o) { return Camera(o.pipeline.xml.cameraParams[1]); }},
        {"camera102", "0,0,0", "0,0,0", true, [](const Options& o) { return Camera(o.pipeline.xml.cameraParams[2]); }},
        // camera motion (CameraMotionParam)
        {"camera-id", "100", "100", true, [](const Options& o) { return Num(int64_t{o.pipeline.cameraId}); }},
        {"zoom-ratio", "1", "1", true, [](const Options& o) { return Num(o.pipeline.zoomRatio); }},
        // 0x0, not set: the homography is asked for the working size.
        {"tiny-size", "the working size", "0x0 unset", false,
         [](const Options& o) {
             // The size and the set mark are stored separately, and the row pins both: sizes left
             // at zero with the mark on would give "0x0 set" and fail.
             return Size(o.pipeline.tinyWidth, o.pipeline.tinyHeight) + (o.tinySizeSet ? " set" : " unset");
         }},
        // motion state (MotionCalculatorParamIn)
        {"camera-state", "1", "1", true, [](const Options& o) { return Num(int64_t{o.pipeline.motion.cameraState}); }},
        {"motion-on-frames", "2", "2", true,
         [](const Options& o) { return Num(int64_t{o.pipeline.motion.motionOnFrames}); }},
        {"motion-off-frames", "5", "5", true,
         [](const Options& o) { return Num(int64_t{o.pipeline.motion.motionOffFrames}); }},
        {"of-thred", "0.6", "0.6", true, [](const Options& o) { return Num(o.pipeline.motion.ofThred); }},
        {"grid", "32x24", "32x24", true,
         [](const Options& o) { return Size(o.pipeline.motion.blockCols, o.pipeline.motion.blockRows); }},
        {"l2u-th", "0.3", "0.3", true, [](const Options& o) { return Num(o.pipeline.motion.l2uThTinyds); }},
        {"m2l-th", "1.0", "1", true, [](const Options& o) { return Num(o.pipeline.motion.m2lThTinyds); }},
        {"h2m-th", "3.0", "3", true, [](const Options& o) { return Num(o.pipeline.motion.h2mThTinyds); }},
        {"min-region-blocks", "3", "3", true,
         [](const Options& o) { return Num(int64_t{o.pipeline.motion.minRegionBlocks}); }},
        {"blur-ratio-scale", "1", "1", true, [](const Options& o) { return Num(o.pipeline.motion.blurRatioScale); }},
        {"model", "off", "off", true, [](const Options& o) { return OnOff(o.pipeline.motion.enableModel != 0); }},
        {"blur-mode", "on", "on", true, [](const Options& o) { return OnOff(o.pipeline.motion.blurMode != 0); }},
        {"blur-table", "2,4,8,16,32,64", "2,4,8,16,32,64", true,
         [](const Options& o) {
             std::string t;
             // The comma is put before an entry, and left out while the text is still empty, so
             // the result has none at either end and can be given back to --blur-table.
             for (float v : o.pipeline.motion.blurTable) {
                 t += (t.empty() ? "" : ",") + Num(v);
             }
             return t;
         }},
        {"object-box", "none", "none", false,
         [](const Options& o) {
             // The four edges count only while valid is set. Without a box the row says "none"
             // rather than whatever numbers the edges hold.
             const auto& b = o.pipeline.motion.odInfo;
             return b.valid ? Num(b.left) + "," + Num(b.top) + "," + Num(b.right) + "," + Num(b.bottom)
                            : std::string("none");
         }},
        // output
        {"out", "quorvel-out", "quorvel-out", true, [](const Options& o) { return o.out; }},
        {"arrow-scale", "4", "4", true, [](const Options& o) { return Num(o.arrowScale); }},
        {"progress", "auto", "auto", true, [](const Options& o) { return Tri(o.progress); }},
        {"overlay", "auto: mp4 through ffmpeg when installed, else y4m", "auto", true,
         [](const Options& o) {
             // As with the fit row, the last branch covers all remaining modes as "off".
             const OverlayMode m = o.overlay;
             return std::string(m == OverlayMode::kAuto  ? "auto"
                                : m == OverlayMode::kMp4 ? "mp4"
                                : m == OverlayMode::kY4m ? "y4m"
                                                         : "off");
         }},
        {"log-level", "W", "W", true, [](const Options& o) { return o.logLevel; }},
        // evaluation (run)
        {"truth", nullptr, "", false, [](const Options& o) { return o.truthPath; }},
        {"truth-clip", "its only clip", "", false, [](const Options& o) { return o.truthClip; }},
    };
    return rows;
}

// Checks a row in up to four ways: the parsed value, the flag's presence in the help, the default
// written there, and that giving the default changes nothing. "demo" is used because it parses
// with no further flags, while "run" is refused without --input.
TEST(Options, DefaultsAreTheDocumentedOnes)
{
    Options d;
    std::string error;
    ASSERT_TRUE(Parse({"demo"}, &d, &error)) << error;
    EXPECT_EQ(d.command, Command::kDemo);
    for (const DefaultRow& row : DefaultRows()) {
        // Adds the flag's name to any failure in this round; without it a mismatch would show two
        // values but not the row they belong to.
        SCOPED_TRACE(std::string("--") + row.flag);
        EXPECT_EQ(row.field(d), row.expected);
        // Applies to rows without a documented default too, so a flag renamed in the help is
        // noticed even when help is nullptr.
        EXPECT_NE(UsageText().find(std::string("--") + row.flag + "="), std::string::npos);
        if (row.help != nullptr) {
            EXPECT_EQ(HelpDefault(row.flag), row.help);
        }
        if (row.parses) {
            // A fresh object per row, so a value set by an earlier flag cannot hide a wrong one
            // here.
            Options given;
            ASSERT_TRUE(Parse({"demo", std::string("--") + row.flag + "=" + row.expected}, &given, &error)) << error;
            // Compared with the parsed default, not with the text in the row. For --m2l-th the
            // line gives "1", and the option must then read the same as with no flag at all.
            EXPECT_EQ(row.field(given), row.field(d));
        }
    }
    // The scene is rendered at the working size with the library's focal length.
    EXPECT_EQ(d.demo.width, 768);
    EXPECT_EQ(d.demo.height, 576);
    // 555.5 is exact in binary, in float and in double, so plain equality holds whichever type the
    // value passed through. It is the default of --fs.
    EXPECT_EQ(d.demo.focal, 555.5);
}

// Works in the opposite direction to the test above: that one starts from the rows and would not
// see a flag that has none.
TEST(Options, EveryFlagOfTheHelpHasADefaultRow)
{
    const std::string help = UsageText();
    // Every "--name=" of the flag list.
    std::set<std::string> listed;
    // Starts at the same heading as HelpDefault. If the heading were gone, the inner search would
    // give npos, the loop would not run, and the empty set would fail the comparison at the end.
    for (size_t at = help.find("--", help.find("input (run):")); at != std::string::npos;
         at = help.find("--", at + 2)) {
        // Finds the first character that cannot belong to a flag name. In "[none: --fs]", the
        // default of --focal-px, that is the closing bracket, so this mention is not counted; in
        // "--grid=" it is the equals sign, so "grid" is.
        const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
        // The middle condition asks for at least one character between the dashes and the "=".
        if (end != std::string::npos && end > at + 2 && help[end] == '=') {
            listed.insert(help.substr(at + 2, end - at - 2));
        }
    }
    std::set<std::string> rows;
    for (const DefaultRow& row : DefaultRows()) {
        // insert() reports false for a name already present. The set alone would swallow a
        // duplicate row, and the comparison below could not show it.
        EXPECT_TRUE(rows.insert(row.flag).second) << "two rows for --" << row.flag;
    }
    // Equality of the sets catches both a listed flag without a row and a row whose flag the help
    // no longer lists.
    EXPECT_EQ(listed, rows);
}

// Mixes "--flag value" with "--flag=value" on one line, and gives values other than the defaults
// so that a flag that was accepted but not stored shows up. --gyro-axes has a value starting with
// a dash and is written with "=".
TEST(Options, BothFlagFormsAndEveryRecord)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"run",
                       "--input",
                       "clip.y4m",
                       "--gyro=g.csv",
                       "--frame-times",
                       "t.csv",
                       "--clock-offset-ms=13",
                       "--gyro-axes=-y,-x,-z",
                       "--fs=574",
                       "--ui-roi-confirm-frames=3",
                       "--tele-zoom-ratio=3",
                       "--camera101=5.58,0.8,4096",
                       "--camera-id=101",
                       "--zoom-ratio=2",
                       "--grid=16x12",
                       "--of-thred=0.3",
                       "--motion-on-frames=0",
                       "--motion-off-frames=9",
                       "--camera-state=2",
                       "--l2u-th=0.5",
                       "--m2l-th=1.5",
                       "--h2m-th=4",
                       "--min-region-blocks=4",
                       "--blur-mode=off",
                       "--blur-table=1,2,3,4,5,6",
                       "--blur-ratio-scale=2",
                       "--object-box=0.1,0.2,0.3,0.4",
                       "--fit=crop",
                       "--compare-compensation=on",
                       "--tiny-size=384x288"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.input, "clip.y4m");
    EXPECT_EQ(o.frameTimesPath, "t.csv");
    EXPECT_EQ(o.clockOffsetMs, 13.0);
    const PipelineConfig& p = o.pipeline;
    EXPECT_EQ(p.xml.fs, 574.0f);
    // The f suffix matters: 5.58 has no exact binary form, so the stored float would not equal the
    // double 5.58.
    EXPECT_EQ(p.xml.cameraParams[1].fl, 5.58f);
    EXPECT_EQ(p.xml.cameraParams[1].rw, 4096);
    EXPECT_EQ(p.cameraId, 101);
    EXPECT_EQ(p.tinyWidth, 384);
    EXPECT_EQ(p.motion.blockCols, 16);
    EXPECT_EQ(p.motion.cameraState, 2);
    EXPECT_FALSE(p.motion.blurMode);
    // The sixth and last of the six entries, so the whole list must have been read.
    EXPECT_EQ(p.motion.blurTable[5], 6.0f);
    EXPECT_TRUE(p.motion.odInfo.valid);
    // The last of the four numbers; the box is given as left, top, right, bottom.
    EXPECT_EQ(p.motion.odInfo.bottom, 0.4f);
    EXPECT_EQ(p.fit, FitMode::kCrop);
    EXPECT_EQ(o.compare, Tristate::kOn);
}

// Holds one bad command line per rule, with the text its message must contain. For
// --work-size=256x576 the flow is 64x144: 24 grid rows make blocks of 144 / 24 = 6, and 32 columns
// of 6 need 192, more than 64. 784 is 49 times 16, so it is not refused by the multiple-of-16 rule
// that 770 breaks. --tele-zoom-ratio=10 shows that the upper end is itself excluded.
TEST(Options, Refusals)
{
    // message is a part of the expected error, not the whole of it. args must hold at least one
    // entry, since the loop calls back() on it.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"walk"}, "unknown command \"walk\""},
        {{"run"}, "run needs --input=CLIP"},
        {{"demo", "--colour=red"}, "unknown flag --colour"},
        {{"demo", "--fs"}, "--fs needs a value"},
        {{"demo", "stray"}, "unexpected argument \"stray\""},
        {{"demo", "--grid=33x24"}, "--grid=33x24: 1x1 up to 32x24 blocks"},
        {{"demo", "--grid=32x25"}, "--grid=32x25"},
        {{"demo", "--work-size=256x576"}, "--grid=32x24: square blocks of 6 flow rows do not fit the 64x144"},
        {{"demo", "--work-size=784x576"}, "--work-size=784x576"},
        {{"demo", "--work-size=770x576"}, "multiple of 16"},
        {{"demo", "--blur-table=1,2,2,4,5,6"}, "--blur-table=1,2,2,4,5,6: not a valid value"},
        {{"demo", "--object-box=0,0,1.5,1"}, "--object-box"},
        {{"demo", "--gyro-axes=x,x,y"}, "each of x, y and z must appear once"},
        {{"demo", "--tele-zoom-ratio=10"}, "--tele-zoom-ratio must lie between 1 and 10"},
        {{"demo", "--model=on", "--work-size=384x288", "--grid=16x12"}, "--model=on needs the 768x576"},
        {{"demo", "--fs=0"}, "demo renders with --fs"},
        {{"demo", "--scene=party"}, "--scene=party"},
        {{"run", "--input=a.y4m", "--fps=30", "--frame-times=t.csv"}, "exclude each other"},
        {{"demo", "--motion-on-frames=-1"}, "--motion-on-frames=-1"},
    };
    // The checks are EXPECT, so one wrong case does not hide those after it, and options and error
    // start fresh in each round.
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args.back();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Options, HelpNeedsNothing)
{
    // All three spellings must give the same command and need no other argument.
    for (const char* h : {"help", "--help", "-h"}) {
        Options o;
        std::string error;
        ASSERT_TRUE(Parse({h}, &o, &error));
        EXPECT_EQ(o.command, Command::kHelp);
    }
    EXPECT_NE(UsageText().find("--grid=COLSxROWS [32x24]"), std::string::npos);
    // The manual the help points to is there.
    EXPECT_NE(UsageText().find("docs/tool.md"), std::string::npos);
    // Greater than zero asks for a manual that exists and is not empty. The path comes from the
    // build's source directory, so the test needs the source tree at run time.
    EXPECT_GT(quorvel_tool_test::FileSize(std::string(QUORVEL_SOURCE_DIR) + "/docs/tool.md"), 0);
    Options v;
    std::string error;
    ASSERT_TRUE(Parse({"--version"}, &v, &error));
    EXPECT_EQ(v.command, Command::kVersion);
    // rfind with position 0 can match at the very start alone, so this tests a prefix. It includes
    // the major version: moving to 1 means changing this line.
    EXPECT_EQ(VersionText().rfind("quorvel 0.", 0), 0u) << VersionText();
}

// The automatic size is a default that an explicit --work-size turns off and a later "auto" turns
// on again, so the last of several --work-size flags decides.
TEST(Options, RunSizesItselfByTheClip)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"run", "--input=x.y4m"}, &o, &error)) << error;
    EXPECT_TRUE(o.workSizeAuto);
    Options given;
    // 640x480 also suits the default grid: the flow is 160x120, 24 rows give blocks of 5, and 32
    // columns of 5 fill the 160 exactly.
    ASSERT_TRUE(Parse({"run", "--input=x.y4m", "--work-size=640x480"}, &given, &error)) << error;
    EXPECT_FALSE(given.workSizeAuto);
    EXPECT_EQ(given.pipeline.workWidth, 640);
    ASSERT_TRUE(Parse({"run", "--input=x.y4m", "--work-size=640x480", "--work-size=auto"}, &given, &error)) << error;
    EXPECT_TRUE(given.workSizeAuto);
    Options both;
    // Either flag sets the focal length, so giving both is refused even though each value is
    // acceptable alone.
    EXPECT_FALSE(Parse({"run", "--input=x.y4m", "--focal-px=1000", "--fs=500"}, &both, &error));
    EXPECT_NE(error.find("--focal-px and --fs exclude each other"), std::string::npos) << error;
}

}  // namespace
}  // namespace quorvel_tool

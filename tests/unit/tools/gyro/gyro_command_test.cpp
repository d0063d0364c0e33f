/*
 * Checks how the gyro sync is reached from the command line, first by parsing options in the
 * process and then by running the built program through a shell. RunTool starts the binary,
 * collects its two output streams through files and returns the exit code, which the test compares
 * along with messages and result files. How far that test gets depends on the machine: it is
 * skipped without a startable binary or the footage, and without OpenCV it ends once the refusal
 * is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"
#include "gyro/motion_measure.h"
#include "support/test_data.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::FileSize;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

// What `run` takes for the sync: a pattern of axes only with --gyro-sync=auto, and which values the user fixed.
TEST(GyroSyncFlags, RunOptions)
{
    Options o;
    std::string error;
    // The sync test below turns this pattern into -y,-x,-z, so a ? leaves the sign open. With no
    // sync to settle it, the options are refused.
    EXPECT_FALSE(ParseOptions({"run", "--input=a.y4m", "--gyro-axes=?y,?x,?z"}, &o, &error));
    EXPECT_EQ(error, "--gyro-axes=?y,?x,?z: a pattern needs --gyro-sync=auto (or run quorvel gyro sync)");
    // Parsing fills an existing object, so accepted cases start from fresh defaults; a value left
    // from the case before could pass for this one's.
    o = Options();
    ASSERT_TRUE(ParseOptions({"run", "--input=a.y4m", "--gyro-sync=auto", "--gyro-axes=?y,?x,?z"}, &o, &error))
        << error;
    EXPECT_TRUE(o.gyroSync);
    EXPECT_EQ(o.axesText, "?y,?x,?z");
    EXPECT_FALSE(o.fsSet);
    o = Options();
    ASSERT_TRUE(ParseOptions({"run", "--input=a.y4m", "--gyro-sync", "off", "--fs=600"}, &o, &error)) << error;
    EXPECT_FALSE(o.gyroSync);
    EXPECT_TRUE(o.fsSet);
    EXPECT_FALSE(ParseOptions({"run", "--input=a.y4m", "--gyro-sync=maybe"}, &o, &error));
}

// The shell splits args at spaces, so a path with a space in it would break the command. Returns
// -1 if the shell did not exit normally.
int RunTool(const std::string& args, const std::string& dir, std::string* out, std::string* err)
{
    const std::string cmd = std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel " + args + " >" + dir + "_stdout.txt 2>" +
                            dir + "_stderr.txt";
    const int status = std::system(cmd.c_str());
    *out = ReadText(dir + "_stdout.txt");
    *err = ReadText(dir + "_stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `quorvel gyro sync` and `quorvel run --gyro-sync=auto` as a user runs them, on the phone clip's 12 crops.
TEST(GyroSyncProgram, SyncThenRun)
{
    const std::string data = quorvel_test::DataDir();
    const std::string dir = ScratchDir();
    std::string out;
    std::string err;
    const int help = RunTool("help", dir, &out, &err);
    // 126 and 127 are the shell's own codes for a file it cannot execute and one it cannot find.
    if (help == 126 || help == 127) {
        GTEST_SKIP() << "the tool's binary cannot be started from a shell here";
    }
    EXPECT_NE(out.find("quorvel gyro check|sync"), std::string::npos);
    EXPECT_EQ(RunTool("gyro sync --input=x.y4m", dir, &out, &err), 2);
    EXPECT_EQ(err, "quorvel gyro sync: needs --input=CLIP and --gyro=LOG\n");
    // The checks above need no footage, so they come before this skip.
    if (data.empty()) {
        GTEST_SKIP() << "needs the real footage";
    }
    const std::string d = data + "/phone_gyro_video/";
    const std::string clip =
        "--input=" + d + "luma_768x576/frame-100.pgm --gyro=" + d + "gyro.csv --frame-times=" + d + "frames.csv";
    const int code = RunTool("gyro sync " + clip + " --out=" + dir + "/sync", dir, &out, &err);
    if (!MotionMeasureAvailable()) {
        EXPECT_EQ(code, 4);
        EXPECT_NE(err.find("OpenCV"), std::string::npos) << err;
        return;
    }
    ASSERT_EQ(code, 0) << out << err;
    // The text ends after the offset's first digit, so 1.4 and 12.3 would both match: the axes are
    // pinned, the offset only by how it begins.
    EXPECT_NE(out.find("flags for quorvel run:\n  --gyro-axes=-y,-x,-z --clock-offset-ms=1"), std::string::npos) << out;
    EXPECT_GT(FileSize(dir + "/sync/sync.json"), 1000);

    ASSERT_EQ(RunTool("run " + clip + " --gyro-sync=auto --progress=off --out=" + dir + "/run", dir, &out, &err), 0)
        << out << err;
    EXPECT_NE(out.find("run: using the sync's --gyro-axes=-y,-x,-z --clock-offset-ms=1"), std::string::npos) << out;
    EXPECT_GT(FileSize(dir + "/run/sync.json"), 1000);
    EXPECT_GT(FileSize(dir + "/run/summary.json"), 10);
    // One line for each of the 12 crops.
    EXPECT_EQ(quorvel_tool_test::ReadLines(dir + "/run/frames.jsonl").size(), 12u);

    // A sync that cannot decide stops the run instead of guessing: the log held still.
    quorvel_tool_test::WriteText(dir + "/still.csv", "");
    std::string still;
    // 40000 samples 2.5 ms apart cover 100 s. With every rate at zero there is no turn to match
    // against the motion in the pictures. These rows have no header line, and the log must still
    // be read.
    for (int i = 0; i < 40000; ++i) {
        still += std::to_string(4328040000000000LL + i * 2500000LL) + ",0,0,0\n";
    }
    quorvel_tool_test::WriteText(dir + "/still.csv", still);
    const std::string stillClip =
        "--input=" + d + "luma_768x576/frame-100.pgm --gyro=" + dir + "/still.csv --frame-times=" + d + "frames.csv";
    // Exit 5 is for a sync that ran without reaching an answer, apart from the 4 given without
    // OpenCV.
    EXPECT_EQ(RunTool("run " + stillClip + " --gyro-sync=auto --progress=off --out=" + dir + "/still", dir, &out, &err),
              5)
        << out << err;
    EXPECT_NE(out.find("UNDECIDED"), std::string::npos) << out;
    EXPECT_NE(err.find("--gyro-sync=auto: the sync could not decide"), std::string::npos) << err;
    // A negative size stands for a file that is not there: the run stopped before writing any
    // frame.
    EXPECT_LT(FileSize(dir + "/still/frames.jsonl"), 0);
}

}  // namespace
}  // namespace quorvel_tool

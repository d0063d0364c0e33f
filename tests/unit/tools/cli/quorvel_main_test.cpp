#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/y4m_writer.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// The program as a user runs it: exit codes and the one message on standard error.
int RunTool(const std::string& args, std::string* err, std::string* out = nullptr)
{
    // Beside the test's scratch folder (ScratchDir would clear that).
    static int runs = 0;
    const std::string base =
        ::testing::TempDir() + "quorvel_tool_" + std::to_string(::getpid()) + "_run" + std::to_string(++runs);
    const std::string errPath = base + "_stderr.txt";
    const std::string outPath = base + "_stdout.txt";
    const std::string cmd =
        std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel " + args + " >" + outPath + " 2>" + errPath;
    const int status = std::system(cmd.c_str());
    *err = ReadText(errPath);
    if (out != nullptr) {
        *out = ReadText(outPath);
    }
    std::remove(errPath.c_str());
    std::remove(outPath.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ToolRunsHere()
{
    std::string err;
    // 126/127: the shell cannot execute the binary, as in a cross build without binfmt emulation.
    const int code = RunTool("help", &err);
    return code != 126 && code != 127;
}

TEST(QuorvelProgram, ExitCodesAndMessages)
{
    if (!ToolRunsHere()) {
        GTEST_SKIP() << "the tool's binary cannot be started from a shell here";
    }
    std::string err;
    EXPECT_EQ(RunTool("help", &err), 0);
    EXPECT_EQ(RunTool("demo --grid=40x24", &err), 2);
    EXPECT_EQ(err, "quorvel: --grid=40x24: 1x1 up to 32x24 blocks\n");
    EXPECT_EQ(RunTool("run --input /nonexistent/a.y4m --out " + ScratchDir(), &err), 1);
    EXPECT_EQ(err, "quorvel: /nonexistent/a.y4m: cannot open: No such file or directory\n");
}

TEST(QuorvelProgram, VersionAndExitCodesInTheHelp)
{
    if (!ToolRunsHere()) {
        GTEST_SKIP() << "the tool's binary cannot be started from a shell here";
    }
    std::string err;
    std::string out;
    EXPECT_EQ(RunTool("--version", &err, &out), 0);
    EXPECT_EQ(out.rfind("quorvel ", 0), 0u) << out;
    EXPECT_EQ(RunTool("help", &err, &out), 0);
    for (const char* code : {"0 all frames processed", "1 bad input", "2 bad command line", "3 a library step failed",
                             "4 the library or an output file", "130 / 143 stopped by Ctrl-C / SIGTERM"}) {
        EXPECT_NE(out.find(code), std::string::npos) << code;
    }
}

// The library's log as the user sees it: the zeroed gyro samples counted into summary.json (the window's rules: a
// rate above 20 rad/s zeroes its sample; from the 101st sample on, one whose three rates repeat both samples before
// it is frozen and zeroed, so the two after it are not); the blur step's per-frame "dividsion error!" only counted at the default level and shown
// at --log-level=I; the progress line with the total.
TEST(QuorvelProgram, LibraryLinesCountedWithAlgorithms)
{
    if (!ToolRunsHere()) {
        GTEST_SKIP() << "the tool's binary cannot be started from a shell here";
    }
    const std::string dir = ScratchDir();
    {
        Y4mWriter w;
        std::string error;
        ASSERT_TRUE(w.Open(dir + "/still.y4m", 256, 192, 10, 1, Y4mChroma::kMono, &error)) << error;
        std::vector<uint8_t> picture(256 * 192);
        for (size_t i = 0; i < picture.size(); ++i) {
            picture[i] = static_cast<uint8_t>((i * 7919) % 251);
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(w.WriteFrame(picture.data(), nullptr, nullptr, nullptr, &error)) << error;
        }
        ASSERT_TRUE(w.Close(&error));
    }
    // 150 samples at 400 Hz from 0.9 s, all the same but the 10th, which is too large. The frames at 1.0, 1.1 and
    // 1.2 s take those up to 1.21 s: 125 samples, of which the 101st, 104th, ... 125th (9) are frozen.
    std::string gyro = "t,x,y,z\n";
    for (int i = 0; i < 150; ++i) {
        gyro += std::to_string(900000000 + 2500000LL * i) + (i == 9 ? ",25,0,0\n" : ",0.01,0,0\n");
    }
    WriteText(dir + "/gyro.csv", gyro);
    const std::string args = "run --input " + dir + "/still.y4m --gyro " + dir + "/gyro.csv --overlay off --out " +
                             dir + "/out --progress on";
    std::string err;
    std::string out;
    ASSERT_EQ(RunTool(args, &err, &out), 0) << err;
    const std::string json = ReadText(dir + "/out/summary.json");
    EXPECT_NE(json.find("\"gyro_samples_zeroed\":10,\"gyro_samples_frozen\":9,\"gyro_samples_too_large\":1"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"library_division_errors\":2"), std::string::npos) << json;
    EXPECT_EQ(err.find("dividsion error!"), std::string::npos) << err;
    EXPECT_NE(out.find("library: \"dividsion error!\" logged 2 times"), std::string::npos) << out;
    EXPECT_NE(out.find("10 samples zeroed by the library (9 frozen, 1 above 20 rad/s)"), std::string::npos) << out;
    EXPECT_NE(err.find("3/3 frames, "), std::string::npos) << err;

    ASSERT_EQ(RunTool(args + " --log-level=I", &err, &out), 0) << err;
    EXPECT_NE(err.find("E MotionDetect: dividsion error!"), std::string::npos) << err;
    EXPECT_NE(ReadText(dir + "/out/summary.json").find("\"library_division_errors\":2"), std::string::npos);
}

}  // namespace
}  // namespace quorvel_tool

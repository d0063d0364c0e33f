#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;


// The program as a user runs it: exit codes and the one message on standard error.
int RunTool(const std::string& args, std::string* err)
{
    const std::string errPath = ScratchDir() + "_stderr.txt";
    const std::string cmd = std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel " + args + " >/dev/null 2>" + errPath;
    const int status = std::system(cmd.c_str());
    *err = ReadText(errPath);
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

}  // namespace
}  // namespace quorvel_tool

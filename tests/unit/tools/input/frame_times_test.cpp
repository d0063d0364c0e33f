/*
 * Loads small CSV files, or a fixed rate and start, into a FrameTimes and checks the nanosecond
 * time that Lookup gives for a frame. Lookup takes a zero-based position and a frame number: a
 * one-column file and a fixed rate answer by position, a file with more columns by the number in
 * its first column. Load or SetRate has to come before Lookup. A refused file or lookup returns
 * false and leaves a message that starts with the path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/frame_times.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

TEST(FrameTimes, OneColumnInFrameOrder)
{
    const std::string path = ScratchDir() + "/t.csv";
    WriteText(path, "time_ns\n1000\n2000\n");
    FrameTimes t;
    std::string error;
    ASSERT_TRUE(t.Load(path, &error)) << error;
    int64_t ns = 0;
    // Position 1 picks the second row, 2000; the number 77 plays no part in a one-column file.
    ASSERT_TRUE(t.Lookup(1, 77, &ns, &error));
    EXPECT_EQ(ns, 2000);
    EXPECT_FALSE(t.Lookup(2, 78, &ns, &error));
    EXPECT_EQ(error, path + ": has 2 frame times; the clip has more frames");
}

TEST(FrameTimes, NumberedRowsWithExtraColumns)
{
    // The phone clip's frames.csv: frame,sof_ns,exposure_ns,jpg with an empty last field.
    const std::string path = ScratchDir() + "/frames.csv";
    WriteText(path, "frame,sof_ns,exposure_ns,jpg\n"
                    "1,4328040426246000,5248000,\n"
                    "100,4328043724210000,5405000,frames_jpg/RE_frame-100.jpg\n");
    FrameTimes t;
    std::string error;
    ASSERT_TRUE(t.Load(path, &error)) << error;
    int64_t ns = 0;
    // By position 0 this would be the row of frame 1; the number 100 decides, so the second row
    // answers.
    ASSERT_TRUE(t.Lookup(0, 100, &ns, &error)) << error;
    EXPECT_EQ(ns, 4328043724210000);
    EXPECT_FALSE(t.Lookup(1, 101, &ns, &error));
    EXPECT_EQ(error, path + ": no time for frame number 101");
}

TEST(FrameTimes, MalformedRows)
{
    struct Case {
        std::string text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"frame,t\n1,100\n2\n", 3, "row has 1 fields; earlier rows had two or more"},
        {"100\n200,3\n", 2, "row has 2 fields; earlier rows had one"},
        {"1,100\n1,200\n", 2, "frame 1 is listed twice"},
        {"1,abc\n", 1, "malformed frame time row"},
        {"t\n12.5\n", 2, "malformed frame time"},
    };
    for (const Case& c : cases) {
        const std::string path = ScratchDir() + "/t.csv";
        WriteText(path, c.text);
        FrameTimes t;
        std::string error;
        EXPECT_FALSE(t.Load(path, &error)) << c.text;
        EXPECT_EQ(error.rfind(path + ": line " + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(FrameTimes, FromRateAndStart)
{
    FrameTimes t;
    t.SetRate(30.0, 1000000000);
    int64_t ns = 0;
    std::string error;
    ASSERT_TRUE(t.Lookup(0, 0, &ns, &error));
    EXPECT_EQ(ns, 1000000000);
    // The position counts here, not the number 0: 3 frames at 30 per second are 100 ms after the 1
    // s start.
    ASSERT_TRUE(t.Lookup(3, 0, &ns, &error));
    EXPECT_EQ(ns, 1100000000);
    ASSERT_TRUE(t.Lookup(1, 0, &ns, &error));
    EXPECT_EQ(ns, 1033333333);
}

}  // namespace
}  // namespace quorvel_tool

/*
 * Checks Y4mWriter through the bytes it leaves in a real file and through its errors when the
 * device is full.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

#include "output/y4m_writer.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

TEST(Y4mWriter, NullChromaIsNeutralGrey)
{
    const std::string path = ScratchDir() + "/grey.y4m";
    std::string error;
    Y4mWriter w;
    // A 3 x 3 picture has 2 x 2 chroma planes, rounded up. The rate 0:0 leaves the F field out of
    // the header.
    ASSERT_TRUE(w.Open(path, 3, 3, 0, 0, Y4mChroma::k420, &error)) << error;
    const std::vector<uint8_t> y(9, 7);
    ASSERT_TRUE(w.WriteFrame(y.data(), nullptr, nullptr, nullptr, &error));
    ASSERT_TRUE(w.Close(&error));
    const std::string text = ReadText(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), "YUV4MPEG2 W3 H3 Ip A1:1 C420");
    // Two chroma planes of 4 bytes each end the file, and 128 is zero colour.
    EXPECT_EQ(text.substr(text.size() - 8), std::string(8, static_cast<char>(128)));
}

// A device that takes no byte: the stream header cannot be written, Open says so and leaves nothing open.
TEST(Y4mWriter, FullDeviceFailsAtTheHeader)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Y4mWriter w;
    std::string error;
    EXPECT_FALSE(w.Open("/dev/full", 4, 4, 30, 1, Y4mChroma::k420, &error));
    EXPECT_EQ(error.rfind("/dev/full: write failed", 0), 0u) << error;
    EXPECT_FALSE(w.IsOpen());
    // Closing with nothing open succeeds.
    EXPECT_TRUE(w.Close(&error));
}

}  // namespace
}  // namespace quorvel_tool

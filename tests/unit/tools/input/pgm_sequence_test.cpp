/*
 * Writes numbered PGM files to a scratch folder and reads them back through PgmSequence, then
 * feeds single files to ReadPgmFile and WritePgmFile. Open settles which files belong to the
 * sequence, so Size is known before the first Next; Next then hands out one frame per call and
 * LastNumber tells which file it came from. Opening a file starts at its number and stops at the
 * first missing one, while opening a folder passes over gaps.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

#include "input/pgm_sequence.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

TEST(PgmSequence, NumberedFilesFromTheFirstOneUntilAGap)
{
    const std::string dir = ScratchDir();
    std::string error;
    // Each file is filled with its own number, so the pixels show which file was really read. File
    // 8 lies before the start and 13 behind the gap, so neither may turn up when the sequence is
    // opened at 9.
    for (int n : {8, 9, 10, 11, 13}) {
        LumaFrame f;
        f.Resize(3, 2);
        f.pixels.assign(6, static_cast<uint8_t>(n));
        char name[64];
        std::snprintf(name, sizeof(name), "/f-%03d.pgm", n);
        ASSERT_TRUE(WritePgmFile(dir + name, f, &error)) << error;
    }
    PgmSequence seq;
    ASSERT_TRUE(seq.Open(dir + "/f-009.pgm", &error)) << error;
    EXPECT_EQ(seq.Size(), 3u);  // 9, 10, 11; the gap at 12 ends it
    LumaFrame f;
    for (long n : {9L, 10L, 11L}) {
        ASSERT_EQ(seq.Next(&f, &error), ReadStatus::kFrame) << error;
        EXPECT_EQ(seq.LastNumber(), n);
        EXPECT_EQ(f.pixels, std::vector<uint8_t>(6, static_cast<uint8_t>(n)));
    }
    EXPECT_EQ(seq.Next(&f, &error), ReadStatus::kEnd);

    PgmSequence all;
    ASSERT_TRUE(all.Open(dir, &error)) << error;
    EXPECT_EQ(all.Size(), 5u);  // a folder: every .pgm in number order
    ASSERT_EQ(all.Next(&f, &error), ReadStatus::kFrame);
    EXPECT_EQ(all.LastNumber(), 8);
}

TEST(PgmSequence, UnpaddedNumbersCrossADecade)
{
    const std::string dir = ScratchDir();
    std::string error;
    LumaFrame f;
    f.Resize(2, 2);
    // Sorted as text, 100 and 101 would come before 98 and 99. Opened at 99, the sequence must
    // count on by value to 100 and 101, although the name grows by a digit, which makes 3 files.
    for (int n : {98, 99, 100, 101}) {
        ASSERT_TRUE(WritePgmFile(dir + "/RE_frame-" + std::to_string(n) + ".pgm", f, &error));
    }
    PgmSequence seq;
    ASSERT_TRUE(seq.Open(dir + "/RE_frame-99.pgm", &error)) << error;
    EXPECT_EQ(seq.Size(), 3u);
}

// The message is the whole text after the path and is compared for equality, not searched for.
struct BadPgmCase {
    const char* name;
    std::string bytes;
    const char* message;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its output
// instead of the file's bytes.
void PrintTo(const BadPgmCase& c, std::ostream* os) { *os << c.name; }

class PgmBad : public ::testing::TestWithParam<BadPgmCase> {};

TEST_P(PgmBad, NamedInTheMessage)
{
    const std::string path = ScratchDir() + "/bad.pgm";
    WriteText(path, GetParam().bytes);
    LumaFrame f;
    std::string error;
    EXPECT_FALSE(ReadPgmFile(path, &f, &error));
    EXPECT_EQ(error, path + ": " + GetParam().message);
}

// The Sixteen case has no pixel bytes, so it must be refused for its maxval before the pixels are
// missed. In Short, 2 x 2 needs 4 bytes and "ab" supplies 2; the comment line in its header must
// not upset that count.
INSTANTIATE_TEST_SUITE_P(Files, PgmBad,
                         ::testing::Values(BadPgmCase{"Ascii", "P2\n2 2\n255\n1 2 3 4\n", "not a binary PGM file (P5)"},
                                           BadPgmCase{"NoSize", "P5\n", "malformed PGM header"},
                                           BadPgmCase{"Sixteen", "P5\n2 2\n65535\n",
                                                      "PGM with maxval 65535 (only 8-bit files are read)"},
                                           BadPgmCase{"Short", "P5\n# c\n2 2\n255\nab", "truncated PGM: 2 of 4 bytes"}),
                         [](const ::testing::TestParamInfo<BadPgmCase>& info) { return info.param.name; });

TEST(PgmFile, CommentsInTheHeader)
{
    const std::string path = ScratchDir() + "/c.pgm";
    // One comment stands on its own line and one follows the width on the same line. The newline
    // after 255 ends the header, so the 2 x 1 picture is exactly A and B.
    WriteText(path, "P5\n# made by hand\n2 # width\n1\n255\nAB");
    LumaFrame f;
    std::string error;
    ASSERT_TRUE(ReadPgmFile(path, &f, &error)) << error;
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 1);
    EXPECT_EQ(f.pixels, (std::vector<uint8_t>{'A', 'B'}));
}

// The last bytes of a file reach it only when it is closed: a write that fails there is still reported.
TEST(PgmFile, WriteToAFullDeviceFails)
{
    // On Linux this device accepts an open but fails writes as if the disk were full; systems
    // without it skip the test.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    LumaFrame f;
    f.Resize(4, 4);
    std::string error;
    EXPECT_FALSE(WritePgmFile("/dev/full", f, &error));
    EXPECT_EQ(error, "/dev/full: write failed");
}

}  // namespace
}  // namespace quorvel_tool

/*
 * Checks Y4mReader against clips made by Y4mWriter and against streams spelled out by hand. Open
 * parses the stream header and fixes size, rate and chroma format; each Next then expects a FRAME
 * line, returns the luma and steps over the remaining planes. The reader has no marker to search
 * for between frames, so a wrong plane size shows up as an error or wrong pixels in the following
 * frame. Next tells a clean end (kEnd) from a cut or damaged stream (kError), and messages start
 * with the path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/y4m_reader.h"
#include "output/y4m_writer.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// Fills a plane from its size and seed alone, so the expected bytes can be made again after
// reading instead of being kept. The i >> 3 term changes the step after every 8 bytes, and the
// seed shifts all values: for i = 8 and seed 1 the sum is 248 + 17 + 1 = 266, stored as 10.
std::vector<uint8_t> Pattern(size_t n, int seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>((i * 31 + seed * 17 + (i >> 3)) & 0xff);
    }
    return v;
}

struct RoundTripCase {
    Y4mChroma chroma;
    int width;
    int height;
};

// Makes a failing case readable in GoogleTest's output as its chroma tag and size.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << Y4mChromaTag(c.chroma) << " " << c.width << "x" << c.height;
}

class Y4mRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes three frames with distinct planes and reads them back: the luma must come back exactly and the chroma and
// alpha planes, whatever their size, must be skipped so that every frame stays in step.
TEST_P(Y4mRoundTrip, LumaSurvivesAndChromaIsSkipped)
{
    const RoundTripCase c = GetParam();
    const std::string path = ScratchDir() + "/clip.y4m";
    int cw = 0;
    int ch = 0;
    // The planes below are allocated from these sizes, so they must match what the writer takes
    // from each pointer for this format.
    Y4mChromaPlaneSize(c.chroma, c.width, c.height, &cw, &ch);
    const size_t luma = static_cast<size_t>(c.width) * c.height;
    const size_t chroma = static_cast<size_t>(cw) * ch;
    std::string error;
    {
        // The writer has its own block and Close is checked, so the file is complete before it is
        // measured and read back.
        Y4mWriter w;
        ASSERT_TRUE(w.Open(path, c.width, c.height, 25, 1, c.chroma, &error)) << error;
        for (int k = 0; k < 3; ++k) {
            // The seeds are 0 to 2 for luma, then 10, 20 and 30 higher for the other planes, so no
            // two planes of the clip share a seed and a mixed-up plane cannot pass as luma.
            const auto y = Pattern(luma, k);
            const auto u = Pattern(chroma, k + 10);
            const auto v = Pattern(chroma, k + 20);
            // An alpha plane is passed for every format, also those without one; the file size
            // below shows whether it was written where it does not belong.
            const auto a = Pattern(luma, k + 30);
            ASSERT_TRUE(w.WriteFrame(y.data(), u.data(), v.data(), a.data(), &error)) << error;
        }
        ASSERT_TRUE(w.Close(&error)) << error;
    }
    // The 6 is the length of "FRAME" and its newline. In 4:2:0 a 4 x 2 frame takes 6 + 8 luma + 4
    // chroma = 18 bytes.
    const size_t frameBytes = 6 + luma + Y4mChromaBytes(c.chroma, c.width, c.height);
    const std::string text = ReadText(path);
    // One past the first newline is the length of the stream header, whose text may vary without
    // breaking the size check.
    const size_t headerEnd = text.find('\n') + 1;
    EXPECT_EQ(text.size(), headerEnd + 3 * frameBytes);

    Y4mReader r;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.Width(), c.width);
    EXPECT_EQ(r.Height(), c.height);
    EXPECT_EQ(r.RateNum(), 25);
    EXPECT_EQ(r.RateDen(), 1);
    EXPECT_EQ(r.Chroma(), c.chroma);
    LumaFrame f;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(r.Next(&f, &error), ReadStatus::kFrame) << error;
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.pixels, Pattern(luma, k)) << "frame " << k;
    }
    EXPECT_EQ(r.Next(&f, &error), ReadStatus::kEnd);
}

// Most sizes do not divide evenly by the chroma step, such as width 13 in 4:1:1 or 7 x 5 in 4:2:0,
// so the rounding of the plane size matters; 1 x 1 is the smallest picture.
INSTANTIATE_TEST_SUITE_P(
    ChromaFormatsAndOddSizes, Y4mRoundTrip,
    ::testing::Values(RoundTripCase{Y4mChroma::k420jpeg, 768, 576}, RoundTripCase{Y4mChroma::k420, 7, 5},
                      RoundTripCase{Y4mChroma::k420mpeg2, 1, 1}, RoundTripCase{Y4mChroma::k422, 33, 17},
                      RoundTripCase{Y4mChroma::k444, 5, 3}, RoundTripCase{Y4mChroma::k444alpha, 9, 2},
                      RoundTripCase{Y4mChroma::k411, 13, 3}, RoundTripCase{Y4mChroma::kMono, 11, 7}));

TEST(Y4mReader, StreamWithoutColourspaceIs420jpeg)
{
    const std::string path = ScratchDir() + "/plain.y4m";
    // There is no C field, only an X extension that mentions 420JPEG, and the FRAME line carries a
    // parameter of its own. Both must be accepted without disturbing the fields around them.
    std::string body = "YUV4MPEG2 W4 H2 F30000:1001 It A0:0 XYSCSS=420JPEG\nFRAME Ixyz\n";
    // A 4 x 2 picture has 8 luma bytes and two chroma planes of 2 x 1, 4 bytes together. The kEnd
    // below holds only if exactly these 12 bytes are consumed.
    body += std::string(8, 'a') + std::string(4, 'c');
    WriteText(path, body);
    Y4mReader r;
    std::string error;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.Chroma(), Y4mChroma::k420jpeg);
    EXPECT_EQ(r.RateNum(), 30000);
    EXPECT_EQ(r.RateDen(), 1001);
    LumaFrame f;
    ASSERT_EQ(r.Next(&f, &error), ReadStatus::kFrame) << error;
    EXPECT_EQ(f.pixels, std::vector<uint8_t>(8, 'a'));
    EXPECT_EQ(r.Next(&f, &error), ReadStatus::kEnd);
}

struct BadHeaderCase {
    const char* name;
    std::string header;
    const char* message;  // part of the message, after "<file>: line 1: "
};

void PrintTo(const BadHeaderCase& c, std::ostream* os) { *os << c.name; }

class Y4mBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(Y4mBadHeader, RefusedWithFileAndLine)
{
    const BadHeaderCase c = GetParam();
    const std::string path = ScratchDir() + "/bad.y4m";
    WriteText(path, c.header);
    Y4mReader r;
    std::string error;
    EXPECT_FALSE(r.Open(path, &error));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(error.rfind(path + ": line 1: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// HighBitDepth starts like the supported 420, so comparing only the beginning of the tag would let
// it through. NoNewline has valid fields and fails solely because its line never ends.
INSTANTIATE_TEST_SUITE_P(
    Headers, Y4mBadHeader,
    ::testing::Values(BadHeaderCase{"Empty", "", "empty stream"},
                      BadHeaderCase{"NotY4m", "P5\n2 2\n255\n", "not a YUV4MPEG2 stream"},
                      BadHeaderCase{"HighBitDepth", "YUV4MPEG2 W4 H4 C420p10\n", "unsupported y4m header"},
                      BadHeaderCase{"UnknownColourspace", "YUV4MPEG2 W4 H4 Cfoo\n", "colourspace"},
                      BadHeaderCase{"NoWidth", "YUV4MPEG2 H4\n", "width (W) and height (H) are required"},
                      BadHeaderCase{"ZeroHeight", "YUV4MPEG2 W4 H0\n", "picture size"},
                      BadHeaderCase{"HugeWidth", "YUV4MPEG2 W99999 H4\n", "picture size"},
                      BadHeaderCase{"BadRate", "YUV4MPEG2 W4 H4 F30:0\n", "frame rate"},
                      BadHeaderCase{"NoNewline", "YUV4MPEG2 W4 H4", "truncated stream header"}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) { return info.param.name; });

// The count in keep starts at the F of the FRAME line, so it covers the 6 header bytes before any
// pixel.
struct TruncationCase {
    const char* name;
    size_t keep;  // bytes of the second frame that remain
    const char* message;
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class Y4mTruncated : public ::testing::TestWithParam<TruncationCase> {};

// The first frame is whole; the second is cut. The first must still come out, then one error naming the stream and
// frame 1, never a crash or a frame of garbage.
TEST_P(Y4mTruncated, SecondFrameCut)
{
    const TruncationCase c = GetParam();
    const std::string path = ScratchDir() + "/cut.y4m";
    const std::string header = "YUV4MPEG2 W4 H2 C420\n";
    const std::string frame = "FRAME\n" + std::string(8, 'y') + std::string(4, 'c');
    WriteText(path, header + frame + frame.substr(0, c.keep));
    Y4mReader r;
    std::string error;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    LumaFrame f;
    ASSERT_EQ(r.Next(&f, &error), ReadStatus::kFrame) << error;
    // Frames are numbered from 0 in messages, so the second one is frame 1.
    ASSERT_EQ(r.Next(&f, &error), ReadStatus::kError);
    EXPECT_EQ(error.rfind(path + ": frame 1: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Keeping 3 bytes leaves "FRA". The other two cuts keep the 6 header bytes plus 5 or 10 of the 12
// picture bytes; with 10 the 8 luma bytes are whole, yet the missing chroma must still make the
// frame an error.
INSTANTIATE_TEST_SUITE_P(Cuts, Y4mTruncated,
                         ::testing::Values(TruncationCase{"InFrameHeader", 3, "truncated frame header"},
                                           TruncationCase{"InLuma", 6 + 5, "truncated frame: 5 of 12 bytes"},
                                           TruncationCase{"InChroma", 6 + 10, "truncated frame: 10 of 12 bytes"}),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

TEST(Y4mReader, GarbageBetweenFramesIsAnError)
{
    const std::string path = ScratchDir() + "/garbage.y4m";
    // A 2 x 2 mono frame is just the 4 bytes "abcd", so the next header is expected right at
    // "JUNK". That line is complete, so it counts as a wrong header and not as a truncated one.
    WriteText(path, "YUV4MPEG2 W2 H2 Cmono\nFRAME\nabcdJUNK\n");
    Y4mReader r;
    std::string error;
    ASSERT_TRUE(r.Open(path, &error));
    LumaFrame f;
    ASSERT_EQ(r.Next(&f, &error), ReadStatus::kFrame);
    ASSERT_EQ(r.Next(&f, &error), ReadStatus::kError);
    EXPECT_EQ(error, path + ": frame 1: expected a FRAME header");
}

TEST(Y4mReader, MissingFile)
{
    Y4mReader r;
    std::string error;
    EXPECT_FALSE(r.Open("/nonexistent/clip.y4m", &error));
    // Only the start is compared, which leaves room for a reason after "cannot open".
    EXPECT_EQ(error.rfind("/nonexistent/clip.y4m: cannot open", 0), 0u) << error;
}

}  // namespace
}  // namespace quorvel_tool

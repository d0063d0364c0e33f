/*
 * Checks how OpenFrameSource picks a reader for a path, which frame numbers and counts the source
 * then reports, and the exact message when it returns null. Small inputs are written to a scratch
 * directory or generated with ffmpeg. Tests that need ffmpeg or the real footage skip themselves
 * where these are absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/frame_source.h"
#include "support/test_data.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

// Restores PATH on scope exit.
class ScopedPath {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change.
    explicit ScopedPath(const char* value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", value, 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(FrameSource, OtherFormatsWithoutFfmpegSayWhatToInstall)
{
    const std::string path = ScratchDir() + "/clip.mp4";
    WriteText(path, "not really a video");
    // Hides ffmpeg even on a machine that has it, until the end of the test.
    ScopedPath path_("/nonexistent");
    std::string error;
    EXPECT_EQ(OpenFrameSource(path, &error), nullptr);
    EXPECT_EQ(error, path + ": not a .y4m stream or PGM sequence; other formats are read through the ffmpeg command, "
                            "which is not installed (apt-get install ffmpeg), or convert it yourself to .y4m");
}

TEST(FrameSource, FfmpegRefusalIsNamed)
{
    if (!CommandOnPath("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string path = ScratchDir() + "/clip.mp4";
    WriteText(path, "not really a video");
    std::string error;
    // The refusal has to come from opening, not from the first Next, so a caller learns of it
    // before asking for frames.
    EXPECT_EQ(OpenFrameSource(path, &error), nullptr);
    EXPECT_EQ(error, path + ": ffmpeg could not decode it (see its message above)");
}

// The phone clip's JPEGs: a numbered image stands for the sequence from it on, and each frame keeps its number.
TEST(FrameSource, NumberedJpegsThroughFfmpeg)
{
    const std::string data = quorvel_test::DataDir();
    if (data.empty() || !CommandOnPath("ffmpeg")) {
        GTEST_SKIP() << "needs the real footage and ffmpeg";
    }
    std::string error;
    auto source = OpenFrameSource(data + "/phone_gyro_video/frames_jpg/RE_frame-99.jpg", &error);
    ASSERT_NE(source, nullptr) << error;
    // The sequence runs from 99 to 201, which the progress line gives as its total.
    EXPECT_EQ(source->FrameCount(), 103);
    LumaFrame f;
    long number = 0;
    for (long expect : {99L, 100L, 101L}) {
        ASSERT_EQ(source->Next(&f, &number, &error), ReadStatus::kFrame) << error;
        EXPECT_EQ(number, expect);
        EXPECT_EQ(f.width, 800);
        EXPECT_EQ(f.height, 600);
    }
    // Frame 100's centre crop is the published luma crop, up to JPEG decoders' rounding.
    LumaFrame crop;
    int w = 0;
    int h = 0;
    std::vector<uint8_t> pgm;
    ASSERT_TRUE(quorvel_test::ReadPgm(data + "/phone_gyro_video/luma_768x576/frame-101.pgm", &w, &h, &pgm));
    // After the loop f still holds frame 101, the one compared here. The crop is centred: (800 -
    // 768) / 2 = 16 columns and (600 - 576) / 2 = 12 rows are skipped. Fewer than 4423 pixels, one
    // percent, may differ by more than 2 levels.
    long far = 0;
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 768; ++x) {
            far += std::abs(f.Row(y + 12)[x + 16] - pgm[static_cast<size_t>(y) * 768 + x]) > 2;
        }
    }
    EXPECT_LT(far, 768 * 576 / 100);
}

// A container's own frame count, for the progress line's total; a y4m file's from its size.
TEST(FrameSource, FrameCountsKnownBeforeReading)
{
    if (!CommandOnPath("ffmpeg") || !CommandOnPath("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh tools installs it)";
    }
    const std::string dir = quorvel_tool_test::ScratchDir();
    // Shared start of both commands: four generated frames, so each file must report 4. The output
    // path is quoted for the shell.
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=128x96:rate=10 -frames:v 4 ";
    ASSERT_EQ(std::system((make + "-c:v mpeg4 '" + dir + "/clip.avi'").c_str()), 0);
    ASSERT_EQ(std::system((make + "-pix_fmt yuv420p '" + dir + "/clip.y4m'").c_str()), 0);
    std::string error;
    for (const char* name : {"/clip.avi", "/clip.y4m"}) {
        auto source = OpenFrameSource(dir + name, &error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(source->FrameCount(), 4) << name;
    }
}

TEST(FrameSource, PicksTheReaderByName)
{
    const std::string dir = ScratchDir();
    // Cmono carries luma alone, so the four bytes abcd are one whole 2x2 frame.
    WriteText(dir + "/a.y4m", "YUV4MPEG2 W2 H2 Cmono\nFRAME\nabcd");
    std::string error;
    auto y4m = OpenFrameSource(dir + "/a.y4m", &error);
    ASSERT_NE(y4m, nullptr) << error;
    EXPECT_EQ(y4m->Describe(), "y4m 2x2 Cmono");
    // A single image is a sequence of one, and its number comes from the file name, not from
    // counting.
    WriteText(dir + "/f-7.pgm", "P5\n1 1\n255\nA");
    auto pgm = OpenFrameSource(dir + "/f-7.pgm", &error);
    ASSERT_NE(pgm, nullptr) << error;
    LumaFrame f;
    long number = 0;
    ASSERT_EQ(pgm->Next(&f, &number, &error), ReadStatus::kFrame);
    EXPECT_EQ(number, 7);
    // A missing file gets its own message, whether or not ffmpeg is installed.
    EXPECT_EQ(OpenFrameSource(dir + "/missing.avi", &error), nullptr);
    EXPECT_EQ(error, dir + "/missing.avi: no such file");
}

}  // namespace
}  // namespace quorvel_tool

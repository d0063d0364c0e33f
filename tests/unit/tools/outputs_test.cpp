/*
 * Checks what the tool gives its user: the overlay drawn on a frame, the summary plot, the
 * filtered log lines, and the program's exit codes and messages. The overlay and plot tests feed
 * records that start from WithState to the drawing code and look at single pixels or at the
 * picture as a whole. RunTool starts the built binary through the shell, and ToolRunsHere tries it
 * first so that the program test skips where the binary cannot start.
 */
#include <gtest/gtest.h>

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include "log_filter.h"
#include "overlay.h"
#include "summary_plot.h"
#include "tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

FrameResult WithState()
{
    FrameResult r;
    r.stateCalled = true;
    r.number = 7;
    r.state.motionState = 1;
    r.state.top_left_x = 100;
    r.state.top_left_y = 50;
    r.state.bottom_right_x = 200;
    r.state.bottom_right_y = 150;
    r.state.gridWidth = 16;
    r.state.gridHeight = 12;
    // 5 * 16 + 10 = 90, so byte 11, bit 2: the mask counts cells row by row, low bit first.
    r.state.blockMask[(5 * 16 + 10) / 8] |= 1 << ((5 * 16 + 10) % 8);  // row 5, column 10
    return r;
}

TEST(Overlay, RoiBoxMaskCellsAndArrowsLandWhereTheRecordsSay)
{
    LumaFrame work;
    work.Resize(768, 576);
    work.pixels.assign(work.pixels.size(), 100);
    FrameResult r = WithState();
    PipelineConfig config = DefaultPipelineConfig();
    r.arrows.assign(2 * config.arrowCols * config.arrowRows, 0.0f);
    // Arrows are stored as x, y pairs, hence the factor 2; the y part of this cell stays 0.
    r.arrows[2 * (6 * config.arrowCols + 2)] = 2.0f;  // cell (6, 2) moves 2 flow pixels right
    ColourFrame out;
    Overlay(4.0f).Draw(work, r, FrameTruth(), config, &out);
    ASSERT_EQ(out.width, 768);
    // Chroma has half the width and half the height, so V divides both coordinates by 2.
    ASSERT_EQ(out.u.size(), 384u * 288u);
    auto Y = [&](int x, int y) { return out.y[static_cast<size_t>(y) * 768 + x]; };
    auto V = [&](int x, int y) { return out.v[static_cast<size_t>(y / 2) * 384 + x / 2]; };
    // Red box edges (2 pixels thick), untouched inside.
    EXPECT_EQ(Y(150, 50), 76);
    EXPECT_EQ(Y(150, 51), 76);
    EXPECT_EQ(Y(100, 100), 76);
    // The right edge is exclusive: 200 in the record, 199 on the picture.
    EXPECT_EQ(Y(199, 100), 76);
    EXPECT_EQ(V(150, 50), 255);
    EXPECT_EQ(Y(150, 100), 100);
    // Mask cell (5, 10) of 16 x 12 over 768 x 576: x 480..527, y 240..287, tinted green, outlined.
    EXPECT_EQ(Y(480, 260), 150);
    // A cell is 768 / 16 = 48 by 576 / 12 = 48 pixels, so column 10 starts at 480 and row 5 at
    // 240.
    EXPECT_EQ(Y(500, 240), 150);
    // Chroma is the average of the neutral 128 and the tint's 21, which is 74 in integers.
    EXPECT_EQ(V(500, 260), (128 + 21) / 2);
    EXPECT_EQ(V(400, 260), 128);
    // The arrow of cell (6, 2) starts at its centre (120, 312) and runs 2 * 4 * 4 = 32 pixels to the right.
    EXPECT_EQ(Y(120, 312), 226);
    EXPECT_EQ(Y(140, 312), 226);
    EXPECT_EQ(Y(152, 312), 226);
    // The tip is at 120 + 32 = 152, so 160 lies beyond it.
    EXPECT_NE(Y(160, 312), 226);
}

TEST(Overlay, NothingDrawnOutsideThePicture)
{
    LumaFrame work;
    work.Resize(64, 48);
    // The box's top at 50 is already below the 48 rows of this picture.
    FrameResult r = WithState();
    r.state.top_left_x = -1000;
    r.state.bottom_right_x = 100000;
    r.state.gridWidth = 17;  // impossible grid: no cells
    ColourFrame out;
    PipelineConfig config = DefaultPipelineConfig();
    config.workWidth = 64;
    config.workHeight = 48;
    // 1e30 is far outside the range of int, and converting such a float is undefined in C++, so
    // the end point has to be limited before that.
    r.arrows.assign(2 * config.arrowCols * config.arrowRows, 1e30f);
    Overlay().Draw(work, r, FrameTruth(), config, &out);
    EXPECT_EQ(out.y.size(), 64u * 48u);
}

TEST(SummaryPlot, WritesAPngOfThePlottedSize)
{
    SummaryPlot plot;
    for (int k = 0; k < 300; ++k) {
        FrameResult r = WithState();
        r.state.motionState = (k / 50) % 2;
        r.state.speedLevel = k % 4;
        r.state.motionRatio = static_cast<uint32_t>(k % 17);
        r.cameraOk = true;
        r.camera.imageShift = static_cast<float>(k % 7);
        r.meanFlow = 0.1 * (k % 5);
        r.meanFlowRaw = 0.3 * (k % 5);
        FrameTruth t;
        t.known = true;
        t.objectMoving = k > 100 && k < 200;
        plot.Add(r, t);
    }
    std::vector<uint8_t> rgb;
    int w = 0;
    int h = 0;
    plot.Render(&rgb, &w, &h);
    // 300 frames give 990 columns; the height of 580 does not depend on the frame count.
    EXPECT_EQ(w, 300 * 3 + 90);
    EXPECT_EQ(h, 5 * 110 + 30);
#if QUORVEL_TOOL_HAVE_PNG
    const std::string path = ScratchDir() + "/summary.png";
    std::string error;
    ASSERT_TRUE(plot.WritePng(path, &error)) << error;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(w));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(h));
    image.format = PNG_FORMAT_RGB;
    // The size macro reads width, height and format from the struct, so the format must be set
    // first.
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgb);
#else
    GTEST_SKIP() << "built without libpng: the plot renders, summary.png is not written";
#endif
}

TEST(SummaryPlot, UnwritableFolder)
{
    SummaryPlot plot;
    std::string error;
    EXPECT_FALSE(plot.WritePng("/nonexistent/dir/summary.png", &error));
    const char* expect = SummaryPlot::PngSupported() ? "/nonexistent/dir/summary.png: cannot write PNG"
                                                     : "/nonexistent/dir/summary.png: not written: this build";
    EXPECT_EQ(error.rfind(expect, 0), 0u) << error;
}

TEST(LogFilter, EachDistinctLineAFewTimes)
{
    LogFilter f(2);
    int shown = 0;
    for (int i = 0; i < 5; ++i) {
        shown += f.Admit("E MotionDetect: dividsion error!");
    }
    shown += f.Admit("I MotionDetect: Skip the first frame, prev_t=0, cur_t=1000");
    // Admit lets the first 2 of the 5 equal lines through, plus the one different line: 2 + 1.
    EXPECT_EQ(shown, 3);
    // Counting goes on after a line is no longer shown.
    EXPECT_EQ(f.Counts().at("E MotionDetect: dividsion error!"), 5);
}

// The program as a user runs it: exit codes and the one message on standard error.
int RunTool(const std::string& args, std::string* err)
{
    const std::string errPath = ScratchDir() + "_stderr.txt";
    // The arguments go to the shell as they are, so a caller must quote what the shell would split
    // or expand.
    const std::string cmd = std::string(QUORVEL_BINARY_DIR) + "/tools/quorvel " + args + " >/dev/null 2>" + errPath;
    const int status = std::system(cmd.c_str());
    *err = ReadText(errPath);
    // The status from system is packed and needs the macros; -1 covers an end by a signal rather
    // than by exit.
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
    // 40 columns exceed the limit of 32; a bad option gives 2, while the input that cannot be
    // opened below gives 1.
    EXPECT_EQ(RunTool("demo --grid=40x24", &err), 2);
    EXPECT_EQ(err, "quorvel: --grid=40x24: 1x1 up to 32x24 blocks\n");
    EXPECT_EQ(RunTool("run --input /nonexistent/a.y4m --out " + ScratchDir(), &err), 1);
    EXPECT_EQ(err, "quorvel: /nonexistent/a.y4m: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace quorvel_tool

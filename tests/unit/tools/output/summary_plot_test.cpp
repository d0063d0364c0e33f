/*
 * Checks the summary plot, which collects one FrameResult and FrameTruth per Add and draws them on
 * Render as an RGB picture. The width follows from the number of frames, so rendering comes after
 * the last Add. One test reads the PNG back with libpng and compares pixels; another renders the
 * same data under two numberings to see which parts depend on the frame number. Where the build
 * lacks the drawing or PNG support, tests skip or expect a different message.
 */
#include <gtest/gtest.h>

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/summary_plot.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

TEST(SummaryPlot, WritesAPngOfThePlottedSize)
{
    SummaryPlot plot;
    for (int k = 0; k < 300; ++k) {
        FrameResult r;
        r.stateCalled = true;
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
    // 3 pixels per frame plus 90 fixed: 990 wide. Five panels of 110 rows plus 30 below: 580 high.
    EXPECT_EQ(w, 300 * 3 + 90);
    EXPECT_EQ(h, 5 * 110 + 30);
#if QUORVEL_TOOL_HAVE_PNG
    const std::string path = ScratchDir() + "/summary.png";
    std::string error;
    ASSERT_TRUE(plot.WritePng(path, &error)) << error;
    png_image image;
    // libpng's simplified API wants the struct zeroed and the version set before the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(w));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(h));
    // Set before PNG_IMAGE_SIZE, which computes the buffer size from the chosen format.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the layout Render uses, so the buffers compare
    // directly.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgb);
#else
    GTEST_SKIP() << "built without libpng: the plot renders, summary.png is not written";
#endif
}

TEST(SummaryPlot, FrameAxisIsLabelledInTheClipsOwnNumbering)
{
    if (!SummaryPlot::PngSupported()) {
        GTEST_SKIP() << "built without cairo: nothing is drawn";
    }
    // The same run numbered from 0 and from 1000: the motion-state panel (a fixed scale, no maximum to label) is
    // the same; the frame labels under the last panel and the maxima's labels ("max 8 (frame 1008)") differ.
    SummaryPlot a, b;
    for (int k = 0; k < 200; ++k) {
        FrameResult r;
        r.stateCalled = true;
        r.state.motionState = k > 50;
        r.cameraOk = true;
        r.camera.imageShift = static_cast<float>(k % 9);
        r.meanFlow = 0.01 * k;
        r.number = k;
        a.Add(r, FrameTruth());
        r.number = 1000 + k;
        b.Add(r, FrameTruth());
    }
    std::vector<uint8_t> pa, pb;
    int w = 0, h = 0;
    a.Render(&pa, &w, &h);
    b.Render(&pb, &w, &h);
    ASSERT_EQ(pa.size(), pb.size());
    const size_t row = static_cast<size_t>(w) * 3;
    EXPECT_TRUE(std::equal(pa.begin(), pa.begin() + 110 * row, pb.begin()));
    const size_t axis = row * static_cast<size_t>(h - 30);
    EXPECT_FALSE(std::equal(pa.begin() + axis, pa.end(), pb.begin() + axis));
    // Rows 220 to 329 are the third panel; the label of its maximum names a frame, so it differs.
    EXPECT_FALSE(std::equal(pa.begin() + 220 * row, pa.begin() + 330 * row, pb.begin() + 220 * row));
    // Text is drawn with a real font: anti-aliased, so the title row holds shades between ink and paper.
    size_t shades = 0;
    // Looks at the first colour byte of each pixel in the top 20 rows.
    for (size_t i = 0; i < 20 * row; i += 3) {
        shades += pa[i] > 60 && pa[i] < 220;
    }
    EXPECT_GT(shades, 20u);
}

TEST(SummaryPlot, UnwritableFolder)
{
    SummaryPlot plot;
    std::string error;
    EXPECT_FALSE(plot.WritePng("/nonexistent/dir/summary.png", &error));
    const char* expect = SummaryPlot::PngSupported() ? "/nonexistent/dir/summary.png: cannot write PNG"
                                                     : "/nonexistent/dir/summary.png: not written: this build";
    // rfind from position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(error.rfind(expect, 0), 0u) << error;
}

}  // namespace
}  // namespace quorvel_tool

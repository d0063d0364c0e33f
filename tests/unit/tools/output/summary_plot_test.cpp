#include <gtest/gtest.h>

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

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

}  // namespace
}  // namespace quorvel_tool

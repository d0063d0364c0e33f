#include <gtest/gtest.h>

#include <string>

#include "run/work_size.h"

namespace quorvel_tool {
namespace {

struct SizeCase {
    const char* name;
    int frameW, frameH;
    int width, height, halvings, cols, rows;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class WorkSizeCases : public ::testing::TestWithParam<SizeCase> {};

// The largest size the library takes with the frames' shape; of equal sizes the one that keeps more of the picture
// (more halvings); the grid's blocks square on the quarter-size flow field.
TEST_P(WorkSizeCases, LargestWithTheShapeKept)
{
    const SizeCase& c = GetParam();
    WorkSizeChoice w;
    std::string error;
    ASSERT_TRUE(ChooseWorkSize(c.frameW, c.frameH, &w, &error)) << error;
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
    EXPECT_EQ(w.halvings, c.halvings);
    EXPECT_EQ(w.gridCols, c.cols);
    EXPECT_EQ(w.gridRows, c.rows);
    // The pipeline's own downsample fit reaches the same number of halvings, and the blocks are square.
    EXPECT_EQ(HalvingsToFit(c.frameW, c.frameH, w.width, w.height), w.halvings);
    EXPECT_EQ(w.width / 4 / w.gridCols, w.height / 4 / w.gridRows);
    EXPECT_EQ(w.width % 16, 0);
    EXPECT_EQ(w.height % 8, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WorkSizeCases,
    ::testing::Values(SizeCase{"Fwvga854x480", 854, 480, 768, 432, 0, 32, 18},
                      SizeCase{"Full1920x1080", 1920, 1080, 768, 432, 1, 32, 18},
                      SizeCase{"Vga640x480", 640, 480, 640, 480, 0, 32, 24},
                      SizeCase{"Pal768x576", 768, 576, 768, 576, 0, 32, 24},
                      SizeCase{"Uhd3840x2160", 3840, 2160, 768, 432, 2, 32, 18},
                      SizeCase{"Phone800x600", 800, 600, 768, 576, 0, 32, 24},
                      // Taller than the library's 768 rows: halved once, which gives the same size as a crop and
                      // keeps more of the picture; 8-pixel blocks, as the 24 rows allow.
                      SizeCase{"Portrait1080x1920", 1080, 1920, 432, 768, 1, 13, 24},
                      // 80 x 60 flow pixels: blocks of 3, the smallest that fit 32 x 24.
                      SizeCase{"Small320x240", 320, 240, 320, 240, 0, 26, 20}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(WorkSize, TooSmallAndTheDescription)
{
    WorkSizeChoice w;
    std::string error;
    EXPECT_FALSE(ChooseWorkSize(48, 600, &w, &error));
    EXPECT_EQ(error, "the frames are 48x600, smaller than the smallest working size (64x64)");
    ASSERT_TRUE(ChooseWorkSize(1920, 1080, &w, &error)) << error;
    EXPECT_EQ(DescribeChoice(1920, 1080, w),
              "the 1920x1080 frames halved once by the library's downsampler to 960x540, then centre-cropped; grid "
              "32x18 of square blocks of 6 flow pixels");
    // 1440 x 1080: the largest size is a crop of about half the width; the halved frame's size is offered.
    ASSERT_TRUE(ChooseWorkSize(1440, 1080, &w, &error)) << error;
    EXPECT_EQ(w.width, 768);
    EXPECT_EQ(w.halvings, 0);
    EXPECT_EQ(w.widerWidth, 720);
    EXPECT_EQ(w.widerHeight, 536);
    EXPECT_EQ(DescribeChoice(1440, 1080, w),
              "a centre crop of the 1440x1080 frames; grid 32x24 of square blocks of 6 flow pixels; "
              "--work-size=720x536 --fit=downsample keeps more of the picture");
    ASSERT_TRUE(ChooseWorkSize(640, 480, &w, &error)) << error;
    EXPECT_EQ(w.widerWidth, 0);
    EXPECT_EQ(DescribeChoice(640, 480, w),
              "the 640x480 frames as they are; grid 32x24 of square blocks of 5 flow pixels");
}

}  // namespace
}  // namespace quorvel_tool

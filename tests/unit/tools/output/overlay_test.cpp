#include <gtest/gtest.h>

#include <string>

#include "output/overlay.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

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
    r.arrows[2 * (6 * config.arrowCols + 2)] = 2.0f;  // cell (6, 2) moves 2 flow pixels right
    ColourFrame out;
    Overlay(4.0f).Draw(work, r, FrameTruth(), config, &out);
    ASSERT_EQ(out.width, 768);
    ASSERT_EQ(out.u.size(), 384u * 288u);
    auto Y = [&](int x, int y) { return out.y[static_cast<size_t>(y) * 768 + x]; };
    auto V = [&](int x, int y) { return out.v[static_cast<size_t>(y / 2) * 384 + x / 2]; };
    // Red box edges (2 pixels thick), untouched inside.
    EXPECT_EQ(Y(150, 50), 76);
    EXPECT_EQ(Y(150, 51), 76);
    EXPECT_EQ(Y(100, 100), 76);
    EXPECT_EQ(Y(199, 100), 76);
    EXPECT_EQ(V(150, 50), 255);
    EXPECT_EQ(Y(150, 100), 100);
    // Mask cell (5, 10) of 16 x 12 over 768 x 576: x 480..527, y 240..287, tinted green, outlined.
    EXPECT_EQ(Y(480, 260), 150);
    EXPECT_EQ(Y(500, 240), 150);
    EXPECT_EQ(V(500, 260), (128 + 21) / 2);
    EXPECT_EQ(V(400, 260), 128);
    // The arrow of cell (6, 2) starts at its centre (120, 312) and runs 2 * 4 * 4 = 32 pixels to the right.
    EXPECT_EQ(Y(120, 312), 226);
    EXPECT_EQ(Y(140, 312), 226);
    EXPECT_EQ(Y(152, 312), 226);
    EXPECT_NE(Y(160, 312), 226);
}

// Every region's box in the colour of its id with the id at its corner, the block motion map washed faintly
// beneath, and the published ROI still drawn on top.
TEST(Overlay, RegionBoxesByIdAndTheMotionMapUnderneath)
{
    LumaFrame work;
    work.Resize(768, 576);
    work.pixels.assign(work.pixels.size(), 100);
    FrameResult r = WithState();  // ROI 100..200 x 50..150
    r.regionsCalled = true;
    MdMotionRegionsOut& m = r.regions;
    m.blockCols = 32;
    m.blockRows = 24;
    m.blockWidth = 24;
    m.blockHeight = 24;
    m.motionMap[(20 * 32 + 30) / 8] |= 1 << ((20 * 32 + 30) % 8);  // block (20, 30): x 720..743, y 480..503
    m.regionCount = 2;
    m.regionsWritten = 2;
    m.regions[0].id = 1;
    m.regions[0].left = 240;
    m.regions[0].top = 96;
    m.regions[0].right = 336;
    m.regions[0].bottom = 192;
    m.regions[1].id = 10;  // the palette's second colour again (ids 2 and 10)
    m.regions[1].left = 600;
    m.regions[1].top = 300;
    m.regions[1].right = 696;
    m.regions[1].bottom = 420;
    ColourFrame out;
    const PipelineConfig config = DefaultPipelineConfig();
    Overlay().Draw(work, r, FrameTruth(), config, &out);
    auto Y = [&](int x, int y) { return out.y[static_cast<size_t>(y) * 768 + x]; };
    auto U = [&](int x, int y) { return out.u[static_cast<size_t>(y / 2) * 384 + x / 2]; };
    auto V = [&](int x, int y) { return out.v[static_cast<size_t>(y / 2) * 384 + x / 2]; };
    // Region 1: magenta, one pixel wide, the far edges on the last pixel inside the box.
    EXPECT_EQ(Y(300, 96), 105);
    EXPECT_EQ(Y(335, 150), 105);
    EXPECT_EQ(Y(300, 191), 105);
    EXPECT_EQ(V(300, 96), 234);
    EXPECT_EQ(Y(300, 150), 100);
    // Region 10: blue.
    EXPECT_EQ(Y(650, 300), 41);
    EXPECT_EQ(Y(600, 350), 41);
    // The id "1" is written inside the top-left corner.
    int idPixels = 0;
    for (int y = 99; y < 99 + 7; ++y) {
        for (int x = 243; x < 243 + 5; ++x) {
            idPixels += Y(x, y) == 105 ? 1 : 0;
        }
    }
    EXPECT_GT(idPixels, 3);
    // The moving block: chroma halfway to the wash, luma untouched; its neighbour untouched.
    EXPECT_EQ(Y(730, 490), 100);
    EXPECT_EQ(U(730, 490), (128 + 160) / 2);
    EXPECT_EQ(V(730, 490), (128 + 120) / 2);
    EXPECT_EQ(U(760, 490), 128);
    // The ROI is drawn as before.
    EXPECT_EQ(Y(150, 50), 76);
}

TEST(Overlay, NothingDrawnOutsideThePicture)
{
    LumaFrame work;
    work.Resize(64, 48);
    FrameResult r = WithState();
    r.state.top_left_x = -1000;
    r.state.bottom_right_x = 100000;
    r.state.gridWidth = 17;  // impossible grid: no cells
    ColourFrame out;
    PipelineConfig config = DefaultPipelineConfig();
    config.workWidth = 64;
    config.workHeight = 48;
    r.arrows.assign(2 * config.arrowCols * config.arrowRows, 1e30f);
    Overlay().Draw(work, r, FrameTruth(), config, &out);
    EXPECT_EQ(out.y.size(), 64u * 48u);
}

}  // namespace
}  // namespace quorvel_tool

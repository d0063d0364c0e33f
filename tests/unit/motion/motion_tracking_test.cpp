// The user-interface ROI: output grid, the 3 x 3-block box around the motion centroid, its block mask and its
// persistence, first step by step and then through the per-frame pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "motion_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::LogCapture;
using ZQ_ALGO::MotionCalculator;

struct Box {
    int left, top, right, bottom;
    bool operator==(const Box& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

Box RoiOf(const MdParamOut& out) { return {out.top_left_x, out.top_left_y, out.bottom_right_x, out.bottom_right_y}; }

// The (column, row) cells set in blockMask on a grid of the given width.
std::set<std::pair<int, int>> MaskCells(const MdParamOut& out, int gridWidth)
{
    std::set<std::pair<int, int>> cells;
    for (int bit = 0; bit < 8 * static_cast<int>(sizeof(out.blockMask)); ++bit) {
        if ((out.blockMask[bit / 8] >> (bit % 8)) & 1) {
            cells.insert({bit % gridWidth, bit / gridWidth});
        }
    }
    return cells;
}

std::set<std::pair<int, int>> Cells(int c0, int c1, int r0, int r1)
{
    std::set<std::pair<int, int>> cells;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            cells.insert({c, r});
        }
    }
    return cells;
}

bool MaskIsClear(const MdParamOut& out)
{
    for (unsigned char b : out.blockMask) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

// A calculator in a state that shows a UI ROI: motion confirmed at speed level 2, camera state 1, effective ROI, no
// motion ratio, normal mode; 32 x 24 blocks of 60 pixels over 1920 x 1440.
class TrackingStep : public quorvel_test::CalculatorStepTest {
protected:
    void SetUp() override
    {
        CalculatorStepTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Peer(*calc).BlockCols() = quorvel_test::kGridCols;
        Peer(*calc).BlockRows() = quorvel_test::kGridRows;
        Peer(*calc).UiRoiConfirmFrames() = 0;
        Peer(*calc).MinRegionBlocks() = 3;
        Peer(*calc).RoiEffective() = true;
        Info().previewState = 1;
        Info().speedLevel = 2;
        Info().cameraState = 1;
        Info().motionRatio = 0.0f;
    }
    MdMotionInfo& Info() { return *Peer(*calc).MotionInfo(); }

    // A 3 x 3 cluster of motion blocks centred on (col, row), and a block box that holds it (its far ends excluded,
    // as the mass centre takes them).
    void PlaceCluster(int col, int row)
    {
        std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
        for (int r = row - 1; r <= row + 1; ++r) {
            for (int c = col - 1; c <= col + 1; ++c) {
                if (r >= 0 && c >= 0 && r < Peer(*calc).BlockRows() && c < Peer(*calc).BlockCols()) {
                    Peer(*calc).MotionMap()[r * Peer(*calc).BlockCols() + c] = 1;
                }
            }
        }
        Info().roiLeft = col - 1;
        Info().roiRight = col + 2;
        Info().roiTop = row - 1;
        Info().roiBottom = row + 2;
    }
    // What the pipeline does after the steps: the ROI as it now stands becomes the previous one.
    void EndFrame()
    {
        int32_t* prev = Peer(*calc).RegionInfo()->prevRoi;
        prev[0] = out.top_left_x;
        prev[1] = out.bottom_right_x;
        prev[2] = out.top_left_y;
        prev[3] = out.bottom_right_y;
    }
    void Frame()
    {
        calc->CalcTrackingAndUIROI();
        EndFrame();
    }
};

TEST_F(TrackingStep, OutputGridHalvesEachDimensionAboveItsLimit)
{
    struct Case {
        int cols, rows, gridWidth, gridHeight;
    };
    const Case cases[] = {
        {32, 24, 16, 12}, {16, 12, 16, 12}, {17, 13, 8, 6}, {17, 12, 8, 12}, {16, 13, 16, 6}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        Peer(*calc).BlockCols() = c.cols;
        Peer(*calc).BlockRows() = c.rows;
        Info().previewState = 0;
        calc->CalcTrackingAndUIROI();
        EXPECT_EQ(out.gridWidth, c.gridWidth);
        EXPECT_EQ(out.gridHeight, c.gridHeight);
    }
}

TEST_F(TrackingStep, BoxOfThreeBlocksAroundTheMassCentreAndItsMaskCells)
{
    PlaceCluster(10, 7);
    calc->CalcTrackingAndUIROI();
    EXPECT_EQ(Info().massCenterX, 10);
    EXPECT_EQ(Info().massCenterY, 7);
    EXPECT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
    EXPECT_EQ(out.uiRoiValid, 1);
    EXPECT_EQ(MaskCells(out, 16), Cells(4, 6, 3, 5));
}

TEST_F(TrackingStep, MaskCentreFollowsTheHalvingOfEachGridDimension)
{
    struct Case {
        int cols, rows, centreCol, centreRow;
        int gridWidth;
        std::set<std::pair<int, int>> cells;
    };
    const Case cases[] = {
        {32, 12, 10, 7, 16, Cells(4, 6, 6, 8)},   // columns halved, rows not
        {16, 24, 10, 7, 16, Cells(9, 11, 3, 5)},  // rows halved, columns not
        {16, 12, 10, 7, 16, Cells(9, 11, 6, 8)},  // neither
        // A cluster cut off by the far corner has its mass centre at (30, 22); the cells are clipped to the grid.
        {32, 24, 31, 23, 16, Cells(14, 15, 10, 11)},
        {32, 24, 1, 1, 16, Cells(0, 2, 0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " centre " << c.centreCol << ", "
                                        << c.centreRow);
        Peer(*calc).BlockCols() = c.cols;
        Peer(*calc).BlockRows() = c.rows;
        Peer(*calc).MinRegionBlocks() = 0;  // keep boxes clipped at the grid edge
        PlaceCluster(c.centreCol, c.centreRow);
        calc->CalcTrackingAndUIROI();
        EXPECT_EQ(MaskCells(out, c.gridWidth), c.cells);
    }
}

TEST_F(TrackingStep, BoxNarrowerThanTheLeastRegionIsClearedButStaysValid)
{
    struct Case {
        const char* name;
        int centreCol, centreRow, minRegionBlocks;
        bool shown;
    };
    const Case cases[] = {
        {"centre in column 1: two blocks wide", 1, 7, 3, false},
        {"centre in row 1: two blocks high", 10, 1, 3, false},
        {"four blocks asked for", 10, 7, 4, false},
        {"centre in column 2", 2, 7, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer(*calc).MinRegionBlocks() = c.minRegionBlocks;
        PlaceCluster(c.centreCol, c.centreRow);
        calc->CalcTrackingAndUIROI();
        EXPECT_EQ(out.uiRoiValid, 1);
        if (c.shown) {
            EXPECT_EQ(out.bottom_right_x - out.top_left_x, 180);
            EXPECT_FALSE(MaskIsClear(out));
        } else {
            EXPECT_EQ(RoiOf(out), (Box{0, 0, 0, 0}));
            EXPECT_TRUE(MaskIsClear(out));
        }
    }
}

TEST_F(TrackingStep, UiRoiOnlyWhenEveryConditionHolds)
{
    struct Case {
        const char* name;
        int previewState;
        bool effective;
        float motionRatio;
        bool blurMode;
        int speedLevel;
        int cameraState;
        bool shown;
    };
    const Case cases[] = {
        {"all hold", 1, true, 0.0f, false, 2, 1, true},
        {"camera state 2", 1, true, 0.0f, false, 3, 2, true},
        {"ratio at the 0.7 limit", 1, true, 0.7f, false, 2, 1, true},
        {"ratio of one percent", 1, true, 1.0f, false, 2, 1, false},
        {"no confirmed motion", 0, true, 0.0f, false, 2, 1, false},
        {"ROI not effective", 1, false, 0.0f, false, 2, 1, false},
        {"speed level 1", 1, true, 0.0f, false, 1, 1, false},
        {"camera state 0", 1, true, 0.0f, false, 2, 0, false},
        {"camera state 3", 1, true, 0.0f, false, 2, 3, false},
        {"blur mode", 1, true, 0.0f, true, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceCluster(10, 7);
        Info().previewState = c.previewState;
        Peer(*calc).RoiEffective() = c.effective;
        Info().motionRatio = c.motionRatio;
        Peer(*calc).BlurMode() = c.blurMode;
        Info().speedLevel = c.speedLevel;
        Info().cameraState = c.cameraState;
        // The region box that the ROI step left in the output.
        out.top_left_x = 11;
        out.top_left_y = 12;
        out.bottom_right_x = 13;
        out.bottom_right_y = 14;
        std::memset(out.blockMask, 0xA5, sizeof(out.blockMask));
        out.uiRoiValid = 7;
        calc->CalcTrackingAndUIROI();
        if (c.shown) {
            EXPECT_EQ(out.uiRoiValid, 1);
            EXPECT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
        } else {
            EXPECT_EQ(out.uiRoiValid, 0);
            EXPECT_TRUE(MaskIsClear(out));
            // Blur mode keeps the region box; normal mode clears it.
            EXPECT_EQ(RoiOf(out), c.blurMode ? (Box{11, 12, 13, 14}) : (Box{0, 0, 0, 0}));
        }
    }
}

TEST_F(TrackingStep, RoiIsShownOnlyAfterPersistingForTheConfirmFrames)
{
    Peer(*calc).UiRoiConfirmFrames() = 10;
    // Nine frames held back, each counted; the tenth is shown; overlapping boxes keep it.
    for (int frame = 1; frame <= 9; ++frame) {
        PlaceCluster(10 + frame % 2, 7);
        Frame();
        ASSERT_EQ(Peer(*calc).UiRoiCount(), frame);
        ASSERT_EQ(RoiOf(out), (Box{0, 0, 0, 0})) << frame;
        ASSERT_TRUE(MaskIsClear(out)) << frame;
        ASSERT_EQ(out.uiRoiValid, 1) << frame;
    }
    for (int frame = 10; frame <= 14; ++frame) {
        PlaceCluster(10 + frame % 2, 7);
        Frame();
        EXPECT_EQ(Peer(*calc).UiRoiCount(), 10);
        EXPECT_EQ(out.bottom_right_x - out.top_left_x, 180) << frame;
        EXPECT_FALSE(MaskIsClear(out)) << frame;
    }
    // A box that does not overlap the last one clears it and starts the count again.
    PlaceCluster(20, 7);
    Frame();
    EXPECT_EQ(Peer(*calc).UiRoiCount(), 0);
    EXPECT_EQ(RoiOf(out), (Box{0, 0, 0, 0}));
    EXPECT_TRUE(MaskIsClear(out));
    for (int frame = 1; frame <= 9; ++frame) {
        Frame();
        ASSERT_EQ(RoiOf(out), (Box{0, 0, 0, 0})) << frame;
    }
    Frame();
    EXPECT_EQ(RoiOf(out), (Box{1140, 360, 1320, 540}));
}

TEST_F(TrackingStep, FrameWithoutUiRoiDoesNotLowerTheCount)
{
    Peer(*calc).UiRoiConfirmFrames() = 3;
    PlaceCluster(10, 7);
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    ASSERT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
    Info().speedLevel = 1;
    Frame();
    EXPECT_EQ(Peer(*calc).UiRoiCount(), 3);
    EXPECT_EQ(RoiOf(out), (Box{0, 0, 0, 0}));
    // The previous ROI is now empty: the count rises and the box is shown at once, even far from the last one.
    Info().speedLevel = 2;
    PlaceCluster(25, 15);
    Frame();
    EXPECT_EQ(Peer(*calc).UiRoiCount(), 3);
    EXPECT_EQ(RoiOf(out), (Box{1440, 840, 1620, 1020}));
}

TEST_F(TrackingStep, ConfirmFramesZeroShowsTheFirstBox)
{
    PlaceCluster(10, 7);
    Frame();
    EXPECT_EQ(Peer(*calc).UiRoiCount(), 0);
    EXPECT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
}

TEST_F(TrackingStep, MassCentreOverTheBlockBoxWithItsFarEndsExcluded)
{
    struct Case {
        const char* name;
        int left, right, top, bottom;
        int x, y;
    };
    // Motion blocks at columns 9..12 of rows 6..9.
    const Case cases[] = {
        {"far column and row left out", 9, 12, 6, 9, 10, 7},
        {"whole cluster", 9, 13, 6, 10, 10, 7},
        {"one column", 12, 13, 6, 10, 12, 7},
        {"empty row range", 9, 12, 8, 8, 0, 0},
        {"no motion block", 20, 25, 6, 10, 0, 0},
        {"beyond the grid", -40, 4000, -40, 4000, 10, 7},
    };
    std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
    for (int r = 6; r <= 9; ++r) {
        for (int c = 9; c <= 12; ++c) {
            Peer(*calc).MotionMap()[r * 32 + c] = 1;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info().roiLeft = c.left;
        Info().roiRight = c.right;
        Info().roiTop = c.top;
        Info().roiBottom = c.bottom;
        Info().massCenterX = 99;
        Info().massCenterY = 99;
        Peer(*calc).Postprocessor().CalcMassCenter(Peer(*calc).MotionMap(), 32);
        EXPECT_EQ(Info().massCenterX, c.x);
        EXPECT_EQ(Info().massCenterY, c.y);
    }
}

TEST_F(TrackingStep, MassCentreWithoutAMapIsLoggedAndKept)
{
    Info().massCenterX = 5;
    Info().massCenterY = 6;
    LogCapture log;
    Peer(*calc).Postprocessor().CalcMassCenter(nullptr, 32);
    EXPECT_THAT(log.Strings(), testing::ElementsAre("E:invalid parameters pointer!"));
    EXPECT_EQ(Info().massCenterX, 5);
    EXPECT_EQ(Info().massCenterY, 6);
}

TEST_F(TrackingStep, AdjustLimitsToTheRange)
{
    const ZQ_ALGO::PostprocessorBase& pp = Peer(*calc).Postprocessor();
    EXPECT_EQ(pp.Adjust(0, 1, 32), 1);
    EXPECT_EQ(pp.Adjust(1, 1, 32), 1);
    EXPECT_EQ(pp.Adjust(9, 1, 32), 9);
    EXPECT_EQ(pp.Adjust(32, 1, 32), 32);
    EXPECT_EQ(pp.Adjust(33, 1, 32), 32);
    EXPECT_EQ(pp.Adjust(5, 1, 0), 0);  // an inverted range: above low gives high
}

TEST_F(TrackingStep, GridBeyondTheBuffersKeepsToTheMaskAndTheMap)
{
    // The pipeline refuses such a grid; the step alone still reads only the 768 blocks and writes only the 192 bits.
    Peer(*calc).BlockCols() = 40;
    Peer(*calc).BlockRows() = 30;
    Peer(*calc).MinRegionBlocks() = 0;
    std::memset(Peer(*calc).MotionMap(), 1, ZQ_ALGO::MD_MAX_BLOCKS);
    Info().roiLeft = 36;
    Info().roiRight = 40;
    Info().roiTop = 15;
    Info().roiBottom = 40;  // rows past 18 lie beyond the buffer at 40 columns
    calc->CalcTrackingAndUIROI();
    EXPECT_EQ(Info().massCenterX, 37);
    EXPECT_EQ(Info().massCenterY, 16);
    EXPECT_EQ(out.gridWidth, 20);
    EXPECT_EQ(out.gridHeight, 15);
    // Cells (18..19, 7..9) of the 20-wide grid; row 9 would be bits 198 and 199.
    EXPECT_EQ(MaskCells(out, 20), Cells(18, 19, 7, 8));
}

TEST_F(TrackingStep, DegenerateGridsAreLoggedAndSetNoMaskBitOutsideTheGrid)
{
    struct Case {
        const char* name;
        int cols, rows;
        int divisionErrors;
    };
    const Case cases[] = {
        {"no columns", 0, 24, 1},
        {"no rows", 32, 0, 1},
        {"negative", -3, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer(*calc).BlockCols() = c.cols;
        Peer(*calc).BlockRows() = c.rows;
        Peer(*calc).MinRegionBlocks() = 0;
        Info().roiLeft = -100;
        Info().roiRight = 1000;
        Info().roiTop = -100;
        Info().roiBottom = 1000;
        std::memset(Peer(*calc).MotionMap(), 1, ZQ_ALGO::MD_MAX_BLOCKS);
        LogCapture log;
        calc->CalcTrackingAndUIROI();
        EXPECT_EQ(log.Count('E', "dividsion error!"), c.divisionErrors);
        for (const auto& cell : MaskCells(out, out.gridWidth > 0 ? out.gridWidth : 1)) {
            EXPECT_LT(cell.first, out.gridWidth);
            EXPECT_LT(cell.second, out.gridHeight);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Through the pipeline. Seven moving blocks, under one percent of the 768, in a T: refinement keeps four of them,
// rows r and r + 1 of the region, and the mass centre, taken over row r only, is (c + 1, r).

quorvel_test::BlockPattern TAt(int r, int c)
{
    quorvel_test::BlockPattern p(static_cast<size_t>(r), "");
    p.push_back(std::string(static_cast<size_t>(c), '.') + "###");
    p.push_back(std::string(static_cast<size_t>(c), '.') + "###");
    p.push_back(std::string(static_cast<size_t>(c + 1), '.') + "#");
    return p;
}

class TrackingPipeline : public ::testing::Test {
protected:
    void SetUp() override { Create(0); }
    void Create(int confirmFrames)
    {
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
        MDXmlParam config;
        std::memset(&config, 0, sizeof(config));
        config.uiRoiConfirmFrames = confirmFrames;
        calc->LoadAlgoParam(config);
        std::memset(&out, 0, sizeof(out));
        in = quorvel_test::DefaultParamIn();
    }
    // The T with its mass centre at (col, row), moving right at 3 flow pixels per frame: speed level 2.
    void Frame(int col, int row)
    {
        quorvel_test::FlowField field;
        field.Paint(TAt(row, col - 1), quorvel_test::kGridRows, 3.0f, 0.0f);
        calc->Process(field.record, in, out, MD_OUTPUT_NORMAL);
    }

    std::unique_ptr<MotionCalculator> calc;
    MdParamOut out;
    MotionCalculatorParamIn in;
};

TEST_F(TrackingPipeline, UiRoiAroundTheMassCentre)
{
    Frame(10, 7);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.motionRatio, 0u);
    EXPECT_EQ(out.speedLevel, 2);
    EXPECT_EQ(out.gridWidth, 16);
    EXPECT_EQ(out.gridHeight, 12);
    EXPECT_EQ(out.uiRoiValid, 1);
    EXPECT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
    EXPECT_EQ(MaskCells(out, 16), Cells(4, 6, 3, 5));
}

TEST_F(TrackingPipeline, BlurModeKeepsTheRegionBoxAndShowsNoUiRoi)
{
    in.blurMode = true;
    Frame(10, 7);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.uiRoiValid, 0);
    EXPECT_TRUE(MaskIsClear(out));
    EXPECT_EQ(RoiOf(out), (Box{540, 420, 660, 480}));  // region columns 9..11, rows 7..8
}

TEST_F(TrackingPipeline, ConfirmFramesCountedAcrossFramesAndRestartedByAJump)
{
    Create(10);
    int col = 6;
    for (int frame = 1; frame <= 9; ++frame, ++col) {
        Frame(col, 7);
        ASSERT_EQ(out.uiRoiValid, 1) << frame;
        ASSERT_EQ(RoiOf(out), (Box{0, 0, 0, 0})) << frame;
        ASSERT_TRUE(MaskIsClear(out)) << frame;
    }
    // Tenth frame: shown; the box moves one block a frame, so consecutive boxes overlap and it stays.
    for (int frame = 10; frame <= 12; ++frame, ++col) {
        Frame(col, 7);
        EXPECT_EQ(RoiOf(out), (Box{(col - 1) * 60, 360, (col + 2) * 60, 540})) << frame;
        EXPECT_FALSE(MaskIsClear(out)) << frame;
    }
    // A jump of five blocks: no overlap, cleared, and ten frames more to show it again.
    col += 5;
    for (int frame = 1; frame <= 10; ++frame) {
        Frame(col, 7);
        ASSERT_EQ(RoiOf(out), (Box{0, 0, 0, 0})) << frame;
    }
    Frame(col, 7);
    EXPECT_EQ(RoiOf(out), (Box{(col - 1) * 60, 360, (col + 2) * 60, 540}));
}

TEST_F(TrackingPipeline, CameraStateOutsideOneAndTwoPausesTheUiRoiWithoutLosingTheCount)
{
    Create(3);
    for (int i = 0; i < 3; ++i) {
        Frame(10, 7);
    }
    ASSERT_EQ(RoiOf(out), (Box{540, 360, 720, 540}));
    in.cameraState = 3;
    Frame(10, 7);
    EXPECT_EQ(out.uiRoiValid, 0);
    EXPECT_EQ(RoiOf(out), (Box{0, 0, 0, 0}));
    in.cameraState = 1;
    Frame(20, 12);
    EXPECT_EQ(out.uiRoiValid, 1);
    EXPECT_EQ(RoiOf(out), (Box{1140, 660, 1320, 840}));
}

}  // namespace

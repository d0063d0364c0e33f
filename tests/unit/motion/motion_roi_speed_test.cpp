// Motion ROI, speed level, blur level and direction of the chosen region: each step on a hand-made frame state, then
// the same quantities through the whole per-frame pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "motion_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::LogCapture;
using ZQ_ALGO::MotionCalculator;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A calculator on a 32 x 24 grid over a 1920 x 1440 source and a 192 x 144 flow field: blocks of 60 source pixels.
class RoiSpeedStep : public quorvel_test::CalculatorStepTest {
protected:
    void SetUp() override
    {
        CalculatorStepTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Peer(*calc).FlowWidth() = quorvel_test::kFlowW;
        Peer(*calc).FlowHeight() = quorvel_test::kFlowH;
        Peer(*calc).BlockCols() = quorvel_test::kGridCols;
        Peer(*calc).BlockRows() = quorvel_test::kGridRows;
        SetThresholds(1.0f, 2.0f, 4.0f);
    }

    MdMotionInfo& Info() { return *Peer(*calc).MotionInfo(); }
    MdSpeedInfo& Speed() { return *Peer(*calc).SpeedInfo(); }
    MdRoiInfoData* Regions() { return Peer(*calc).RegionInfo()->roiArray; }

    void SetThresholds(float l2u, float m2l, float h2m)
    {
        Speed().l2uThTinyds = l2u;
        Speed().m2lThTinyds = m2l;
        Speed().h2mThTinyds = h2m;
    }
    void SetChosenRegion(int minCol, int maxCol, int minRow, int maxRow, int blockCount)
    {
        MdRoiInfoData& r = Regions()[0];
        r.minCol = minCol;
        r.maxCol = maxCol;
        r.minRow = minRow;
        r.maxRow = maxRow;
        r.blockCount = blockCount;
    }
    // An effective ROI in block units, both ends included by the speed and direction steps.
    void SetBlockBox(int left, int right, int top, int bottom)
    {
        Info().roiLeft = left;
        Info().roiRight = right;
        Info().roiTop = top;
        Info().roiBottom = bottom;
        Peer(*calc).RoiEffective() = true;
    }
    void SetBlock(int r, int c, float x, float y, bool motion = true)
    {
        const int i = r * Peer(*calc).BlockCols() + c;
        Peer(*calc).MotionMap()[i] = motion ? 1 : 0;
        Peer(*calc).BlockFlowX()[i] = x;
        Peer(*calc).BlockFlowY()[i] = y;
    }
    int SpeedLevel(int fastThreshold = 4)
    {
        return calc->CalcSpeedLevel(Peer(*calc).BlockFlowY(), Peer(*calc).BlockFlowX(), Peer(*calc).MotionMap(),
                                    fastThreshold, Peer(*calc).BlockCols());
    }
    void Direction()
    {
        calc->CalcSpeedDirection(Peer(*calc).MotionMap(), Peer(*calc).BlockFlowY(), Peer(*calc).BlockFlowX(),
                                 Peer(*calc).BlockCols());
    }
};

// ---------------------------------------------------------------------------------------------------------------------
// ROI box

TEST_F(RoiSpeedStep, RegionBoxInSourcePixelsEndsAtTheLastBlocksNearEdge)
{
    SetChosenRegion(3, 7, 2, 5, 16);
    calc->CalcMotionROI(Regions());
    EXPECT_EQ(out.top_left_x, 180);
    EXPECT_EQ(out.bottom_right_x, 420);
    EXPECT_EQ(out.top_left_y, 120);
    EXPECT_EQ(out.bottom_right_y, 300);
    EXPECT_TRUE(Peer(*calc).RoiEffective());
    EXPECT_EQ(Info().roiLeft, 3);
    EXPECT_EQ(Info().roiRight, 7);
    EXPECT_EQ(Info().roiTop, 2);
    EXPECT_EQ(Info().roiBottom, 5);
}

TEST_F(RoiSpeedStep, NoRegionClearsCentreAndBlockBoxButNotTheOutputOrTheEffectiveFlag)
{
    Info().massCenterX = 4;
    Info().massCenterY = 5;
    SetBlockBox(1, 2, 3, 4);
    Info().previewState = 1;
    Info().speedDirection = 6;
    out.top_left_x = 11;
    out.top_left_y = 12;
    out.bottom_right_x = 13;
    out.bottom_right_y = 14;
    SetChosenRegion(3, 7, 2, 5, 0);
    calc->CalcMotionROI(Regions());
    EXPECT_EQ(Info().massCenterX, 0);
    EXPECT_EQ(Info().massCenterY, 0);
    EXPECT_EQ(Info().roiLeft, 0);
    EXPECT_EQ(Info().roiRight, 0);
    EXPECT_EQ(Info().roiTop, 0);
    EXPECT_EQ(Info().roiBottom, 0);
    EXPECT_EQ(Info().previewState, 1);
    EXPECT_EQ(Info().speedDirection, 6);
    EXPECT_TRUE(Peer(*calc).RoiEffective());
    EXPECT_EQ(out.top_left_x, 11);
    EXPECT_EQ(out.bottom_right_y, 14);
}

TEST_F(RoiSpeedStep, BoxNarrowerOrLowerThanOneBlockIsNotEffective)
{
    struct Case {
        int minCol, maxCol, minRow, maxRow;
        bool effective;
    };
    const Case cases[] = {
        {3, 3, 2, 5, false},  // one column
        {3, 7, 5, 5, false},  // one row
        {3, 4, 2, 3, true},   // two by two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minCol << ".." << c.maxCol << " x " << c.minRow << ".." << c.maxRow);
        Info().massCenterX = 9;
        SetBlockBox(9, 9, 9, 9);
        SetChosenRegion(c.minCol, c.maxCol, c.minRow, c.maxRow, 4);
        calc->CalcMotionROI(Regions());
        EXPECT_EQ(Peer(*calc).RoiEffective(), c.effective);
        EXPECT_EQ(Info().massCenterX, c.effective ? 9 : 0);
        EXPECT_EQ(Info().roiLeft, c.effective ? c.minCol : 0);
        EXPECT_EQ(Info().roiBottom, c.effective ? c.maxRow : 0);
        // The pixel box is published either way.
        EXPECT_EQ(out.top_left_x, c.minCol * 60);
        EXPECT_EQ(out.bottom_right_y, c.maxRow * 60);
    }
}

TEST_F(RoiSpeedStep, ZeroBlockSizesAreLoggedAndReplaced)
{
    struct Case {
        const char* name;
        int srcWidth, blockCols;
        int divisionErrors;
        int left, right, roiLeft, roiRight;
    };
    const Case cases[] = {
        // No columns: both the ROI step and the check divide by 1, so a block is the whole width.
        {"no columns", 1920, 0, 2, 3 * 1920, 7 * 1920, 3, 7},
        // A source narrower than the grid: blocks of 0 pixels, the block box keeps the pixel values undivided.
        {"narrow source", 20, 32, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer(*calc).SrcWidth() = c.srcWidth;
        Peer(*calc).BlockCols() = c.blockCols;
        SetChosenRegion(3, 7, 2, 5, 16);
        LogCapture log;
        calc->CalcMotionROI(Regions());
        EXPECT_EQ(log.Count('E', "dividsion error!"), c.divisionErrors);
        EXPECT_EQ(out.top_left_x, c.left);
        EXPECT_EQ(out.bottom_right_x, c.right);
        EXPECT_EQ(Info().roiLeft, c.roiLeft);
        EXPECT_EQ(Info().roiRight, c.roiRight);
        EXPECT_TRUE(Peer(*calc).RoiEffective());
    }
}

TEST_F(RoiSpeedStep, HugeSourceSizesSaturateInsteadOfOverflowing)
{
    Peer(*calc).SrcWidth() = std::numeric_limits<int32_t>::max();
    Peer(*calc).BlockCols() = 1;
    SetChosenRegion(3, 7, 2, 5, 16);
    calc->CalcMotionROI(Regions());
    EXPECT_EQ(out.top_left_x, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(out.bottom_right_x, std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(Peer(*calc).RoiEffective());  // bw + left exceeds right once both saturate
}

// ---------------------------------------------------------------------------------------------------------------------
// Speed level

TEST_F(RoiSpeedStep, SpeedLevelFromThresholds)
{
    struct Case {
        float l2u, m2l, h2m, speed;
        int level;
    };
    const Case cases[] = {
        {1, 2, 4, 0.5f, 0},
        {1, 2, 4, 1.0f, 1},
        {1, 2, 4, 3.99f, 2},
        {1, 2, 4, 4.0f, 3},
        {1, 2, 4, 100.0f, 3},
        {1, 2, 4, -1.0f, 0},
        {1, 2, 4, kNaN, 0},
        // Out of order: the rows are tested in order and the first that matches wins.
        {1, 5, 2, 3.0f, 1},
        {3, 2, 1, 2.5f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l2u << "/" << c.m2l << "/" << c.h2m << " speed " << c.speed);
        SetThresholds(c.l2u, c.m2l, c.h2m);
        EXPECT_EQ(Peer(*calc).Postprocessor().DefineSpeedLevel(c.speed), c.level);
    }
}

TEST_F(RoiSpeedStep, MostlyFastRegionIsMeasuredByItsFastBlocksOnly)
{
    struct Case {
        int fastBlocks;  // of 10, the rest move at 1
        float fastSpeed;
        float meanSpeed;
        int level;
    };
    const Case cases[] = {
        {6, 5.0f, 5.0f, 3},  // more than half fast: mean of the fast ones
        {5, 5.0f, 3.0f, 2},  // exactly half: mean of all ten
        {6, 4.0f, 2.8f, 2},  // a speed equal to the threshold is not fast
        {0, 1.0f, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fastBlocks << " at " << c.fastSpeed);
        std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
        SetBlockBox(4, 8, 3, 4);
        for (int i = 0; i < 10; ++i) {
            const float s = i < c.fastBlocks ? c.fastSpeed : 1.0f;
            // Alternate the axis so that both components enter the length.
            SetBlock(3 + i / 5, 4 + i % 5, i % 2 == 0 ? s : 0.0f, i % 2 == 0 ? 0.0f : -s);
        }
        EXPECT_EQ(SpeedLevel(4), c.level);
        EXPECT_FLOAT_EQ(Peer(*calc).MeanSpeed(), c.meanSpeed);
    }
}

TEST_F(RoiSpeedStep, SpeedCountsOnlyMotionBlocksInsideTheInclusiveBox)
{
    SetBlockBox(4, 6, 3, 5);
    SetBlock(3, 4, 1.5f, 0.0f);          // top-left corner
    SetBlock(5, 6, 0.0f, 1.5f);          // bottom-right corner: both ends are included
    SetBlock(4, 5, 30.0f, 0.0f, false);  // inside, but not a motion block
    SetBlock(4, 7, 30.0f, 0.0f);         // a motion block right of the box
    SetBlock(6, 5, 30.0f, 0.0f);         // and one below it
    EXPECT_EQ(SpeedLevel(), 1);
    EXPECT_FLOAT_EQ(Peer(*calc).MeanSpeed(), 1.5f);
}

TEST_F(RoiSpeedStep, NoEffectiveRoiOrNoMotionBlockGivesLevelZeroAndNoBlur)
{
    struct Case {
        const char* name;
        bool effective;
        int top, bottom;
        bool motion;
    };
    const Case cases[] = {
        {"not effective", false, 3, 5, true},
        {"top below bottom", true, 6, 5, true},
        {"no motion block", true, 3, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
        SetBlockBox(4, 6, c.top, c.bottom);
        Peer(*calc).RoiEffective() = c.effective;
        SetBlock(5, 5, 9.0f, 0.0f, c.motion);
        Speed().blurValue = 3.5f;
        Peer(*calc).MeanSpeed() = 0.25f;
        EXPECT_EQ(SpeedLevel(), 0);
        EXPECT_EQ(Speed().blurValue, 0.0f);
        EXPECT_EQ(Peer(*calc).MeanSpeed(), 0.25f);
    }
}

TEST_F(RoiSpeedStep, BlockBoxBeyondTheGridReadsOnlyGridBlocks)
{
    // Left over from an earlier frame with other sizes, say: the walk is clipped to the grid and the buffers.
    SetBlockBox(-5, 1000, -7, 1000);
    SetBlock(0, 0, 2.5f, 0.0f);
    SetBlock(23, 31, 2.5f, 0.0f);
    EXPECT_EQ(SpeedLevel(), 2);
    EXPECT_FLOAT_EQ(Peer(*calc).MeanSpeed(), 2.5f);
    Direction();
    EXPECT_EQ(Info().speedDirection, 1);
    for (int cols : {0, -3}) {
        EXPECT_EQ(calc->CalcSpeedLevel(Peer(*calc).BlockFlowY(), Peer(*calc).BlockFlowX(), Peer(*calc).MotionMap(), 4,
                                       cols),
                  0);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Blur level

TEST_F(RoiSpeedStep, BlurLevelInterpolatesBetweenBreakpoints)
{
    const float table[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        float blur;
        float level;
    };
    const Case cases[] = {
        {0.5f, 0.0f}, {1.0f, 0.0f}, {1.5f, 0.5f}, {2.5f, 1.5f},  {5.5f, 4.5f},
        {6.0f, 5.0f}, {9.0f, 5.0f}, {kInf, 5.0f}, {-kInf, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        EXPECT_EQ(Peer(*calc).Postprocessor().DefineSpeedValue(c.blur, table), c.level);
    }
}

TEST_F(RoiSpeedStep, BlurInterpolationIsLoggedAtDebug)
{
    const float table[6] = {1, 2, 3, 4, 5, 6};
    LogCapture log;
    Peer(*calc).Postprocessor().DefineSpeedValue(2.5f, table);
    Peer(*calc).Postprocessor().DefineSpeedValue(9.0f, table);
    EXPECT_THAT(log.Strings(), testing::ElementsAre("D:interpolant blur. low=1, high=2, blur=2.500000, "
                                                    "speedValue=1.500000"));
}

TEST_F(RoiSpeedStep, BreakpointsCloserThanTheGuardStepByOne)
{
    const float two = 2.0f;
    const float t2 = std::nextafter(std::nextafter(two, 3.0f), 3.0f);  // two steps of float above 2
    const float blur = std::nextafter(two, 3.0f);
    const float table[6] = {1, 2, t2, 4, 5, 6};
    LogCapture log;
    const float level = Peer(*calc).Postprocessor().DefineSpeedValue(blur, table);
    EXPECT_EQ(log.Count('E', "dividsion error!"), 1);
    EXPECT_EQ(level, 1.0f + (blur - two));
}

TEST_F(RoiSpeedStep, BlurLevelStaysInRangeForAnyBreakpointsAndRawValue)
{
    // The table should ascend; whatever it holds, the level is a number from 0 to 5.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    const float specials[] = {kNaN, kInf, -kInf, 0.0f};
    for (int trial = 0; trial < 5000; ++trial) {
        float table[6];
        for (float& t : table) {
            t = (rng() % 16 == 0) ? specials[rng() % 4] : value(rng);
        }
        const float blur = (rng() % 16 == 0) ? specials[rng() % 4] : value(rng);
        const float level = Peer(*calc).Postprocessor().DefineSpeedValue(blur, table);
        ASSERT_FALSE(std::isnan(level)) << trial;
        ASSERT_GE(level, 0.0f) << trial;
        ASSERT_LE(level, 5.0f) << trial;
    }
}

// The blur step reads the flow as two planes, in blocks measured along the width.
class BlurStep : public RoiSpeedStep {
protected:
    void SetUp() override
    {
        RoiSpeedStep::SetUp();
        // 32 x 16 blocks: 6 flow pixels wide by the width, 9 high by the height.
        Peer(*calc).BlockRows() = 16;
        Peer(*calc).WidthBlurRatio() = 10.0f;
        Peer(*calc).HeightBlurRtio() = 10.0f;
        Peer(*calc).MeanSpeed() = 1.0f;
        const float table[6] = {10, 20, 30, 40, 50, 60};
        std::memcpy(Peer(*calc).BlurTable(), table, sizeof(table));
        plane = static_cast<size_t>(quorvel_test::kFlowW) * quorvel_test::kFlowH;
        flow.assign(2 * plane, 0.0f);
        std::memset(&record, 0, sizeof(record));
        record.flow = flow.data();
        record.flowType = 1;
        Peer(*calc).FlowResult() = &record;
        // Region blocks 2..4 by 1..3: the window is flow rows 6..17 and columns 12..23.
        SetChosenRegion(2, 4, 1, 3, 6);
    }
    void Paint(int y0, int y1, int x0, int x1, float dx, float dy)
    {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                flow[static_cast<size_t>(y) * quorvel_test::kFlowW + x] = dx;
                flow[plane + static_cast<size_t>(y) * quorvel_test::kFlowW + x] = dy;
            }
        }
    }
    float Blur()
    {
        calc->CalcBlurLevel(Regions());
        return Speed().blurValue;
    }

    size_t plane = 0;
    std::vector<float> flow;
    OpticalFlowResult record;
};

TEST_F(BlurStep, WindowOfWidthBlocksWithoutTheLastBlockRowAndColumn)
{
    // A ring of fast flow right around the window: any pixel of it taken in would raise the level.
    Paint(0, 30, 0, 40, 9.0f, 9.0f);
    struct Case {
        float dx, dy;
        float level;
    };
    const Case cases[] = {
        {3.0f, 0.0f, 2.0f},                        // raw blur 30
        {0.0f, -3.0f, 2.0f},                       // the vertical plane, scaled by the height ratio
        {1.0f, 2.0f, 2.0f},                        // |dx| x 10 + |dy| x 10
        {1.0f, 1.5f, 1.5f},  {80.0f, 0.0f, 5.0f},  // clamped to 50 before scaling: 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        Paint(6, 17, 12, 23, c.dx, c.dy);
        EXPECT_EQ(Blur(), c.level);
    }
}

TEST_F(BlurStep, FlowIsReadInTheLayoutTheRecordNames)
{
    // The same field stored as (dx, dy) pairs: read as planes it would give other pixels entirely.
    std::vector<float> pairs(2 * plane, 9.0f);
    for (int y = 6; y <= 17; ++y) {
        for (int x = 12; x <= 23; ++x) {
            const size_t p = static_cast<size_t>(y) * quorvel_test::kFlowW + x;
            pairs[2 * p] = 2.0f;
            pairs[2 * p + 1] = -1.0f;
        }
    }
    record.flow = pairs.data();
    record.flowType = 0;
    EXPECT_EQ(Blur(), 2.0f);  // raw 20 + 10
    // A layout code that names neither is read as planes, like the model's output.
    Paint(6, 17, 12, 23, 0.5f, 1.0f);
    record.flow = flow.data();
    record.flowType = 7;
    EXPECT_EQ(Blur(), 0.5f);  // raw 15
}

TEST_F(BlurStep, PixelsSlowerThanTheMeanSpeedAreLeftOut)
{
    Paint(6, 17, 12, 23, 3.0f, 0.0f);
    Paint(6, 6, 12, 23, 0.5f, 0.0f);  // one row below the mean speed of 1
    Peer(*calc).WidthBlurRatio() = 1.0f;
    EXPECT_EQ(Blur(), 0.0f);  // raw 3 is below the first breakpoint
    const float table[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(Peer(*calc).BlurTable(), table, sizeof(table));
    EXPECT_EQ(Blur(), 2.0f);
}

TEST_F(BlurStep, NoPixelAtTheMeanSpeedIsLoggedAndGivesTheLevelOfZeroBlur)
{
    const float table[6] = {-2, -1, 0, 1, 2, 3};
    std::memcpy(Peer(*calc).BlurTable(), table, sizeof(table));
    Peer(*calc).MeanSpeed() = 5.0f;
    Paint(6, 17, 12, 23, 3.0f, 0.0f);
    LogCapture log;
    EXPECT_EQ(Blur(), 2.0f);
    EXPECT_THAT(log.Strings("EW"), testing::ElementsAre("E:dividsion error!"));
    // An empty window (region of one block row) likewise.
    SetChosenRegion(2, 4, 3, 3, 3);
    Peer(*calc).MeanSpeed() = 0.0f;
    log.Clear();
    EXPECT_EQ(Blur(), 2.0f);
    EXPECT_THAT(log.Strings("EW"), testing::ElementsAre("E:dividsion error!"));
}

TEST_F(BlurStep, WindowIsClippedToTheFlowField)
{
    // A small field, its buffer exactly two planes long, and a region that reaches far beyond it.
    constexpr int kW = 12;
    constexpr int kH = 10;
    std::vector<float> small(2 * kW * kH, 2.0f);
    record.flow = small.data();
    Peer(*calc).FlowWidth() = kW;
    Peer(*calc).FlowHeight() = kH;
    Peer(*calc).BlockCols() = 2;  // blocks of 6 pixels
    Peer(*calc).WidthBlurRatio() = 5.0f;
    Peer(*calc).HeightBlurRtio() = 5.0f;
    SetChosenRegion(0, 50, 0, 50, 99);
    EXPECT_EQ(Blur(), 1.0f);      // raw 20 everywhere
    Peer(*calc).BlockCols() = 0;  // logged, blocks of the whole width
    LogCapture log;
    EXPECT_EQ(Blur(), 1.0f);
    EXPECT_EQ(log.Count('E', "dividsion error!"), 1);
}

// ---------------------------------------------------------------------------------------------------------------------
// Direction

TEST_F(RoiSpeedStep, DirectionSectorOfASingleBlock)
{
    struct Case {
        float x, y;
        int sector;
    };
    const Case cases[] = {
        {0, 1, 4},                                // down
        {0, -1, 10},                              // up
        {1, 1, 3},                                // 45 degrees down-right: ay equal to ax is not below it
        {1, 0, 1},      {-1, 0, 7},   {0, 0, 4},  // the zero vector counts as down
        {1, 0.2f, 1},   {1, 0.3f, 2}, {1, 3.7f, 3},    {1, 3.8f, 4},   {-1, 0.3f, 6},  {-1, 1, 5},
        {-1, -0.3f, 8}, {-1, -1, 9},  {-1, -3.8f, 10}, {1, -0.5f, 12}, {1, -3.7f, 11}, {1, -0.2f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
        SetBlockBox(4, 6, 3, 5);
        SetBlock(4, 5, c.x, c.y);
        Direction();
        EXPECT_EQ(Info().speedDirection, c.sector);
        EXPECT_EQ(Speed().dirBinCount, 3);  // the sector and its two neighbours
        EXPECT_EQ(Speed().dirHist[c.sector - 1], 2);
    }
}

TEST_F(RoiSpeedStep, DirectionSmoothingWrapsAroundAndTiesGoToTheLowestSector)
{
    struct Case {
        const char* name;
        int inTwelve, inOne;
        int sector, spread, histTwelve, histOne;
    };
    const Case cases[] = {
        {"tie between 12 and 1", 2, 2, 1, 4, 6, 6},
        {"three in 12, two in 1", 3, 2, 12, 4, 8, 7},
        {"nothing", 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(Peer(*calc).MotionMap(), 0, ZQ_ALGO::MD_MAX_BLOCKS);
        SetBlockBox(2, 9, 2, 9);
        for (int i = 0; i < c.inTwelve; ++i) {
            SetBlock(3, 3 + i, 1.0f, -0.5f);
        }
        for (int i = 0; i < c.inOne; ++i) {
            SetBlock(5, 3 + i, 1.0f, 0.1f);
        }
        Direction();
        EXPECT_EQ(Info().speedDirection, c.sector);
        EXPECT_EQ(Speed().dirBinCount, c.spread);
        EXPECT_EQ(Speed().dirHist[11], c.histTwelve);
        EXPECT_EQ(Speed().dirHist[0], c.histOne);
    }
}

TEST_F(RoiSpeedStep, DirectionIgnoresBlocksOutsideTheBoxAndVectorsThatAreNotNumbers)
{
    SetBlockBox(4, 6, 3, 5);
    SetBlock(5, 6, 0.0f, -2.0f);  // up, at the inclusive corner
    SetBlock(4, 4, kNaN, 1.0f);   // no sector
    SetBlock(4, 5, 1.0f, kNaN);   // no sector
    SetBlock(4, 7, 0.0f, 2.0f);   // down, right of the box
    SetBlock(2, 5, 0.0f, 2.0f);   // down, above the box
    SetBlock(4, 3, 0.0f, 2.0f, false);
    Direction();
    EXPECT_EQ(Info().speedDirection, 10);
    EXPECT_EQ(Speed().dirBinCount, 3);
}

TEST_F(RoiSpeedStep, NoEffectiveRoiGivesNoDirectionAndKeepsTheSpread)
{
    SetBlockBox(4, 6, 3, 5);
    SetBlock(4, 5, 0.0f, 1.0f);
    Direction();
    ASSERT_EQ(Info().speedDirection, 4);
    Peer(*calc).RoiEffective() = false;
    Speed().dirBinCount = 7;
    Direction();
    EXPECT_EQ(Info().speedDirection, 0);
    EXPECT_EQ(Speed().dirBinCount, 7);
    for (int v : Speed().dirHist) {
        EXPECT_EQ(v, 0);
    }
    for (int v : Speed().dirRawHist) {
        EXPECT_EQ(v, 0);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Through the pipeline: a moving block rectangle in a still flow field, confirmed on its first frame.

class RoiSpeedPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
        std::memset(&out, 0, sizeof(out));
        in = quorvel_test::DefaultParamIn();
    }
    // Blocks at columns 3..7, rows 2..5; refinement trims its four corners, leaving 16 blocks of the same extent.
    void PaintRectangle(quorvel_test::FlowField& field, float dx, float dy)
    {
        field.Paint({"", "", "   #####", "   #####", "   #####", "   #####"}, quorvel_test::kGridRows, dx, dy);
    }

    std::unique_ptr<MotionCalculator> calc;
    MdParamOut out;
    MotionCalculatorParamIn in;
};

TEST_F(RoiSpeedPipeline, BlurModePublishesTheRegionBoxInSourcePixels)
{
    quorvel_test::FlowField field;
    PaintRectangle(field, 1.5f, 0.0f);
    in.blurMode = true;
    calc->Process(field.record, in, out, MD_OUTPUT_NORMAL);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.top_left_x, 180);
    EXPECT_EQ(out.top_left_y, 120);
    EXPECT_EQ(out.bottom_right_x, 420);
    EXPECT_EQ(out.bottom_right_y, 300);
    EXPECT_EQ(out.speedLevel, 1);
    EXPECT_EQ(out.speedDirection, 1);
    EXPECT_EQ(out.uiRoiValid, 0);
}

TEST_F(RoiSpeedPipeline, SpeedLevelAndDirectionOfTheMovingRegion)
{
    struct Case {
        float dx, dy;
        int level, direction;
    };
    const Case cases[] = {
        {0.0f, 1.5f, 1, 4}, {-3.0f, 0.0f, 2, 7},  {0.0f, -5.0f, 3, 10},
        {2.5f, 2.5f, 2, 3}, {-1.2f, -1.2f, 1, 9}, {3.0f, -1.0f, 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.dx << ", " << c.dy << ")");
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
        quorvel_test::FlowField field;
        PaintRectangle(field, c.dx, c.dy);
        calc->Process(field.record, in, out, MD_OUTPUT_NORMAL);
        EXPECT_EQ(out.motionState, 1);
        EXPECT_EQ(out.speedLevel, c.level);
        EXPECT_EQ(out.speedDirection, c.direction);
        EXPECT_EQ(out.directionSpread, 3);
    }
}

TEST_F(RoiSpeedPipeline, BlurLevelOfTheRegionInBlurMode)
{
    // Flow of 2 px per frame at a size ratio of 10, scaled by 0.2: a raw blur of 4, level 3 on the 1..6 scale.
    quorvel_test::FlowField field;
    PaintRectangle(field, 2.0f, 0.0f);
    in.blurMode = true;
    in.blurRatioScale = 0.2f;
    calc->Process(field.record, in, out, MD_OUTPUT_NORMAL);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_DOUBLE_EQ(out.blurLevel, 3.0);
}

}  // namespace

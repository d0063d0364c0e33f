// Motion regions: 4-connected labelling, region features, the region filter, the still-object test and the motion
// decision with hysteresis.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "motion_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::BlockPattern;
using quorvel_test::LogCapture;
using quorvel_test::MapFromPattern;
using quorvel_test::PatternFromMap;
using ZQ_ALGO::MotionCalculator;

class MotionRegionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
        std::memset(&out, 0, sizeof(out));
        Peer(*calc).ParamOut() = &out;
        Peer(*calc).SrcWidth() = 1920;
        Peer(*calc).SrcHeight() = 1440;
    }

    // Loads a pattern as the refined motion map of a rows x cols grid and labels it.
    void Label(const BlockPattern& pattern, int rows, int cols)
    {
        Peer(*calc).BlockRows() = rows;
        Peer(*calc).BlockCols() = cols;
        const std::vector<unsigned char> map = MapFromPattern(pattern, rows, cols);
        std::memcpy(Peer(*calc).MotionMap(), map.data(), map.size());
        std::memset(Peer(*calc).LabelMap(), 0, 768);
        Peer(*calc).Postprocessor().CalcConnectRegion(Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), rows, cols);
    }

    // Labels, measures and filters a pattern, as one frame of the pipeline does.
    void Regions(const BlockPattern& pattern, int rows, int cols)
    {
        Label(pattern, rows, cols);
        Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), rows, cols);
        calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), rows, cols);
    }

    int LabelAt(int r, int c) const { return Peer(*calc).LabelMap()[r * Peer(*calc).BlockCols() + c]; }
    MdRoiInfoData* Table() { return Peer(*calc).RegionInfo()->roiArray; }

    std::unique_ptr<MotionCalculator> calc;
    MdParamOut out;
};

TEST_F(MotionRegionsTest, UShapeMergesIntoOneRoot)
{
    Label({"..........", ".#...#....", ".#...#....", ".#####....", "..........", ".........."}, 6, 10);
    // The arms got labels 1 and 2 while scanning; the bottom joins them.
    const int root = LabelAt(1, 1);
    EXPECT_NE(root, 0);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(LabelAt(r, 1), root) << r;
        EXPECT_EQ(LabelAt(r, 5), root) << r;
    }
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(LabelAt(3, c), root) << c;
    }
    EXPECT_EQ(LabelAt(0, 0), 0);
    EXPECT_EQ(LabelAt(2, 3), 0);
}

TEST_F(MotionRegionsTest, DiagonalNeighboursAreNotConnected)
{
    Label({"#.....", ".#....", "..#...", "...#..", "......"}, 5, 6);
    std::set<int> labels;
    for (int i = 0; i < 4; ++i) {
        labels.insert(LabelAt(i, i));
    }
    EXPECT_EQ(labels, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(MotionRegionsTest, LastRowAndColumnAreNeverLabelled)
{
    Label({"...#", "...#", "####"}, 3, 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(LabelAt(2, c), 0) << c;
    }
    EXPECT_EQ(LabelAt(0, 3), 0);
    EXPECT_EQ(LabelAt(1, 3), 0);
}

// A checkerboard hands out one label per block: far more than the 99 table entries, and past 255 the labels wrap.
TEST_F(MotionRegionsTest, ManyLabelsStayInsideTheTables)
{
    BlockPattern board(24, std::string(32, '.'));
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 32; ++c) {
            board[r][c] = (r + c) % 2 == 0 ? '#' : '.';
        }
    }
    Label(board, 24, 32);
    std::set<int> seen;
    for (int r = 0; r < 23; ++r) {
        for (int c = 0; c < 31; ++c) {
            seen.insert(LabelAt(r, c));
        }
    }
    EXPECT_EQ(seen.size(), 256u);  // every 8-bit value, 0 included, once the count has wrapped
    Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), 24, 32);
    int counted = 0;
    for (int k = 1; k < 100; ++k) {
        EXPECT_LE(Table()[k].blockCount, 2) << k;  // a label is reused at most once after wrapping
        counted += Table()[k].blockCount;
    }
    EXPECT_GT(counted, 0);
    calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), 24, 32);
    EXPECT_EQ(Table()[0].blockCount, 0);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 0);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(Peer(*calc).MotionMap()[i], 0) << i;
    }
}

TEST_F(MotionRegionsTest, FeaturesGiveExtentAndCount)
{
    Label({"......", ".##...", ".###..", "......"}, 4, 6);
    Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), 4, 6);
    const MdRoiInfoData& e = Table()[LabelAt(1, 1)];
    EXPECT_EQ(e.minCol, 1);
    EXPECT_EQ(e.maxCol, 3);
    EXPECT_EQ(e.minRow, 1);
    EXPECT_EQ(e.maxRow, 2);
    EXPECT_EQ(e.blockCount, 5);
    EXPECT_EQ(Table()[0].blockCount, 24 - 5);  // background
    EXPECT_EQ(Table()[50].minCol, 100);
    EXPECT_EQ(Table()[50].minRow, 100);
    EXPECT_EQ(Table()[50].blockCount, 0);
}

struct FilterCase {
    const char* name;
    int minCol, maxCol, minRow, maxRow, blockCount, minRegionBlocks;
    bool kept;
};

TEST_F(MotionRegionsTest, FilterDropsThinSmallAndSparseRegions)
{
    const FilterCase cases[] = {
        {"one-row line", 2, 4, 3, 3, 3, 0, false},
        {"one-column line", 2, 2, 3, 9, 7, 0, false},
        {"exactly minRegionBlocks", 2, 3, 2, 3, 3, 3, false},
        {"one more than minRegionBlocks", 2, 3, 2, 3, 4, 3, true},
        {"L shape 5 of 9", 2, 4, 2, 4, 5, 3, true},
        {"4 of 9", 2, 4, 2, 4, 4, 3, false},
        {"half the box", 0, 3, 0, 1, 4, 3, true},
    };
    for (const FilterCase& k : cases) {
        Peer(*calc).BlockRows() = 24;
        Peer(*calc).BlockCols() = 32;
        Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), 0, 0);
        MdRoiInfoData& e = Table()[7];
        e.minCol = k.minCol;
        e.maxCol = k.maxCol;
        e.minRow = k.minRow;
        e.maxRow = k.maxRow;
        e.blockCount = k.blockCount;
        Peer(*calc).MinRegionBlocks() = k.minRegionBlocks;
        std::memset(Peer(*calc).LabelMap(), 0, 768);
        calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), 24, 32);
        EXPECT_EQ(Table()[0].blockCount, k.kept ? k.blockCount : 0) << k.name;
        EXPECT_EQ(Peer(*calc).ValidRegionNum(), k.kept ? 1 : 0) << k.name;
    }
}

TEST_F(MotionRegionsTest, LowerLabelWinsAmongEqualRegionsAndMapKeepsOnlyIt)
{
    // Two 4 x 3 regions of 12 blocks each.
    Regions({"............", ".####..####.", ".####..####.", ".####..####.", "............"}, 5, 12);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 2);
    const MdRoiInfoData& chosen = Table()[0];
    EXPECT_EQ(chosen.blockCount, 12);
    EXPECT_EQ(chosen.minCol, 1);
    EXPECT_EQ(chosen.maxCol, 4);
    EXPECT_EQ(chosen.minRow, 1);
    EXPECT_EQ(chosen.maxRow, 3);
    EXPECT_EQ(PatternFromMap(Peer(*calc).MotionMap(), 5, 12),
              (BlockPattern{"............", ".####.......", ".####.......", ".####.......", "............"}));
}

TEST_F(MotionRegionsTest, LargestRegionIsChosen)
{
    Regions({"............", ".##...####..", ".##...####..", "......####..", "............"}, 5, 12);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 2);
    EXPECT_EQ(Table()[0].blockCount, 12);
    EXPECT_EQ(Table()[0].minCol, 6);
}

struct StillCase {
    const char* name;
    MdOdInfo od;
    uint8_t expected;
};

TEST_F(MotionRegionsTest, StillObjectIsAValidBoxOverlappingNoRegion)
{
    // Region: blocks 4..7 x 4..7 of a 32 x 24 grid over 1920 x 1440 (60-pixel blocks): pixels 240..420 x 240..420.
    BlockPattern pattern(24, std::string(32, '.'));
    for (int r = 4; r <= 7; ++r) {
        for (int c = 4; c <= 7; ++c) {
            pattern[r][c] = '#';
        }
    }
    const StillCase cases[] = {
        {"far away", {0.5f, 0.5f, 0.9f, 0.9f, true, {}}, 1},
        {"overlapping", {0.2f, 0.2f, 0.4f, 0.4f, true, {}}, 0},
        {"touching the region's right edge", {420.0f / 1920, 0.1f, 0.6f, 0.5f, true, {}}, 1},
        {"not valid", {0.5f, 0.5f, 0.9f, 0.9f, false, {}}, 0},
        {"empty box", {0.5f, 0.5f, 0.5f, 0.9f, true, {}}, 0},
    };
    for (const StillCase& k : cases) {
        Peer(*calc).OdInfo() = k.od;
        out.isStillObject = 7;
        Regions(pattern, 24, 32);
        ASSERT_EQ(Table()[0].blockCount, 16);
        EXPECT_EQ(out.isStillObject, k.expected) << k.name;
    }
    // A frame without any surviving region leaves the flag alone.
    Peer(*calc).OdInfo() = cases[0].od;
    out.isStillObject = 7;
    Regions({"..........", ".###......", ".........."}, 3, 10);
    EXPECT_EQ(Table()[0].blockCount, 0);
    EXPECT_EQ(out.isStillObject, 7);
}

TEST_F(MotionRegionsTest, StillObjectWithoutGridLogsAndUsesOne)
{
    Peer(*calc).BlockCols() = 0;
    Peer(*calc).BlockRows() = 0;
    Table()[0].blockCount = 4;
    MdOdInfo od = {0.9f, 0.9f, 0.95f, 0.95f, true, {}};
    LogCapture log;
    calc->DetermineIsStillObject(Table(), od);
    EXPECT_EQ(log.Count('E', "dividsion error!"), 2);
    EXPECT_EQ(out.isStillObject, 1);
}

// Runs the decision on a sequence of frames: '#' a frame with a region, '.' one without; returns previewState.
std::string Decide(MotionCalculator& calc, const std::string& frames)
{
    std::string states;
    for (char f : frames) {
        Peer(calc).RegionInfo()->roiArray[0].blockCount = f == '#' ? 5 : 0;
        calc.DetermineIsMotion(Peer(calc).RegionInfo()->roiArray);
        states += static_cast<char>('0' + Peer(calc).MotionInfo()->previewState);
    }
    return states;
}

TEST_F(MotionRegionsTest, MotionNeedsMoreThanOnFramesAndReleasesAfterMoreThanOffFrames)
{
    struct Case {
        int on, off;
        const char* frames;
        const char* states;
    };
    const Case cases[] = {
        {2, 0, "###", "001"},
        {2, 0, "##.###", "000001"},
        {0, 0, "#.#.", "1010"},
        {2, 0, "#####.", "001110"},
        {0, 2, "#..#...", "1111110"},
    };
    for (const Case& k : cases) {
        auto fresh = quorvel_test::MakeCalculator();
        Peer(*fresh).MotionOnFrames() = k.on;
        Peer(*fresh).MotionOffFrames() = k.off;
        EXPECT_EQ(Decide(*fresh, k.frames), k.states) << k.on << "/" << k.off << " " << k.frames;
    }
}

TEST_F(MotionRegionsTest, CountersSaturateUnderAHugeFrameLimit)
{
    Peer(*calc).MotionOnFrames() = INT32_MAX;
    Peer(*calc).MotionInfo()->motionCount = INT32_MAX - 1;
    EXPECT_EQ(Decide(*calc, "###"), "000");
    EXPECT_EQ(Peer(*calc).MotionInfo()->motionCount, INT32_MAX);
    Peer(*calc).MotionInfo()->previewState = 1;
    Peer(*calc).MotionOffFrames() = INT32_MAX;
    Peer(*calc).MotionInfo()->stillCount = INT32_MAX - 1;
    EXPECT_EQ(Decide(*calc, ".."), "11");
    EXPECT_EQ(Peer(*calc).MotionInfo()->stillCount, INT32_MAX);
}

TEST_F(MotionRegionsTest, ReleaseClearsSpeedDirectionMassCentreAndBox)
{
    Peer(*calc).MotionOnFrames() = 0;
    Peer(*calc).MotionOffFrames() = 0;
    Decide(*calc, "#");
    MdMotionInfo& info = *Peer(*calc).MotionInfo();
    info.speedLevel = 3;
    info.speedDirection = 5;
    info.massCenterX = 4;
    info.massCenterY = 5;
    info.roiLeft = 1;
    info.roiRight = 2;
    info.roiTop = 3;
    info.roiBottom = 4;
    info.motionRatio = 12.0f;
    EXPECT_EQ(Decide(*calc, "."), "0");
    EXPECT_EQ(info.speedLevel, 0);
    EXPECT_EQ(info.speedDirection, 0);
    EXPECT_EQ(info.massCenterX, 0);
    EXPECT_EQ(info.massCenterY, 0);
    EXPECT_EQ(info.roiLeft, 0);
    EXPECT_EQ(info.roiRight, 0);
    EXPECT_EQ(info.roiTop, 0);
    EXPECT_EQ(info.roiBottom, 0);
    EXPECT_EQ(info.motionRatio, 12.0f);
}

TEST_F(MotionRegionsTest, NullArgumentsAreReported)
{
    LogCapture log;
    Peer(*calc).Postprocessor().CalcConnectRegion(nullptr, Peer(*calc).LabelMap(), 24, 32);
    Peer(*calc).Postprocessor().CalcRegionFeature(nullptr, Peer(*calc).LabelMap(), 24, 32);
    Peer(*calc).Postprocessor().CalcRegionFeature(Table(), nullptr, 24, 32);
    ZQ_ALGO::MDBlockRowData row = {};
    int count = 0;
    Peer(*calc).Postprocessor().ProcessMotionBlock(row, Peer(*calc).LabelParent(), 0, count);
    EXPECT_EQ(log.Count('E', "invalid parameters pointer!"), 4);
    EXPECT_EQ(count, 0);
}

}  // namespace

// Motion regions: the region filter, the still-object test and the motion decision with hysteresis, on maps
// labelled and measured by the post-processor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "motion_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::BlockPattern;
using quorvel_test::LogCapture;
using quorvel_test::PatternFromMap;
using ZQ_ALGO::MotionCalculator;

// Checks how labelled blocks are reduced to one chosen region, and how the presence of that region
// turns into a motion state. Regions labels a pattern, measures it into the region table and
// filters the table, after which entry 0 holds the winner and the motion map holds its blocks. The
// still-object flag is written in the same filter pass. The decision tests skip all this: Decide
// sets the block count of entry 0 by hand and reads previewState after each frame.
class MotionRegionsTest : public quorvel_test::RegionStepTest {
protected:
    // Labels, measures and filters a pattern, as one frame of the pipeline does.
    void Regions(const BlockPattern& pattern, int rows, int cols)
    {
        Label(pattern, rows, cols);
        // Measuring reads the labels just written, and the filter reads the table measured here,
        // so the three calls cannot change places.
        Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), rows, cols);
        calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), rows, cols);
    }
};

// A checkerboard hands out one label per block: far more than the 99 table entries, and past 255 the labels wrap.
struct FilterCase {
    const char* name;
    // The bounds are block indices with both ends included: columns 2..4 are three blocks wide.
    // blockCount is written straight into the table and need not match any map.
    int minCol, maxCol, minRow, maxRow, blockCount, minRegionBlocks;
    bool kept;
};

// A region must span at least two rows and two columns, hold more than minRegionBlocks blocks and
// fill enough of its box. The last three cases bracket the fill limit: 5 of 9 (0.56) and 4 of 8
// (0.5) stay, 4 of 9 (0.44) goes.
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
        // A 0 x 0 grid has no blocks to measure, so this call serves to empty the table before the
        // single entry below is written.
        Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), 0, 0);
        MdRoiInfoData& e = Table()[7];
        e.minCol = k.minCol;
        e.maxCol = k.maxCol;
        e.minRow = k.minRow;
        e.maxRow = k.maxRow;
        e.blockCount = k.blockCount;
        Peer(*calc).MinRegionBlocks() = k.minRegionBlocks;
        // 768 is 24 x 32, one byte per block. With no labels in the map, the verdict rests on the
        // table entry alone.
        std::memset(Peer(*calc).LabelMap(), 0, 768);
        calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), 24, 32);
        // The candidate went in at entry 7, so finding its count at entry 0 shows that the winner
        // is moved to the front.
        EXPECT_EQ(Table()[0].blockCount, k.kept ? k.blockCount : 0) << k.name;
        EXPECT_EQ(Peer(*calc).ValidRegionNum(), k.kept ? 1 : 0) << k.name;
    }
}

TEST_F(MotionRegionsTest, LowerLabelWinsAmongEqualRegionsAndMapKeepsOnlyIt)
{
    // Two 4 x 3 regions of 12 blocks each.
    Regions({"............", ".####..####.", ".####..####.", ".####..####.", "............"}, 5, 12);
    // The count covers both regions that passed the filter, although just one of them is chosen.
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

// The left region has 4 blocks and the right one 12, so size decides before label order does.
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

// The region's right edge is the near edge of its last block, 7 x 60 = 420, not 480. A box
// starting at 420 therefore only touches it and counts as still.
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
        // The box must be in place before Regions runs, because the filter pass reads it.
        Peer(*calc).OdInfo() = k.od;
        // 7 is neither answer, so a flag that was never written shows up.
        out.isStillObject = 7;
        Regions(pattern, 24, 32);
        ASSERT_EQ(Table()[0].blockCount, 16);
        EXPECT_EQ(out.isStillObject, k.expected) << k.name;
    }
    // A frame without any surviving region leaves the flag alone.
    Peer(*calc).OdInfo() = cases[0].od;
    out.isStillObject = 7;
    // One row high, so the filter drops it and the valid box set above is not judged.
    Regions({"..........", ".###......", ".........."}, 3, 10);
    EXPECT_EQ(Table()[0].blockCount, 0);
    EXPECT_EQ(out.isStillObject, 7);
}

TEST_F(MotionRegionsTest, StillObjectWithoutGridLogsAndUsesOne)
{
    Peer(*calc).BlockCols() = 0;
    Peer(*calc).BlockRows() = 0;
    // A non-zero count stands for a surviving region; there is no grid to label.
    Table()[0].blockCount = 4;
    MdOdInfo od = {0.9f, 0.9f, 0.95f, 0.95f, true, {}};
    LogCapture log;
    calc->DetermineIsStillObject(Table(), od);
    // One error for the column division and one for the row division.
    EXPECT_EQ(log.Count('E', "dividsion error!"), 2);
    EXPECT_EQ(out.isStillObject, 1);
}

// Runs the decision on a sequence of frames: '#' a frame with a region, '.' one without; returns previewState.
std::string Decide(MotionCalculator& calc, const std::string& frames)
{
    std::string states;
    for (char f : frames) {
        // Any non-zero count means a region is present. The counters and the state stay in calc,
        // so a second call to Decide continues the sequence.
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
    // With on = 2 the state rises on the third frame in a row, and a gap starts the count again:
    // "##.###" rises only at its last frame. With off = 2 the lone '#' in "#..#..." restarts the
    // still count, so release comes on the third '.' after it.
    const Case cases[] = {
        {2, 0, "###", "001"},       {2, 0, "##.###", "000001"},   {0, 0, "#.#.", "1010"},
        {2, 0, "#####.", "001110"}, {0, 2, "#..#...", "1111110"},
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
    // The first frame brings the count to INT32_MAX and the next two must hold it there, since a
    // further increment would overflow a signed int. The count can never exceed this limit, so the
    // state stays 0.
    Peer(*calc).MotionInfo()->motionCount = INT32_MAX - 1;
    EXPECT_EQ(Decide(*calc, "###"), "000");
    EXPECT_EQ(Peer(*calc).MotionInfo()->motionCount, INT32_MAX);
    Peer(*calc).MotionInfo()->previewState = 1;
    Peer(*calc).MotionOffFrames() = INT32_MAX;
    // Set after the first run, because frames with a region restart the still count.
    Peer(*calc).MotionInfo()->stillCount = INT32_MAX - 1;
    EXPECT_EQ(Decide(*calc, ".."), "11");
    EXPECT_EQ(Peer(*calc).MotionInfo()->stillCount, INT32_MAX);
}

TEST_F(MotionRegionsTest, ReleaseClearsSpeedDirectionMassCentreAndBox)
{
    Peer(*calc).MotionOnFrames() = 0;
    Peer(*calc).MotionOffFrames() = 0;
    // With both limits at 0, one frame raises the state and the single '.' below releases it; the
    // values are filled in between so that the release has something to clear.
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
    // motionRatio is not among the fields a release resets.
    EXPECT_EQ(info.motionRatio, 12.0f);
}

}  // namespace

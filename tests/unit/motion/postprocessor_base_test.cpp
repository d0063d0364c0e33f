// The post-processor's region steps: 4-connected labelling of the motion map and the features of each region.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "motion_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::BlockPattern;
using quorvel_test::LogCapture;
using quorvel_test::Peer;

// The post-processor as the calculator binds it, with the calculator's maps and region table.
class PostprocessorBaseTest : public quorvel_test::RegionStepTest {};

// Both arms start without a labelled neighbour, so they only prove equal if the join on row 3
// reaches back to blocks labelled earlier.
TEST_F(PostprocessorBaseTest, UShapeMergesIntoOneRoot)
{
    Label({"..........", ".#...#....", ".#...#....", ".#####....", "..........", ".........."}, 6, 10);
    // The arms got labels 1 and 2 while scanning; the bottom joins them.
    const int root = LabelAt(1, 1);
    // Checked first, because the loops below would also pass if the whole shape had stayed
    // background.
    EXPECT_NE(root, 0);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(LabelAt(r, 1), root) << r;
        EXPECT_EQ(LabelAt(r, 5), root) << r;
    }
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(LabelAt(3, c), root) << c;
    }
    // Background stays 0 outside the shape and also at (2, 3), which is enclosed on three sides.
    EXPECT_EQ(LabelAt(0, 0), 0);
    EXPECT_EQ(LabelAt(2, 3), 0);
}

TEST_F(PostprocessorBaseTest, DiagonalNeighboursAreNotConnected)
{
    // The blank fifth row and the two blank columns keep the diagonal away from the last row and
    // column, which get no labels.
    Label({"#.....", ".#....", "..#...", "...#..", "......"}, 5, 6);
    std::set<int> labels;
    for (int i = 0; i < 4; ++i) {
        labels.insert(LabelAt(i, i));
    }
    // Set equality shows that no two blocks merged and that numbering starts at 1.
    EXPECT_EQ(labels, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(PostprocessorBaseTest, LastRowAndColumnAreNeverLabelled)
{
    Label({"...#", "...#", "####"}, 3, 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(LabelAt(2, c), 0) << c;
    }
    EXPECT_EQ(LabelAt(0, 3), 0);
    EXPECT_EQ(LabelAt(1, 3), 0);
}

TEST_F(PostprocessorBaseTest, ManyLabelsStayInsideTheTables)
{
    // On a checkerboard no two set blocks share an edge, so each needs a label of its own. The 23
    // x 31 labelled area holds 357 of them, more than 8 bits can tell apart.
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
    // Starts at 1 to leave out the background. Of the 357 labels, the 101 beyond 256 reuse 1 to
    // 101, hence the limit of 2.
    for (int k = 1; k < 100; ++k) {
        EXPECT_LE(Table()[k].blockCount, 2) << k;  // a label is reused at most once after wrapping
        counted += Table()[k].blockCount;
    }
    // Keeps the upper bound above from passing on an empty table.
    EXPECT_GT(counted, 0);
    // Regions of one or two blocks are all expected to be dropped, which clears the motion map
    // too.
    calc->FilterBadRegion(Table(), Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), 24, 32);
    EXPECT_EQ(Table()[0].blockCount, 0);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 0);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(Peer(*calc).MotionMap()[i], 0) << i;
    }
}

TEST_F(PostprocessorBaseTest, FeaturesGiveExtentAndCount)
{
    Label({"......", ".##...", ".###..", "......"}, 4, 6);
    Peer(*calc).Postprocessor().CalcRegionFeature(Table(), Peer(*calc).LabelMap(), 4, 6);
    // Looked up by label, so the test does not depend on which number the region received.
    const MdRoiInfoData& e = Table()[LabelAt(1, 1)];
    EXPECT_EQ(e.minCol, 1);
    EXPECT_EQ(e.maxCol, 3);
    EXPECT_EQ(e.minRow, 1);
    EXPECT_EQ(e.maxRow, 2);
    // Two blocks in row 1 and three in row 2, not the 6 of the bounding box.
    EXPECT_EQ(e.blockCount, 5);
    EXPECT_EQ(Table()[0].blockCount, 24 - 5);  // background
    // No block carries label 50, so its minima keep their starting value of 100, above every row
    // and column of this map.
    EXPECT_EQ(Table()[50].minCol, 100);
    EXPECT_EQ(Table()[50].minRow, 100);
    EXPECT_EQ(Table()[50].blockCount, 0);
}

TEST_F(PostprocessorBaseTest, NullArgumentsAreReported)
{
    LogCapture log;
    Peer(*calc).Postprocessor().CalcConnectRegion(nullptr, Peer(*calc).LabelMap(), 24, 32);
    Peer(*calc).Postprocessor().CalcRegionFeature(nullptr, Peer(*calc).LabelMap(), 24, 32);
    Peer(*calc).Postprocessor().CalcRegionFeature(Table(), nullptr, 24, 32);
    ZQ_ALGO::MDBlockRowData row = {};
    int count = 0;
    // A zeroed row supplies the fourth error, and the unchanged count shows that no label was
    // handed out.
    Peer(*calc).Postprocessor().ProcessMotionBlock(row, Peer(*calc).LabelParent(), 0, count);
    EXPECT_EQ(log.Count('E', "invalid parameters pointer!"), 4);
    EXPECT_EQ(count, 0);
}

}  // namespace

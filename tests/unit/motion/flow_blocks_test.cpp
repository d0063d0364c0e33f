// Flow blocks and motion blocks: block means, clamping, the motion threshold and ratio, both flow layouts, and the
// 3 x 3 density refinement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "motion_test_util.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::BlockPattern;
using quorvel_test::FlowField;
using quorvel_test::kGridCols;
using quorvel_test::kGridRows;
using quorvel_test::LogCapture;
using quorvel_test::MapFromPattern;
using quorvel_test::PatternFromMap;
using ZQ_ALGO::MotionCalculator;

// Each test gets a new calculator, and reaches its flow input, grid size and block arrays through
// Peer to set up and inspect single steps.
class FlowBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
    }

    // The calculator keeps a pointer to the field's record, so the field must stay alive until the
    // block step has run. Tests that build a field inside a loop therefore call this again on
    // every turn. The grids used in this suite have at most 768 blocks, the size of the default
    // one.
    void Use(FlowField& field, int cols = kGridCols, int rows = kGridRows)
    {
        Peer(*calc).FlowResult() = &field.record;
        Peer(*calc).FlowWidth() = field.width;
        Peer(*calc).FlowHeight() = field.height;
        Peer(*calc).BlockCols() = cols;
        Peer(*calc).BlockRows() = rows;
    }

    // Map entries are 0 or 1, so their sum is the number of moving blocks.
    int CountMotion(int blocks) const
    {
        int n = 0;
        for (int i = 0; i < blocks; ++i) {
            n += Peer(*calc).MotionMap()[i];
        }
        return n;
    }

    std::unique_ptr<MotionCalculator> calc;
};

TEST_F(FlowBlocksTest, UniformFlowMarksEveryBlockAndRefinementKeepsTheInterior)
{
    FlowField field;
    field.Fill(1.0f, 0.0f);
    Use(field);
    calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(Peer(*calc).BlockFlowX()[i], 1.0f) << i;
        ASSERT_EQ(Peer(*calc).BlockFlowY()[i], 0.0f) << i;
        ASSERT_EQ(Peer(*calc).MotionMap()[i], 1) << i;
    }
    EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 100.0f);

    // Every interior block sees nine moving blocks in its 3 x 3 window and stays. The outer ring
    // is cleared whatever it holds, which leaves 30 x 22 = 660 of the 768 blocks.
    calc->RefineMotionBlock(Peer(*calc).MotionMap(), Peer(*calc).LabelMap());
    for (int r = 0; r < kGridRows; ++r) {
        for (int c = 0; c < kGridCols; ++c) {
            const bool ring = r == 0 || c == 0 || r == kGridRows - 1 || c == kGridCols - 1;
            ASSERT_EQ(Peer(*calc).MotionMap()[r * kGridCols + c], ring ? 0 : 1) << r << "," << c;
        }
    }
    // The label map is lent to the refinement as scratch space and has to come back zeroed.
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(Peer(*calc).LabelMap()[i], 0) << "scratch left dirty at " << i;
    }
}

TEST_F(FlowBlocksTest, ComponentsAreClampedToFifty)
{
    struct Case {
        float dx, dy, meanX, meanY;
    };
    // Each component is limited by itself, not by vector length: (-80, 80) becomes (-50, 50). The
    // last two rows show that 50 itself and values inside the range come through unchanged.
    const Case cases[] = {
        {80.0f, 0.0f, 50.0f, 0.0f},
        {-80.0f, 80.0f, -50.0f, 50.0f},
        {50.0f, -50.0f, 50.0f, -50.0f},
        {49.5f, -12.0f, 49.5f, -12.0f},
    };
    for (const Case& k : cases) {
        FlowField field;
        // Row 3, column 4 is entry 3 * 32 + 4 = 100. All pixels of the block are equal, so this
        // test cannot tell clamping before the mean from clamping after it; the random comparison
        // with ReferenceBlocks covers that.
        field.SetBlock(3, 4, kGridRows, k.dx, k.dy);
        Use(field);
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        EXPECT_EQ(Peer(*calc).BlockFlowX()[3 * kGridCols + 4], k.meanX) << k.dx;
        EXPECT_EQ(Peer(*calc).BlockFlowY()[3 * kGridCols + 4], k.meanY) << k.dy;
    }
}

TEST_F(FlowBlocksTest, ThresholdIsStrict)
{
    struct Case {
        float dx, dy, thred;
        int motion;
    };
    // Block means of these values are exact in float, so |dx| + |dy| lands exactly on the threshold.
    const Case cases[] = {
        {0.75f, 0.25f, 1.0f, 0}, {-0.75f, 0.25f, 1.0f, 0}, {0.75f, 0.25f, 0.999f, 1},
        {0.0f, -0.5f, 0.5f, 0},  {0.0f, -0.5f, 0.49f, 1},
    };
    for (const Case& k : cases) {
        FlowField field;
        field.SetBlock(5, 6, kGridRows, k.dx, k.dy);
        Use(field);
        Peer(*calc).OfThred() = k.thred;
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        EXPECT_EQ(Peer(*calc).MotionMap()[5 * kGridCols + 6], k.motion) << k.dx << " " << k.dy << " " << k.thred;
        // The other 767 blocks have no flow and must stay unmarked.
        EXPECT_EQ(CountMotion(768), k.motion);
    }
}

TEST_F(FlowBlocksTest, MotionRatioIsAWholePercentageBeforeRefinement)
{
    struct Case {
        int blocks;
        float ratio;
    };
    // The fraction is dropped, not rounded: 77 * 100 / 768 is 10.03 and gives 10, 76 gives 9.90
    // and so 9, and 767 gives 99.87 and so 99. Only a completely moving grid can reach 100.
    const Case cases[] = {{77, 10.0f}, {76, 9.0f}, {0, 0.0f}, {1, 0.0f}, {8, 1.0f}, {767, 99.0f}};
    for (const Case& k : cases) {
        FlowField field;
        // Blocks are filled along the rows: i = 40 is row 1, column 8.
        for (int i = 0; i < k.blocks; ++i) {
            field.SetBlock(i / kGridCols, i % kGridCols, kGridRows, 2.0f, 0.0f);
        }
        Use(field);
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, k.ratio) << k.blocks;
        EXPECT_EQ(CountMotion(768), k.blocks);
    }
}

// The plain formula: mean of the clamped components over the block's pixels, added row by row.
void ReferenceBlocks(const FlowField& f, int cols, int rows, std::vector<float>& bx, std::vector<float>& by)
{
    // Blocks are square and their side comes from the height alone. A 100 x 144 field on a 32 x 24
    // grid has side 6, so its columns ask for 192 pixels although only 100 exist.
    const int b = f.height / rows;
    auto clamp = [](float v) { return v < -50.0f ? -50.0f : (v > 50.0f ? 50.0f : v); };
    bx.assign(static_cast<size_t>(cols) * rows, 0.0f);
    by.assign(static_cast<size_t>(cols) * rows, 0.0f);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // The sums are single precision on purpose. Float addition depends on order and width,
            // and the caller compares for exact equality, so a double sum or another pixel order
            // here could break the match.
            float sx = 0.0f;
            float sy = 0.0f;
            for (int i = 0; i < b; ++i) {
                for (int j = 0; j < b; ++j) {
                    const int y = std::min(b * r + i, f.height - 1);
                    // Columns past the end repeat the last pixel: with width 100, block column 20
                    // starts at x = 120 and reads x = 99 throughout.
                    const int x = std::min(b * c + j, f.width - 1);
                    const size_t p = static_cast<size_t>(y) * f.width + x;
                    // Layout 0 stores dx and dy side by side at 2p and 2p + 1. The other layout
                    // stores a full plane of dx followed by a plane of dy, so dy lies width *
                    // height entries further on.
                    const float dx = f.flowType == 0 ? f.data[2 * p] : f.data[p];
                    const float dy =
                        f.flowType == 0 ? f.data[2 * p + 1] : f.data[static_cast<size_t>(f.width) * f.height + p];
                    sx += clamp(dx);
                    sy += clamp(dy);
                }
            }
            // The divisor is the full pixel count even at an edge, because repeated pixels were
            // added to the sum as well.
            bx[r * cols + c] = sx / static_cast<float>(b * b);
            by[r * cols + c] = sy / static_cast<float>(b * b);
        }
    }
}

TEST_F(FlowBlocksTest, BothLayoutsMatchThePlainFormulaOverRandomFieldsAndGrids)
{
    struct Grid {
        int w, h, cols, rows;
    };
    // Includes grids whose blocks reach past the field's last row or column: those pixels repeat the edge.
    const Grid grids[] = {{192, 144, 32, 24}, {192, 144, 16, 12}, {96, 72, 16, 12},
                          {100, 144, 32, 24}, {192, 140, 24, 24}, {37, 29, 5, 3}};
    // The fixed seed makes a failure repeatable. Values reach 70 so that some pixels pass the
    // limit of 50 while their neighbours do not, which makes the order of clamping and averaging
    // matter.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-70.0f, 70.0f);
    for (const Grid& g : grids) {
        for (int32_t type : {0, 1}) {
            FlowField field(g.w, g.h, type);
            for (float& v : field.data) {
                v = dist(rng);
            }
            Use(field, g.cols, g.rows);
            calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
            std::vector<float> bx;
            std::vector<float> by;
            ReferenceBlocks(field, g.cols, g.rows, bx, by);
            for (int i = 0; i < g.cols * g.rows; ++i) {
                ASSERT_EQ(Peer(*calc).BlockFlowX()[i], bx[i])
                    << g.w << "x" << g.h << " type " << type << " block " << i;
                ASSERT_EQ(Peer(*calc).BlockFlowY()[i], by[i])
                    << g.w << "x" << g.h << " type " << type << " block " << i;
            }
        }
    }
}

TEST_F(FlowBlocksTest, InterleavedAndPlanarLayoutsGiveTheSameBlocks)
{
    FlowField planar(192, 144, 1);
    FlowField interleaved(192, 144, 0);
    std::mt19937 rng(11);
    // All values stay far below the clamp limit, so a difference between the two results can only
    // come from how the layouts are read.
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    for (int y = 0; y < 144; ++y) {
        for (int x = 0; x < 192; ++x) {
            const float dx = dist(rng);
            const float dy = dist(rng);
            planar.Set(x, y, dx, dy);
            interleaved.Set(x, y, dx, dy);
        }
    }
    Use(planar);
    calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
    // The next call writes into the same block arrays, so the planar result must be copied out
    // first.
    const std::vector<float> px(Peer(*calc).BlockFlowX(), Peer(*calc).BlockFlowX() + 768);
    const std::vector<float> py(Peer(*calc).BlockFlowY(), Peer(*calc).BlockFlowY() + 768);
    Use(interleaved);
    calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
    EXPECT_EQ(std::vector<float>(Peer(*calc).BlockFlowX(), Peer(*calc).BlockFlowX() + 768), px);
    EXPECT_EQ(std::vector<float>(Peer(*calc).BlockFlowY(), Peer(*calc).BlockFlowY() + 768), py);
}

TEST_F(FlowBlocksTest, UnknownFlowTypeReadsNothingAndLogsOncePerBlock)
{
    FlowField field;
    field.Fill(5.0f, 5.0f);
    // The data stays non-zero, so any pixel that was read in spite of the unknown type would show
    // up in the zero checks below.
    field.record.flowType = 2;
    Use(field);
    LogCapture log;
    calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
    // One line for each of the 32 * 24 blocks, not one for each of the 36 pixels inside them.
    EXPECT_EQ(log.Count('E', "unknown flowtype"), 768);
    EXPECT_EQ(CountMotion(768), 0);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(Peer(*calc).BlockFlowX()[i], 0.0f);
        ASSERT_EQ(Peer(*calc).BlockFlowY()[i], 0.0f);
    }
    EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 0.0f);
}

TEST_F(FlowBlocksTest, DegenerateGridsAreReportedAndReadNothing)
{
    FlowField field(192, 144);
    field.Fill(3.0f, 0.0f);
    {
        // No rows: the block arrays keep what they held.
        Use(field, 32, 0);
        // The marker 7 would be lost if the step cleared or filled the arrays before noticing that
        // there are no rows.
        Peer(*calc).BlockFlowX()[0] = 7.0f;
        LogCapture log;
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        // With no rows, both the row count and the block total 32 * 0 are zero divisors, and two
        // lines are expected.
        EXPECT_THAT(log.Strings("E"), ::testing::ElementsAre("E:dividsion error!", "E:dividsion error!"));
        EXPECT_EQ(Peer(*calc).BlockFlowX()[0], 7.0f);
        EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 0.0f);
    }
    {
        // Blocks of zero pixels: two lines per block and zero vectors.
        FlowField tiny(192, 10);
        tiny.Fill(3.0f, 0.0f);
        Use(tiny, 4, 24);
        LogCapture log;
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        EXPECT_EQ(log.Count('E', "dividsion error!"), 2 * 4 * 24);
        for (int i = 0; i < 96; ++i) {
            ASSERT_EQ(Peer(*calc).BlockFlowX()[i], 0.0f);
        }
        EXPECT_EQ(CountMotion(96), 0);
    }
    {
        // Negative sizes: nothing computed, nothing logged by the block step.
        Use(field, -3, -2);
        LogCapture log;
        calc->DetermineBlockIsMotion(Peer(*calc).MotionMap());
        EXPECT_EQ(log.Count('E', "dividsion error!"), 0);
        EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 0.0f);
    }
}

// One refinement example: the map before and after, drawn with # for a moving block, and a name
// that identifies the row on failure.
struct RefineCase {
    const char* name;
    BlockPattern in;
    BlockPattern out;
};

TEST_F(FlowBlocksTest, RefinementKeepsOnlyDenseClusters)
{
    // A block needs at least five moving blocks in its 3 x 3 window, itself included. In a 2 x 2
    // cluster each sees four, so all vanish. In a 3 x 3 cluster a corner sees four, the middle of
    // a side six and the centre nine, which leaves the plus. On the checkerboard a moving block
    // sees itself and four diagonals, exactly five.
    const RefineCase cases[] = {
        {"2x2 cluster vanishes",
         {"........", "........", "..##....", "..##....", "........", "........"},
         {"........", "........", "........", "........", "........", "........"}},
        {"3x3 cluster leaves a plus",
         {"........", ".###....", ".###....", ".###....", "........", "........"},
         {"........", "..#.....", ".###....", "..#.....", "........", "........"}},
        {"top row is always cleared",
         {"########", "########", "........", "........", "........", "........"},
         {"........", ".######.", "........", "........", "........", "........"}},
        {"outer ring is always cleared",
         {"########", "########", "########", "########", "########", "########"},
         {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
        {"checkerboard survives with five of nine",
         {"#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#"},
         {"........", ".#.#.#..", "..#.#.#.", ".#.#.#..", "..#.#.#.", "........"}},
        {"four of nine is not enough",
         {"........", ".#.#....", "..#.....", ".#......", "........", "........"},
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const RefineCase& k : cases) {
        const int rows = 6;
        const int cols = 8;
        std::vector<unsigned char> map = MapFromPattern(k.in, rows, cols);
        // The scratch starts with 9s, so finding only zeros afterwards proves that the refinement
        // cleans it whatever it held before.
        std::vector<unsigned char> scratch(map.size(), 9);
        Peer(*calc).BlockRows() = rows;
        Peer(*calc).BlockCols() = cols;
        calc->RefineMotionBlock(map.data(), scratch.data());
        EXPECT_EQ(PatternFromMap(map.data(), rows, cols), k.out) << k.name;
        EXPECT_EQ(scratch, std::vector<unsigned char>(map.size(), 0)) << k.name;
    }
}

TEST_F(FlowBlocksTest, RefinementFailuresLeaveTheMapUnchanged)
{
    // A successful refinement would erase this 2 x 2 cluster, so finding it intact shows that each
    // failing call left before writing to the map.
    const BlockPattern pattern = {"....", ".##.", ".##.", "...."};
    std::vector<unsigned char> map = MapFromPattern(pattern, 4, 4);
    std::vector<unsigned char> scratch(16, 0);
    Peer(*calc).BlockRows() = 4;
    {
        // A row of zero columns leaves nothing to allocate, and this is reported with the same
        // message as a real allocation failure.
        Peer(*calc).BlockCols() = 0;
        LogCapture log;
        calc->RefineMotionBlock(map.data(), scratch.data());
        EXPECT_THAT(log.Strings("E"), ::testing::ElementsAre("E:allocate memory for vsum fail"));
    }
    Peer(*calc).BlockCols() = 4;
    {
        LogCapture log;
        quorvel_test::ScopedAllocFailure fail(1);
        calc->RefineMotionBlock(map.data(), scratch.data());
        EXPECT_THAT(log.Strings("E"), ::testing::ElementsAre("E:allocate memory for vsum fail"));
    }
    {
        LogCapture log;
        calc->RefineMotionBlock(nullptr, scratch.data());
        calc->RefineMotionBlock(map.data(), nullptr);
        EXPECT_EQ(log.Count('E', "invalid parameters pointer!"), 2);
    }
    // One check at the end covers all the failures above, because they share the same map.
    EXPECT_EQ(PatternFromMap(map.data(), 4, 4), pattern);
}

}  // namespace

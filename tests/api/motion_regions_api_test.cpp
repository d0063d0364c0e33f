// GetMotionRegions as a caller of libquorvel.so sees it: every region of the frame GetMotionState last analysed,
// boxes over whole blocks, mean flow, speed and direction, ids across frames, the block motion map, and what the
// calls that analyse nothing leave of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::LogCapture;
using testing::ElementsAre;

constexpr int kW = 192;  // flow field; 6 x 6 flow pixels per block on the 32 x 24 grid
constexpr int kH = 144;
constexpr int kCols = 32;
constexpr int kRows = 24;
constexpr int kBlock = 24;  // source pixels per block: 768 / 32 and 576 / 24

// Motion confirmed on the second frame with a region and released on the second without.
MotionCalculatorParamIn Params()
{
    MotionCalculatorParamIn in = quorvel_test::DefaultParamIn(kCols, kRows);
    in.motionOnFrames = 1;
    in.motionOffFrames = 1;
    return in;
}

// A planar flow field over a 768 x 576 source, painted a block at a time.
struct Flow {
    std::vector<float> data = std::vector<float>(2 * kW * kH, 0.0f);
    OpticalFlowResult record = quorvel_test::FlowRecord(kW, kH, data.data(), MD_FLOW_PLANAR);
    Flow()
    {
        record.srcHeight = kRows * kBlock;
        record.srcWidth = kCols * kBlock;
    }
    void Clear() { std::fill(data.begin(), data.end(), 0.0f); }
    // Blocks col0 .. col0 + cols - 1 and row0 .. row0 + rows - 1, clipped to the grid.
    void Blocks(int col0, int row0, int cols, int rows, float dx, float dy)
    {
        for (int r = row0; r < row0 + rows; ++r) {
            for (int c = col0; c < col0 + cols; ++c) {
                if (r < 0 || c < 0 || r >= kRows || c >= kCols) {
                    continue;
                }
                for (int y = 6 * r; y < 6 * r + 6; ++y) {
                    for (int x = 6 * c; x < 6 * c + 6; ++x) {
                        data[y * kW + x] = dx;
                        data[kW * kH + y * kW + x] = dy;
                    }
                }
            }
        }
    }
};

bool MapBit(const MdMotionRegionsOut& r, int row, int col)
{
    const int bit = row * r.blockCols + col;
    return ((r.motionMap[bit / 8] >> (bit % 8)) & 1) != 0;
}

std::vector<uint32_t> Ids(const MdMotionRegionsOut& r)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < r.regionsWritten; ++i) {
        ids.push_back(r.regions[i].id);
    }
    return ids;
}

class MotionRegionsApi : public quorvel_test::EnvironmentTest<MOTION_CALCULATOR_ALGO> {
protected:
    void SetUp() override
    {
        EnvironmentTest::SetUp();
        std::memset(&regions, 0, sizeof(regions));
    }

    // One analysed frame, then its report.
    const MdMotionRegionsOut& Frame(Flow& flow)
    {
        EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0);
        EXPECT_EQ(GetMotionRegions(regions, env), 0);
        return regions;
    }
    int NoFlowCall()
    {
        OpticalFlowResult none;
        std::memset(&none, 0, sizeof(none));
        return GetMotionState(none, out, in, env);
    }

    MdMotionRegionsOut regions;
    MotionCalculatorParamIn in = Params();
};

TEST(MotionRegionsApiCalls, MissingEnvironmentOrCalculatorFailsAndLeavesTheRecord)
{
    MdMotionRegionsOut r;
    std::memset(&r, 0x5A, sizeof(r));
    {
        LogCapture log;
        EXPECT_EQ(GetMotionRegions(r, nullptr), 1);
        EXPECT_THAT(log.Strings("EWI"), ElementsAre("E:env is nullptr!"));
    }
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(DOWNSAMPLER_ALGO, config, &env), 0);
    {
        LogCapture log;
        EXPECT_EQ(GetMotionRegions(r, env), 1);
        EXPECT_THAT(log.Strings("EWI"), ElementsAre("E:No MotionCalculator instance exist!"));
    }
    DestroyMotionDetect(env);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof(r); ++i) {
        ASSERT_EQ(bytes[i], 0x5A) << i;
    }
}

TEST_F(MotionRegionsApi, BeforeAnyAnalysedFrameTheWholeRecordIsZero)
{
    std::memset(&regions, 0x5A, sizeof(regions));
    LogCapture log;
    EXPECT_EQ(GetMotionRegions(regions, env), 0);
    EXPECT_TRUE(log.Lines().empty());
    const auto* bytes = reinterpret_cast<const unsigned char*>(&regions);
    for (size_t i = 0; i < sizeof(regions); ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

// Two rectangles of blocks. Refinement takes their corner blocks, which leaves the extent whole: each box reaches
// the far edge of its last block, and the mean flow is that of the blocks the region kept.
TEST_F(MotionRegionsApi, EveryRegionWithItsWholeBlockBoxCountAndMeanFlow)
{
    Flow flow;
    flow.Blocks(4, 4, 4, 4, 2.0f, 0.0f);  // left half faster: columns 4, 5 at 4, columns 6, 7 at 2
    flow.Blocks(4, 4, 2, 4, 4.0f, 0.0f);
    flow.Blocks(20, 10, 5, 4, 0.0f, -2.0f);
    in.blurMode = 1;  // the mode in which the published record shows the region's own box
    in.motionOnFrames = 0;
    const MdMotionRegionsOut& r = Frame(flow);
    EXPECT_EQ(r.frameNumber, 1u);
    EXPECT_EQ(r.blockCols, kCols);
    EXPECT_EQ(r.blockRows, kRows);
    EXPECT_EQ(r.blockWidth, kBlock);
    EXPECT_EQ(r.blockHeight, kBlock);
    ASSERT_EQ(r.regionCount, 2);
    ASSERT_EQ(r.regionsWritten, 2);

    // Largest first: 5 x 4 blocks less 4 corners.
    const MdMotionRegion& b = r.regions[0];
    EXPECT_EQ(b.blockCount, 16);
    EXPECT_EQ(b.left, 20 * kBlock);
    EXPECT_EQ(b.top, 10 * kBlock);
    EXPECT_EQ(b.right, 25 * kBlock);
    EXPECT_EQ(b.bottom, 14 * kBlock);
    EXPECT_FLOAT_EQ(b.dx, 0.0f);
    EXPECT_FLOAT_EQ(b.dy, -2.0f);
    EXPECT_EQ(b.speedLevel, 2);  // 2 <= speed < 4
    EXPECT_EQ(b.direction, 10);  // up

    // 4 x 4 blocks less 4 corners: 2 + 4 blocks at 4, 4 + 2 at 2.
    const MdMotionRegion& a = r.regions[1];
    EXPECT_EQ(a.blockCount, 12);
    EXPECT_EQ(a.left, 4 * kBlock);
    EXPECT_EQ(a.top, 4 * kBlock);
    EXPECT_EQ(a.right, 8 * kBlock);
    EXPECT_EQ(a.bottom, 8 * kBlock);
    EXPECT_FLOAT_EQ(a.dx, 3.0f);
    EXPECT_FLOAT_EQ(a.dy, 0.0f);
    EXPECT_EQ(a.speedLevel, 2);
    EXPECT_EQ(a.direction, 1);  // right
    EXPECT_NE(a.id, 0u);
    EXPECT_NE(b.id, 0u);
    EXPECT_NE(a.id, b.id);

    // The published record keeps its own box rules: two regions, so no box at all, although motion is confirmed.
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.bottom_right_x, 0);
    EXPECT_EQ(out.bottom_right_y, 0);

    // The map holds the blocks before refinement, corners included, and nothing else.
    EXPECT_EQ(r.motionBlocks, 16 + 20);
    EXPECT_TRUE(MapBit(r, 4, 4));
    EXPECT_TRUE(MapBit(r, 7, 7));
    EXPECT_TRUE(MapBit(r, 13, 24));
    EXPECT_FALSE(MapBit(r, 4, 8));
    EXPECT_FALSE(MapBit(r, 3, 4));
    for (int i = (kCols * kRows) / 8; i < MD_MOTION_MAP_BYTES; ++i) {
        EXPECT_EQ(r.motionMap[i], 0) << i;
    }
    for (int i = r.regionsWritten; i < MD_MAX_MOTION_REGIONS; ++i) {
        EXPECT_EQ(r.regions[i].id, 0u);
        EXPECT_EQ(r.regions[i].blockCount, 0);
    }
}

// The mean runs over the region's own blocks, not over its box: a region whose corner blocks were refined away
// (their flow does not count) and whose corners differ from the rest shows it.
TEST_F(MotionRegionsApi, MeanFlowIsOverTheRegionsBlocksOnly)
{
    Flow flow;
    flow.Blocks(10, 8, 3, 3, 1.0f, 1.0f);  // a 3 x 3 square keeps its plus of 5 blocks
    flow.Blocks(10, 8, 1, 1, 9.0f, 9.0f);  // corners, refined away
    flow.Blocks(12, 8, 1, 1, 9.0f, 9.0f);
    flow.Blocks(10, 10, 1, 1, 9.0f, 9.0f);
    flow.Blocks(12, 10, 1, 1, 9.0f, 9.0f);
    flow.Blocks(11, 9, 1, 1, 6.0f, 1.0f);  // centre
    in.blurMode = 1;
    in.motionOnFrames = 0;
    const MdMotionRegionsOut& r = Frame(flow);
    ASSERT_EQ(r.regionCount, 1);
    const MdMotionRegion& g = r.regions[0];
    EXPECT_EQ(g.blockCount, 5);
    EXPECT_EQ(g.left, 10 * kBlock);
    EXPECT_EQ(g.right, 13 * kBlock);
    EXPECT_FLOAT_EQ(g.dx, (4 * 1.0f + 6.0f) / 5.0f);
    EXPECT_FLOAT_EQ(g.dy, 1.0f);
    EXPECT_EQ(g.speedLevel, 2);  // sqrt(4 + 1) = 2.24
    EXPECT_EQ(g.direction, 2);   // 26.6 degrees below +x
    // The published ROI is the same region with its far edges one block short.
    EXPECT_EQ(out.top_left_x, g.left);
    EXPECT_EQ(out.bottom_right_x, g.right - kBlock);
    EXPECT_EQ(out.bottom_right_y, g.bottom - kBlock);
}

// Speed levels and sectors of the mean flow under the frame's thresholds (1, 2, 4), one region at a time.
TEST_F(MotionRegionsApi, SpeedLevelAndDirectionOfTheMeanFlow)
{
    struct Case {
        float dx;
        float dy;
        int level;
        int direction;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0, 1},   {1.0f, 0.0f, 1, 1},  {0.0f, 3.99f, 2, 4},  {-4.0f, 0.0f, 3, 7},
        {-3.0f, -3.0f, 3, 9}, {2.0f, -0.2f, 2, 1}, {1.0f, -1.5f, 1, 11},
    };
    for (const Case& c : cases) {
        Flow flow;
        flow.Blocks(8, 8, 4, 4, c.dx, c.dy);
        const MdMotionRegionsOut& r = Frame(flow);
        ASSERT_EQ(r.regionCount, 1) << c.dx << "," << c.dy;
        EXPECT_EQ(r.regions[0].speedLevel, c.level) << c.dx << "," << c.dy;
        EXPECT_EQ(r.regions[0].direction, c.direction) << c.dx << "," << c.dy;
    }
}

// 7 x 5 squares of 3 x 3 blocks, one block apart: 35 regions of 5 blocks. The record holds 32; the count tells the
// rest, and nothing is written past the record.
TEST_F(MotionRegionsApi, MoreRegionsThanTheRecordHoldsAreCountedNotWritten)
{
    Flow flow;
    for (int gy = 0; gy < 5; ++gy) {
        for (int gx = 0; gx < 7; ++gx) {
            flow.Blocks(1 + 4 * gx, 1 + 4 * gy, 3, 3, 1.0f, 0.0f);
        }
    }
    struct Guarded {
        MdMotionRegionsOut record;
        unsigned char guard[256];
    } g;
    std::memset(&g, 0x5A, sizeof(g));
    ASSERT_EQ(GetMotionState(flow.record, out, in, env), 0);
    ASSERT_EQ(GetMotionRegions(g.record, env), 0);
    EXPECT_EQ(g.record.regionCount, 35);
    EXPECT_EQ(g.record.regionsWritten, MD_MAX_MOTION_REGIONS);
    std::vector<uint32_t> ids = Ids(g.record);
    for (int i = 0; i < MD_MAX_MOTION_REGIONS; ++i) {
        EXPECT_EQ(g.record.regions[i].blockCount, 5) << i;
        EXPECT_EQ(g.record.regions[i].right - g.record.regions[i].left, 3 * kBlock) << i;
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(ids[i], ids[j]) << i << " " << j;
        }
    }
    EXPECT_EQ(g.record.motionBlocks, 35 * 9);
    for (unsigned char b : g.guard) {
        ASSERT_EQ(b, 0x5A);
    }
}

// A checkerboard survives refinement but every block is a region of one, and the scan hands out more labels than
// the region table holds: no region is reported, the whole board is in the map, and nothing is read out of bounds.
TEST_F(MotionRegionsApi, CheckerboardOfMoreLabelsThanTheTableHasNoRegionAndTheWholeMap)
{
    Flow flow;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if ((r + c) % 2 == 0) {
                flow.Blocks(c, r, 1, 1, 3.0f, 0.0f);
            }
        }
    }
    const MdMotionRegionsOut& r = Frame(flow);
    EXPECT_EQ(r.regionCount, 0);
    EXPECT_EQ(r.motionBlocks, kCols * kRows / 2);
    EXPECT_EQ(r.motionMap[0], 0x55);
    EXPECT_EQ(r.motionMap[4], 0xAA);  // row 1 starts with a still block
}

// A caller who asks for the regions gets exactly the published bytes of one who never does.
TEST(MotionRegionsApiState, AskingChangesNoPublishedByte)
{
    MDXmlParam config = DefaultConfig();
    void* quiet = nullptr;
    void* asking = nullptr;
    ASSERT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &quiet), 0);
    ASSERT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &asking), 0);
    MotionCalculatorParamIn in = Params();
    in.blurMode = 1;
    const float table[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(in.blurTable, table, sizeof(table));
    MdParamOut a;
    MdParamOut b;
    std::memset(&a, 0, sizeof(a));
    std::memset(&b, 0, sizeof(b));
    MdMotionRegionsOut r;
    for (int t = 0; t < 30; ++t) {
        Flow flow;
        if (t < 20) {
            flow.Blocks(2 + t, 6, 4, 4, 6.0f, 0.0f);
        }
        if (t % 3 != 0) {
            flow.Blocks(28 - t, 14, 5, 5, -6.0f, 1.0f);
        }
        in.blurMode = t < 15 ? 1 : 0;
        Flow copy = flow;
        copy.record.flow = copy.data.data();
        ASSERT_EQ(GetMotionState(flow.record, a, in, quiet), 0);
        ASSERT_EQ(GetMotionState(copy.record, b, in, asking), 0);
        ASSERT_EQ(GetMotionRegions(r, asking), 0);
        ASSERT_EQ(GetMotionRegions(r, asking), 0);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << t;
    }
    DestroyMotionDetect(quiet);
    DestroyMotionDetect(asking);
}

TEST_F(MotionRegionsApi, AskingTwiceAboutOneFrameGivesTheSameRecord)
{
    Flow flow;
    flow.Blocks(4, 4, 4, 4, 2.0f, 0.0f);
    flow.Blocks(20, 10, 4, 4, -2.0f, 0.0f);
    MdMotionRegionsOut first;
    ASSERT_EQ(GetMotionState(flow.record, out, in, env), 0);
    ASSERT_EQ(GetMotionRegions(first, env), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GetMotionRegions(regions, env), 0);
        EXPECT_EQ(std::memcmp(&first, &regions, sizeof(first)), 0);
    }
}

// Two objects cross: each keeps its id while apart, the merged region shows the older one, and when they part each
// takes its own id back. One then stops, the other leaves; a newcomer gets an id never used before.
TEST_F(MotionRegionsApi, IdsFollowCrossingStoppingLeavingAndEnteringMovers)
{
    Flow flow;
    uint32_t idA = 0;
    uint32_t idB = 0;
    int merged = 0;
    // A moves right one block per frame (6 flow pixels), B left, on the same rows 8..11: while they overlap they are one
    // region, and only their motion before tells which part is which when they part.
    for (int t = 0; t <= 18; ++t) {
        flow.Clear();
        const int aCol = 3 + t;
        const int bCol = 25 - t;
        flow.Blocks(aCol, 8, 4, 4, 6.0f, 0.0f);
        flow.Blocks(bCol, 8, 4, 4, -6.0f, 0.0f);
        const MdMotionRegionsOut& r = Frame(flow);
        if (t == 0) {
            ASSERT_EQ(r.regionCount, 2);
            idA = r.regions[0].left == aCol * kBlock ? r.regions[0].id : r.regions[1].id;
            idB = r.regions[0].left == aCol * kBlock ? r.regions[1].id : r.regions[0].id;
            EXPECT_NE(idA, idB);
            continue;
        }
        if (r.regionCount == 1) {
            ++merged;
            EXPECT_EQ(r.regions[0].id, idA < idB ? idA : idB) << t;
            continue;
        }
        ASSERT_EQ(r.regionCount, 2) << t;
        for (int i = 0; i < 2; ++i) {
            const MdMotionRegion& g = r.regions[i];
            if (g.left == aCol * kBlock) {
                EXPECT_EQ(g.id, idA) << t;
            } else {
                EXPECT_EQ(g.left, bCol * kBlock) << t;
                EXPECT_EQ(g.id, idB) << t;
            }
        }
    }
    EXPECT_GE(merged, 3);

    // A stops at column 21 (its flow is zero, so its region goes); B goes on and leaves at the left edge.
    int bLeftAt = -1;
    for (int t = 19; t <= 30; ++t) {
        flow.Clear();
        const int bCol = 25 - t;
        flow.Blocks(bCol, 8, 4, 4, -6.0f, 0.0f);
        const MdMotionRegionsOut& r = Frame(flow);
        for (int i = 0; i < r.regionsWritten; ++i) {
            EXPECT_EQ(r.regions[i].id, idB) << t;
        }
        if (r.regionCount == 0 && bLeftAt < 0) {
            bLeftAt = t;
        }
    }
    EXPECT_GT(bLeftAt, 19);

    // C enters from the right: a new id, above every id used so far.
    for (int t = 0; t < 5; ++t) {
        flow.Clear();
        flow.Blocks(30 - t, 12, 4, 4, -6.0f, 0.0f);
        const MdMotionRegionsOut& r = Frame(flow);
        if (r.regionCount == 0) {
            continue;  // too little of it in view yet
        }
        ASSERT_EQ(r.regionCount, 1) << t;
        EXPECT_GT(r.regions[0].id, idA > idB ? idA : idB) << t;
    }
}

// A mover that pauses briefly keeps its id; one that stays away longer than MD_REGION_ID_KEEP_FRAMES comes back new.
TEST_F(MotionRegionsApi, AShortPauseKeepsTheIdALongOneDoesNot)
{
    Flow flow;
    auto step = [&](int col, bool moving) -> const MdMotionRegionsOut& {
        flow.Clear();
        if (moving) {
            flow.Blocks(col, 8, 4, 4, 1.5f, 0.0f);
        }
        return Frame(flow);
    };
    const uint32_t id = step(5, true).regions[0].id;
    EXPECT_EQ(step(5, true).regions[0].id, id);
    EXPECT_EQ(step(5, false).regionCount, 0);
    EXPECT_EQ(step(5, false).regionCount, 0);
    EXPECT_EQ(step(6, true).regions[0].id, id);
    for (int t = 0; t <= MD_REGION_ID_KEEP_FRAMES; ++t) {
        EXPECT_EQ(step(6, false).regionCount, 0);
    }
    const MdMotionRegionsOut& back = step(6, true);
    ASSERT_EQ(back.regionCount, 1);
    EXPECT_GT(back.regions[0].id, id);
}

// A caller who asks only every third frame: the prediction covers the frames between, and the ids hold.
TEST_F(MotionRegionsApi, IdsHoldWhenTheCallerAsksSeldom)
{
    Flow flow;
    std::vector<uint32_t> seen;
    for (int t = 0; t < 18; ++t) {
        flow.Clear();
        flow.Blocks(2 + t, 4, 4, 4, 6.0f, 0.0f);
        flow.Blocks(26 - t, 14, 4, 4, -6.0f, 0.0f);
        ASSERT_EQ(GetMotionState(flow.record, out, in, env), 0);
        if (t % 3 != 0) {
            continue;
        }
        ASSERT_EQ(GetMotionRegions(regions, env), 0);
        ASSERT_EQ(regions.regionCount, 2) << t;
        std::vector<uint32_t> ids = Ids(regions);
        if (regions.regions[0].top != 4 * kBlock) {
            std::swap(ids[0], ids[1]);  // equal sizes: the order follows the labels; keep A first
        }
        if (seen.empty()) {
            seen = ids;
        }
        EXPECT_EQ(ids, seen) << t;
        EXPECT_EQ(regions.frameNumber, static_cast<uint32_t>(t + 1));
    }
}

// Calls that analyse nothing leave the report of the last analysed frame: no flow, a field beyond the limits, a grid
// beyond the buffers. The no-flow reset (the fifth such call in a row) empties it, and the ids start afresh.
TEST_F(MotionRegionsApi, RefusedAndNoFlowCallsKeepTheLastAnalysedFrameUntilTheReset)
{
    Flow flow;
    flow.Blocks(6, 6, 4, 4, 2.0f, 1.0f);
    MdMotionRegionsOut analysed = Frame(flow);
    ASSERT_EQ(analysed.regionCount, 1);
    const uint32_t id = analysed.regions[0].id;

    // A grid too large is refused after the calculator has taken its parameters; the report keeps the analysed grid.
    MotionCalculatorParamIn wide = in;
    wide.blockCols = 33;
    wide.ofThred = 100.0f;
    EXPECT_EQ(GetMotionState(flow.record, out, wide, env), 0);
    ASSERT_EQ(GetMotionRegions(regions, env), 0);
    EXPECT_EQ(std::memcmp(&regions, &analysed, sizeof(regions)), 0);

    // A field wider than the flow estimator makes is refused whole.
    std::vector<float> big(2 * 200 * 100, 5.0f);
    OpticalFlowResult tooWide = flow.record;
    tooWide.flowWidth = 200;
    tooWide.flowHeight = 100;
    tooWide.flow = big.data();
    EXPECT_EQ(GetMotionState(tooWide, out, in, env), 1);
    ASSERT_EQ(GetMotionRegions(regions, env), 0);
    EXPECT_EQ(std::memcmp(&regions, &analysed, sizeof(regions)), 0);

    for (int call = 1; call <= 4; ++call) {
        EXPECT_EQ(NoFlowCall(), 1);
        ASSERT_EQ(GetMotionRegions(regions, env), 0);
        EXPECT_EQ(std::memcmp(&regions, &analysed, sizeof(regions)), 0) << call;
    }
    EXPECT_EQ(NoFlowCall(), 1);  // the reset
    ASSERT_EQ(GetMotionRegions(regions, env), 0);
    EXPECT_EQ(regions.frameNumber, 1u);
    EXPECT_EQ(regions.regionCount, 0);
    EXPECT_EQ(regions.regionsWritten, 0);
    EXPECT_EQ(regions.motionBlocks, 0);
    EXPECT_EQ(regions.blockCols, 0);

    // The same object after the reset is a new mover.
    const MdMotionRegionsOut& after = Frame(flow);
    EXPECT_EQ(after.frameNumber, 2u);
    ASSERT_EQ(after.regionCount, 1);
    EXPECT_EQ(after.regions[0].left, analysed.regions[0].left);
    EXPECT_GT(after.regions[0].id, id);
}

}  // namespace

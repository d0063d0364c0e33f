/*
 * Checks the part of a frame's JSON that describes motion regions: the list, the full count and
 * the motion map as hex. Region fills one entry, RegionsPart turns a FrameResult into text, and
 * the tests compare or search that text. The counts and the grid size in the record decide how
 * much of its fixed arrays is read, so values that do not fit the arrays are tried as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/frame_record.h"
#include "output/region_record.h"

namespace quorvel_tool {
namespace {

MdMotionRegion Region(uint32_t id, int left, int top, int right, int bottom, int blocks, float dx, float dy, int level,
                      int direction)
{
    MdMotionRegion g{};
    g.id = id;
    g.left = left;
    g.top = top;
    g.right = right;
    g.bottom = bottom;
    g.blockCount = blocks;
    g.dx = dx;
    g.dy = dy;
    g.speedLevel = level;
    g.direction = direction;
    return g;
}

// WriteRegions emits keyed members only, so it needs an open object around it; the wrapper makes
// the result complete JSON.
std::string RegionsPart(const FrameResult& r)
{
    JsonWriter j;
    j.BeginObject();
    WriteRegions(r, j);
    j.EndObject();
    return j.Text();
}

TEST(RegionRecord, EveryListedRegionAndTheMapInTheLibrarysBitOrder)
{
    FrameResult r;
    r.regionsCalled = true;
    MdMotionRegionsOut& m = r.regions;
    m.regionCount = 2;
    m.regionsWritten = 2;
    m.blockCols = 4;
    m.blockRows = 3;
    m.blockWidth = 192;
    m.blockHeight = 192;
    m.motionBlocks = 3;
    m.motionMap[0] = 0x21;  // blocks 0 and 5: (0, 0) and (1, 1)
    m.motionMap[1] = 0x08;  // block 11: (2, 3)
    m.motionMap[2] = 0xFF;  // past the 12 blocks of the grid: not written
    m.regions[0] = Region(7, 0, 0, 384, 384, 3, 1.5f, -0.25f, 2, 1);
    m.regions[1] = Region(9, 576, 384, 768, 576, 1, 0.0f, 0.0f, 0, 4);
    // The hex goes byte by byte, high digit first: 12 blocks round up to 2 bytes, 0x21 and 0x08,
    // giving 2108.
    EXPECT_EQ(RegionsPart(r),
              "{\"regions\":[{\"id\":7,\"left\":0,\"top\":0,\"right\":384,\"bottom\":384,\"blocks\":3,\"dx\":1.5,"
              "\"dy\":-0.25,\"speed_level\":2,\"direction\":1},{\"id\":9,\"left\":576,\"top\":384,\"right\":768,"
              "\"bottom\":576,\"blocks\":1,\"dx\":0,\"dy\":0,\"speed_level\":0,\"direction\":4}],\"region_count\":2,"
              "\"motion_map\":{\"cols\":4,\"rows\":3,\"blocks\":3,\"hex\":\"2108\"}}");
}

TEST(RegionRecord, AnAnalysedFrameWithoutRegionsHasAnEmptyListAndNotAFrameWithoutAnalysis)
{
    FrameResult r;
    r.regionsCalled = true;
    r.regions.blockCols = 32;
    r.regions.blockRows = 24;
    const std::string part = RegionsPart(r);
    EXPECT_NE(part.find("\"regions\":[],\"region_count\":0,"), std::string::npos) << part;
    // 32 x 24 = 768 blocks take 96 bytes, so 192 hex digits, zeros included.
    EXPECT_NE(part.find("\"hex\":\"" + std::string(192, '0') + "\""), std::string::npos) << part;
    r.regionsCalled = false;
    // Only regionsCalled changed: it decides between an empty list and null.
    EXPECT_EQ(RegionsPart(r), "{\"regions\":null,\"region_count\":null,\"motion_map\":null}");
}

// The library lists MD_MAX_MOTION_REGIONS and counts the rest; the record says how many there were.
TEST(RegionRecord, RegionsBeyondTheRecordAreCountedNotListed)
{
    FrameResult r;
    r.regionsCalled = true;
    r.regions.regionCount = 35;
    r.regions.regionsWritten = MD_MAX_MOTION_REGIONS;
    for (int i = 0; i < MD_MAX_MOTION_REGIONS; ++i) {
        r.regions.regions[i] = Region(static_cast<uint32_t>(i + 1), 0, 0, 24, 24, 5, 1.0f, 0.0f, 1, 1);
    }
    const std::string part = RegionsPart(r);
    size_t ids = 0;
    for (size_t at = part.find("\"id\":"); at != std::string::npos; at = part.find("\"id\":", at + 1)) {
        ++ids;
    }
    EXPECT_EQ(ids, static_cast<size_t>(MD_MAX_MOTION_REGIONS));
    EXPECT_NE(part.find("\"region_count\":35"), std::string::npos);
    // A damaged count never walks past the record.
    r.regions.regionsWritten = 1000;
    EXPECT_EQ(ListedRegions(r.regions), MD_MAX_MOTION_REGIONS);
    // A negative count is raised to 0, just as a large one is lowered to MD_MAX_MOTION_REGIONS.
    r.regions.regionsWritten = -3;
    EXPECT_EQ(ListedRegions(r.regions), 0);
}

TEST(RegionRecord, MotionMapHexOfTheGridOnly)
{
    MdMotionRegionsOut m{};
    m.blockCols = 32;
    m.blockRows = 24;
    m.motionMap[0] = 0x80;   // block 7
    // Byte 95 is the last of the 96: 95 * 8 = 760, and its two digits start at 95 * 2 = 190.
    m.motionMap[95] = 0x01;  // block 760
    const std::string hex = MotionMapHex(m);
    ASSERT_EQ(hex.size(), 192u);
    EXPECT_EQ(hex.substr(0, 2), "80");
    EXPECT_EQ(hex.substr(190, 2), "01");
    m.blockCols = 3;
    m.blockRows = 3;  // 9 blocks: two bytes
    // Block 7 is still set in the first byte, while byte 95 now lies outside the grid.
    EXPECT_EQ(MotionMapHex(m), "8000");
    m.blockCols = 33;
    m.blockRows = 24;  // more blocks than the map has bits
    // 33 x 24 = 792 blocks exceed the 768 bits; the result is empty rather than a cut-off map.
    EXPECT_EQ(MotionMapHex(m), "");
    m.blockCols = 0;
    EXPECT_EQ(MotionMapHex(m), "");
}

}  // namespace
}  // namespace quorvel_tool

/*
 * Turns the motion regions of one frame into JSON fields and supplies the bounded region count and
 * checked motion map that the overlay also relies on. WriteRegions adds its keys to the object the
 * caller has open, taking the list length from ListedRegions and the map text from MotionMapHex.
 */
#include "output/region_record.h"

#include <cstdio>

namespace quorvel_tool {

int ListedRegions(const MdMotionRegionsOut& m)
{
    const int n = m.regionsWritten;
    // Clamping the reported count keeps loops over the regions array inside its limit, whatever
    // the record says.
    return n < 0 ? 0 : (n > MD_MAX_MOTION_REGIONS ? MD_MAX_MOTION_REGIONS : n);
}

void RegionBox(const MdMotionRegion& g, int box[4])
{
    box[0] = g.left;
    box[1] = g.top;
    box[2] = g.right;
    box[3] = g.bottom;
}

std::string MotionMapHex(const MdMotionRegionsOut& m)
{
    std::string hex;
    const long cells = static_cast<long>(m.blockCols) * m.blockRows;
    // Each dimension is tested by itself because two negative ones would give a positive product.
    if (m.blockCols < 1 || m.blockRows < 1 || cells > 8L * MD_MOTION_MAP_BYTES) {
        return hex;
    }
    // A partly used last byte is written too: a 10 x 3 grid has 30 cells, so 4 bytes and 8 digits.
    for (long i = 0; i < (cells + 7) / 8; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof(buf), "%02x", m.motionMap[i]);
        hex += buf;
    }
    return hex;
}

void WriteRegions(const FrameResult& r, JsonWriter& j)
{
    if (!r.regionsCalled) {
        // The same three keys appear as for an analysed frame, so readers find them on either kind
        // of line.
        j.Null("regions").Null("region_count").Null("motion_map");
        return;
    }
    const MdMotionRegionsOut& m = r.regions;
    j.BeginArray("regions");
    for (int i = 0; i < ListedRegions(m); ++i) {
        const MdMotionRegion& g = m.regions[i];
        j.BeginObject()
            .Int("id", g.id)
            .Int("left", g.left)
            .Int("top", g.top)
            .Int("right", g.right)
            .Int("bottom", g.bottom)
            .Int("blocks", g.blockCount)
            .Double("dx", g.dx)
            .Double("dy", g.dy)
            .Int("speed_level", g.speedLevel)
            .Int("direction", g.direction)
            .EndObject();
    }
    j.EndArray();
    j.Int("region_count", m.regionCount);
    j.BeginObject("motion_map")
        .Int("cols", m.blockCols)
        .Int("rows", m.blockRows)
        .Int("blocks", m.motionBlocks)
        .String("hex", MotionMapHex(m))
        .EndObject();
}

}  // namespace quorvel_tool

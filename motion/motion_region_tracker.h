// Ids for the motion regions of successive reports: a region takes the id of the mover it overlaps most, so that the
// same mover keeps its id from one report to the next. Fixed tables, no allocation; it runs only when the regions
// are asked for.
#ifndef QUORVEL_MOTION_MOTION_REGION_TRACKER_H
#define QUORVEL_MOTION_MOTION_REGION_TRACKER_H

#include <cstdint>

#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

// One region of the frame being matched: its box in source pixels (right and bottom exclusive) and its motion in
// source pixels per analysed frame.
struct MdRegionBox {
    float left;
    float top;
    float right;
    float bottom;
    float vx;
    float vy;
};

class MotionRegionTracker {
public:
    // Movers remembered at once: every region a report can hold, and as many again that are out of sight or merged.
    static constexpr int kMaxMovers = 2 * MD_MAX_MOTION_REGIONS;
    // A mover that has been part of a merged region for longer than this many analysed frames is forgotten.
    static constexpr int32_t kMergedKeepFrames = MD_REGION_ID_MERGED_FRAMES;

    // Forgets every mover; the ids handed out so far stay used.
    void Reset();
    // Assigns ids[i] to regions[i] (count of them, at most MD_MAX_MOTION_REGIONS) of a frame `gap` analysed frames
    // after the previous call's frame (gap >= 1), and remembers the movers for the next call.
    void Match(const MdRegionBox* regions, int count, int64_t gap, uint32_t* ids);

private:
    friend class MotionRegionTrackerTestPeer;

    struct Mover {
        uint32_t id;
        MdRegionBox box;       // last own box, or the one predicted from it while unseen or merged
        int32_t unseenFrames;  // analysed frames since it last overlapped a region
        int32_t mergedFrames;  // analysed frames it has been part of a region shared with other movers
        bool live;
    };

    uint32_t NewId();
    // A free slot, or the one of the mover least recently seen that is not in `busy`; -1 when every slot is busy.
    int FreeSlot(const bool* busy) const;

    Mover mMovers[kMaxMovers] = {};
    uint32_t mNextId = 1;  // 0 once every id has been handed out
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_MOTION_REGION_TRACKER_H

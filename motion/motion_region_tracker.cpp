// Region ids: overlap of each remembered mover's predicted box with the regions of the frame.
#include "motion/motion_region_tracker.h"

namespace ZQ_ALGO {

namespace {

// Counters only need to pass the keep limits; saturating keeps a huge gap from wrapping them.
int32_t Advanced(int32_t count, int64_t gap)
{
    const int64_t next = static_cast<int64_t>(count) + gap;
    return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

float OverlapArea(const MdRegionBox& a, const MdRegionBox& b)
{
    const float w = (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
    const float h = (a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top);
    return (w > 0.0f && h > 0.0f) ? w * h : 0.0f;
}

// Shifts [lo, hi) to lie inside [wLo, wHi); a span longer than that is centred on it.
void KeepSpanInside(float& lo, float& hi, float wLo, float wHi)
{
    float shift = 0.0f;
    if (hi - lo >= wHi - wLo) {
        shift = (wLo + wHi) * 0.5f - (lo + hi) * 0.5f;
    } else if (lo < wLo) {
        shift = wLo - lo;
    } else if (hi > wHi) {
        shift = wHi - hi;
    }
    lo += shift;
    hi += shift;
}

// A merged mover is not seen on its own: its box goes on with its own motion, but stays within the region it is
// part of, so that when the region parts each mover finds its own side again.
void KeepInside(MdRegionBox& box, const MdRegionBox& within)
{
    KeepSpanInside(box.left, box.right, within.left, within.right);
    KeepSpanInside(box.top, box.bottom, within.top, within.bottom);
}

// Ids rise with every new mover, so the lower one is the older; 0 (ids exhausted) counts as the newest.
bool Older(uint32_t a, uint32_t b) { return a != 0 && (b == 0 || a < b); }

constexpr int kNoRegion = -1;
constexpr int kNewMover = -2;

}  // namespace

void MotionRegionTracker::Reset()
{
    for (Mover& m : mMovers) {
        m = Mover{};
    }
}

uint32_t MotionRegionTracker::NewId()
{
    const uint32_t id = mNextId;
    if (mNextId != 0) {
        ++mNextId;  // wraps to 0 after the last id, which then stays 0
    }
    return id;
}

int MotionRegionTracker::FreeSlot(const bool* busy) const
{
    int slot = -1;
    for (int m = 0; m < kMaxMovers; ++m) {
        if (!mMovers[m].live) {
            return m;
        }
        if (!busy[m] && (slot < 0 || mMovers[m].unseenFrames > mMovers[slot].unseenFrames)) {
            slot = m;
        }
    }
    return slot;
}

void MotionRegionTracker::Match(const MdRegionBox* regions, int count, int64_t gap, uint32_t* ids)
{
    if (count < 0 || regions == nullptr || ids == nullptr) {
        count = 0;
    }
    count = count < MD_MAX_MOTION_REGIONS ? count : MD_MAX_MOTION_REGIONS;
    const int64_t g = gap < 1 ? 1 : gap;
    const float frames = static_cast<float>(g);

    // Each mover's box moves on by its motion over the frames since it was last matched, and picks the region it
    // overlaps most (the first of equal overlaps, so the larger region).
    int pick[kMaxMovers];
    bool busy[kMaxMovers];
    for (int m = 0; m < kMaxMovers; ++m) {
        pick[m] = kNoRegion;
        Mover& mover = mMovers[m];
        if (mover.live) {
            MdRegionBox& b = mover.box;
            b.left += b.vx * frames;
            b.right += b.vx * frames;
            b.top += b.vy * frames;
            b.bottom += b.vy * frames;
            float best = 0.0f;
            for (int i = 0; i < count; ++i) {
                const float area = OverlapArea(b, regions[i]);
                if (area > best) {
                    best = area;
                    pick[m] = i;
                }
            }
        }
        busy[m] = pick[m] != kNoRegion;
    }

    for (int i = 0; i < count; ++i) {
        int owner = -1;
        int pickers = 0;
        for (int m = 0; m < kMaxMovers; ++m) {
            if (pick[m] == i) {
                ++pickers;
                owner = (owner < 0 || Older(mMovers[m].id, mMovers[owner].id)) ? m : owner;
            }
        }
        if (pickers == 0) {
            ids[i] = NewId();
            const int slot = FreeSlot(busy);
            if (slot >= 0) {
                mMovers[slot] = Mover{ids[i], regions[i], 0, 0, true};
                busy[slot] = true;
                pick[slot] = kNewMover;
            }
            continue;
        }
        ids[i] = mMovers[owner].id;
        if (pickers == 1) {
            Mover& mover = mMovers[owner];
            mover.box = regions[i];
            mover.unseenFrames = 0;
            mover.mergedFrames = 0;
            continue;
        }
        // Several movers in one region: the region shows the oldest; each keeps its own box and motion.
        for (int m = 0; m < kMaxMovers; ++m) {
            if (pick[m] != i) {
                continue;
            }
            Mover& mover = mMovers[m];
            mover.unseenFrames = 0;
            mover.mergedFrames = Advanced(mover.mergedFrames, g);
            KeepInside(mover.box, regions[i]);
            if (m != owner && mover.mergedFrames > kMergedKeepFrames) {
                mover = Mover{};
            }
        }
    }

    for (int m = 0; m < kMaxMovers; ++m) {
        Mover& mover = mMovers[m];
        if (!mover.live || pick[m] != kNoRegion) {
            continue;
        }
        mover.unseenFrames = Advanced(mover.unseenFrames, g);
        if (mover.unseenFrames > MD_REGION_ID_KEEP_FRAMES) {
            mover = Mover{};
        }
    }
}

}  // namespace ZQ_ALGO

// The region ids at their limits: ids running out, more movers than the tracker remembers, movers merged for long,
// and a caller asking after a gap.
#include <gtest/gtest.h>

#include <vector>

#include "motion/motion_region_tracker.h"

namespace ZQ_ALGO {

class MotionRegionTrackerTestPeer {
public:
    explicit MotionRegionTrackerTestPeer(MotionRegionTracker& t) : t_(t) {}
    auto& NextId() { return t_.mNextId; }
    int LiveMovers() const
    {
        int n = 0;
        for (const auto& m : t_.mMovers) {
            n += m.live ? 1 : 0;
        }
        return n;
    }

private:
    MotionRegionTracker& t_;
};

namespace {

MdRegionBox Box(float left, float top, float width, float height, float vx = 0.0f, float vy = 0.0f)
{
    return MdRegionBox{left, top, left + width, top + height, vx, vy};
}

std::vector<uint32_t> Match(MotionRegionTracker& t, const std::vector<MdRegionBox>& boxes, int64_t gap = 1)
{
    std::vector<uint32_t> ids(MD_MAX_MOTION_REGIONS, 12345u);
    t.Match(boxes.data(), static_cast<int>(boxes.size()), gap, ids.data());
    ids.resize(boxes.size());
    return ids;
}

TEST(MotionRegionTracker, IdsRunOutToZeroAndStayThere)
{
    MotionRegionTracker t;
    MotionRegionTrackerTestPeer(t).NextId() = 4294967294u;
    EXPECT_EQ(Match(t, {Box(0, 0, 50, 50)}), (std::vector<uint32_t>{4294967294u}));
    EXPECT_EQ(Match(t, {Box(0, 0, 50, 50), Box(200, 0, 50, 50)}), (std::vector<uint32_t>{4294967294u, 4294967295u}));
    EXPECT_EQ(Match(t, {Box(0, 0, 50, 50), Box(200, 0, 50, 50), Box(400, 0, 50, 50), Box(600, 0, 50, 50)}),
              (std::vector<uint32_t>{4294967294u, 4294967295u, 0u, 0u}));
    EXPECT_EQ(MotionRegionTrackerTestPeer(t).NextId(), 0u);
}

// Every frame a full report of movers that overlap nothing seen before: the oldest unseen movers make room, and the
// ids keep rising.
TEST(MotionRegionTracker, MoreMoversThanItRemembersEvictTheLongestUnseen)
{
    MotionRegionTracker t;
    uint32_t expected = 1;
    for (int frame = 0; frame < 5; ++frame) {
        std::vector<MdRegionBox> boxes;
        for (int i = 0; i < MD_MAX_MOTION_REGIONS; ++i) {
            boxes.push_back(Box(1000.0f * frame + 20.0f * i, 0, 10, 10));
        }
        const std::vector<uint32_t> ids = Match(t, boxes);
        for (uint32_t id : ids) {
            EXPECT_EQ(id, expected++);
        }
        EXPECT_LE(MotionRegionTrackerTestPeer(t).LiveMovers(), MotionRegionTracker::kMaxMovers);
    }
}

// Two movers in one region show the older; the younger is kept for kMergedKeepFrames frames and then forgotten,
// so a part that comes out after that is new.
TEST(MotionRegionTracker, AMoverMergedForTooLongIsForgotten)
{
    for (int mergedFrames : {5, MotionRegionTracker::kMergedKeepFrames + 1}) {
        MotionRegionTracker t;
        const std::vector<uint32_t> first = Match(t, {Box(0, 0, 40, 40), Box(60, 0, 40, 40)});
        ASSERT_EQ(first, (std::vector<uint32_t>{1u, 2u}));
        for (int f = 0; f < mergedFrames; ++f) {
            EXPECT_EQ(Match(t, {Box(0, 0, 100, 40)}), (std::vector<uint32_t>{1u})) << f;
        }
        const std::vector<uint32_t> parted = Match(t, {Box(0, 0, 40, 40), Box(60, 0, 40, 40)});
        EXPECT_EQ(parted[0], 1u);
        EXPECT_EQ(parted[1], mergedFrames <= MotionRegionTracker::kMergedKeepFrames ? 2u : 3u) << mergedFrames;
    }
}

// A merged mover's box goes on with its own motion but is held inside the region it is part of: two movers that
// stop side by side (one still heading off when they met) each find their own side when they part.
TEST(MotionRegionTracker, AMergedMoverIsHeldInsideItsRegion)
{
    MotionRegionTracker t;
    ASSERT_EQ(Match(t, {Box(0, 0, 40, 40), Box(60, 0, 40, 40, 10.0f, 0.0f)}), (std::vector<uint32_t>{1u, 2u}));
    for (int f = 0; f < 2 * MD_REGION_ID_KEEP_FRAMES; ++f) {
        EXPECT_EQ(Match(t, {Box(0, 0, 100, 40)}), (std::vector<uint32_t>{1u})) << f;
    }
    EXPECT_EQ(Match(t, {Box(0, 0, 40, 40), Box(60, 0, 40, 40)}), (std::vector<uint32_t>{1u, 2u}));
}

// The movers' boxes move on by their motion over the frames since the last call: a fast mover asked about five
// frames later is still found.
TEST(MotionRegionTracker, PredictionCoversTheGapBetweenCalls)
{
    MotionRegionTracker t;
    EXPECT_EQ(Match(t, {Box(0, 0, 40, 40, 30.0f, 0.0f)}), (std::vector<uint32_t>{1u}));
    EXPECT_EQ(Match(t, {Box(150, 0, 40, 40, 30.0f, 0.0f)}, 5), (std::vector<uint32_t>{1u}));
    // The same jump after one frame is a new mover, and the first, unseen, is kept.
    EXPECT_EQ(Match(t, {Box(450, 0, 40, 40, 30.0f, 0.0f)}, 1), (std::vector<uint32_t>{2u}));
    EXPECT_EQ(MotionRegionTrackerTestPeer(t).LiveMovers(), 2);
}

TEST(MotionRegionTracker, ResetForgetsTheMoversButNotTheIds)
{
    MotionRegionTracker t;
    Match(t, {Box(0, 0, 40, 40)});
    t.Reset();
    EXPECT_EQ(MotionRegionTrackerTestPeer(t).LiveMovers(), 0);
    EXPECT_EQ(Match(t, {Box(0, 0, 40, 40)}), (std::vector<uint32_t>{2u}));
}

}  // namespace
}  // namespace ZQ_ALGO

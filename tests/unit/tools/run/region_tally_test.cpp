/*
 * Feeds hand-built frame records to a RegionTally and checks its counters, its ranking of ids, and
 * the text and JSON made from them. Frames without a region report stay out of the reported total,
 * and overlap with a known object is averaged only over frames where that object is visible.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/region_tally.h"
#include "run/runner.h"

namespace quorvel_tool {
namespace {

// Builds a record with one 96 x 96 region per id, side by side with 4-pixel gaps. A negative
// `count` means the total equals the regions written; a larger value imitates a frame with more
// regions than the record holds.
FrameResult Reported(bool confirmed, std::initializer_list<uint32_t> ids, int count = -1)
{
    FrameResult r;
    r.stateCalled = true;
    r.state.motionState = confirmed ? 1 : 0;
    r.regionsCalled = true;
    int i = 0;
    for (uint32_t id : ids) {
        MdMotionRegion& g = r.regions.regions[i++];
        g.id = id;
        // `i` has already advanced here, so the first region spans x 100 to 196 and the second 200
        // to 296.
        g.left = 100 * i;
        g.top = 100;
        g.right = 100 * i + 96;
        g.bottom = 196;
    }
    r.regions.regionsWritten = i;
    r.regions.regionCount = count < 0 ? i : count;
    return r;
}

TEST(RegionTally, FramesIdsAndTheLongestLived)
{
    RegionTally t;
    const FrameTruth none;
    t.Add(0, FrameResult(), none);  // first frame: no state, no report
    t.Add(1, Reported(false, {1}), none);
    t.Add(2, Reported(true, {1, 2}), none);
    // Confirmed but without a region, which is what separates the 4 confirmed frames from the 3
    // confirmed with a region.
    t.Add(3, Reported(true, {}), none);
    // Two regions written out of 40 found: the one frame beyond the record. Only the written ids
    // are tallied.
    t.Add(4, Reported(true, {2, 3}, 40), none);
    t.Add(5, Reported(true, {2}), none);
    EXPECT_EQ(t.ReportedFrames(), 5);
    EXPECT_EQ(t.FramesWithRegion(), 4);
    EXPECT_EQ(t.ConfirmedFrames(), 4);
    EXPECT_EQ(t.ConfirmedWithRegion(), 3);
    EXPECT_EQ(t.FramesBeyondRecord(), 1);
    EXPECT_EQ(t.DistinctIds(), 3);
    const auto longest = t.LongestLived();
    ASSERT_EQ(longest.size(), 3u);
    // Id 2 is in frames 2, 4 and 5. The gap at frame 3 neither splits its life nor adds to its 3
    // frames.
    EXPECT_EQ(longest[0].id, 2u);
    EXPECT_EQ(longest[0].frames, 3);
    EXPECT_EQ(longest[0].first, 2);
    EXPECT_EQ(longest[0].last, 5);
    EXPECT_EQ(longest[1].id, 1u);  // most frames first: 2, then 1
    EXPECT_EQ(longest[2].id, 3u);
    EXPECT_EQ(t.LongestLived(1).size(), 1u);

    RunSummary s;
    s.regions = t;
    const std::string json = SummaryJson(s);
    EXPECT_NE(json.find(
                  "\"regions\":{\"frames_reported\":5,\"frames_with_region\":4,\"frames_confirmed\":4,"
                  "\"frames_confirmed_with_region\":3,\"frames_beyond_record\":1,\"distinct_ids\":3,"
                  "\"longest_lived\":[{\"id\":2,\"frames\":3,\"first\":2,\"last\":5},"
                  "{\"id\":1,\"frames\":2,\"first\":1,\"last\":2},{\"id\":3,\"frames\":1,\"first\":4,\"last\":4}]}"),
              std::string::npos)
        << json;
    const std::string text = t.Text();
    EXPECT_NE(text.find("at least one in 4 of 5 analysed frames; in 3 of the 4 with motion confirmed; 3 distinct ids"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("2 (3 frames, 2..5), 1 (2 frames, 1..2), 3 (1 frame, 4..4)"), std::string::npos) << text;
    EXPECT_NE(text.find("1 frames had more regions than the library lists (32)"), std::string::npos) << text;
}

// Against a known object, the best-fitting region of each frame counts, whichever it is.
TEST(RegionTally, BestRegionAgainstTheTrueBox)
{
    RegionTally t;
    FrameTruth truth;
    truth.known = true;
    truth.objectVisible = true;
    truth.box[0] = 200;
    truth.box[1] = 100;
    truth.box[2] = 296;
    truth.box[3] = 196;
    t.Add(1, Reported(true, {1, 2}), truth);  // the second region is the true box exactly
    truth.box[0] = 248;
    truth.box[2] = 344;
    t.Add(2, Reported(true, {1, 2}), truth);  // half of it overlaps the second: 48 x 96 of 144 x 96
    // The box stays at 248 to 344, so counting this frame would add another 1/3 and pull the mean
    // down to about 0.556.
    truth.objectVisible = false;
    t.Add(3, Reported(true, {1, 2}), truth);  // not counted
    EXPECT_EQ(t.TruthFrames(), 2);
    EXPECT_NEAR(t.MeanBestIou(), (1.0 + 1.0 / 3.0) / 2.0, 1e-9);
    EXPECT_NE(t.Text().find("mean IoU 0.667 over 2 frames"), std::string::npos) << t.Text();
}

TEST(RegionTally, NothingReportedSaysNothing)
{
    RegionTally t;
    t.Add(0, FrameResult(), FrameTruth());
    EXPECT_EQ(t.Text(), "");
    EXPECT_EQ(t.DistinctIds(), 0);
}

}  // namespace
}  // namespace quorvel_tool

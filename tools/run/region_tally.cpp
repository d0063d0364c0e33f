/*
 * Gathers, over the analysed frames of a run, how often regions appeared, how long each region id
 * lived and how well the boxes met the known object, and reports it as JSON and as text. Add takes
 * one frame at a time, in rising index order, and fills the counters and the map of lives;
 * LongestLived sorts a copy of that map, which both WriteJson and Text print. Frames whose regions
 * were not asked for are left out, so the totals are of analysed frames, not of the clip's frames.
 */
#include "run/region_tally.h"

#include <algorithm>
#include <cstdio>

#include "output/region_record.h"

namespace quorvel_tool {

void RegionTally::Add(long index, const FrameResult& r, const FrameTruth& truth)
{
    if (!r.regionsCalled) {
        return;
    }
    const MdMotionRegionsOut& m = r.regions;
    const int listed = ListedRegions(m);
    const bool any = m.regionCount > 0;
    const bool confirmed = r.state.motionState == 1;
    ++reported_;
    withRegion_ += any ? 1 : 0;
    confirmed_ += confirmed ? 1 : 0;
    confirmedWithRegion_ += confirmed && any ? 1 : 0;
    beyondRecord_ += m.regionCount > listed ? 1 : 0;
    for (int i = 0; i < listed; ++i) {
        const uint32_t id = m.regions[i].id;
        IdLife& life = lives_[id];
        // A new entry has last = -1, so an index from 0 up cannot match it by accident. An id seen
        // in frames 3, 4 and 9 ends with frames = 3, first = 3, last = 9: gaps are allowed and are
        // not counted.
        if (life.last == index) {
            continue;  // one id twice in a frame (only 0, once the ids are exhausted) counts once
        }
        life.id = id;
        ++life.frames;
        life.first = life.first < 0 ? index : life.first;
        life.last = index;
    }
    // Frames without a listed region add nothing here, so the mean tells how well a box fits once
    // there is one, not how often the object was missed. Boxes with IoU 0.2 and 0.7 add 0.7.
    if (truth.known && truth.objectVisible && listed > 0) {
        double best = 0.0;
        for (int i = 0; i < listed; ++i) {
            int box[4];
            RegionBox(m.regions[i], box);
            best = std::max(best, BoxIou(box, truth.box));
        }
        iouSum_ += best;
        ++truthFrames_;
    }
}

std::vector<RegionTally::IdLife> RegionTally::LongestLived(int count) const
{
    std::vector<IdLife> all;
    for (const auto& entry : lives_) {
        all.push_back(entry.second);
    }
    std::sort(all.begin(), all.end(), [](const IdLife& a, const IdLife& b) {
        return a.frames > b.frames || (a.frames == b.frames && a.id < b.id);
    });
    // A negative count returns the whole list; a count above the number of ids changes nothing.
    if (count >= 0 && all.size() > static_cast<size_t>(count)) {
        all.resize(static_cast<size_t>(count));
    }
    return all;
}

void RegionTally::WriteJson(JsonWriter& j) const
{
    j.BeginObject("regions")
        .Int("frames_reported", reported_)
        .Int("frames_with_region", withRegion_)
        .Int("frames_confirmed", confirmed_)
        .Int("frames_confirmed_with_region", confirmedWithRegion_)
        .Int("frames_beyond_record", beyondRecord_)
        .Int("distinct_ids", DistinctIds());
    j.BeginArray("longest_lived");
    for (const IdLife& life : LongestLived()) {
        j.BeginObject().Int("id", life.id).Int("frames", life.frames).Int("first", life.first).Int("last", life.last);
        j.EndObject();
    }
    j.EndArray();
    // Without a scored frame the mean would read as 0.0, a perfect miss, so both keys are left
    // out.
    if (truthFrames_ > 0) {
        j.Int("frames_with_object_and_region", truthFrames_).Double("mean_best_iou", MeanBestIou());
    }
    j.EndObject();
}

std::string RegionTally::Text() const
{
    if (reported_ == 0) {
        return "";
    }
    char buf[160];
    std::string t;
    std::snprintf(buf, sizeof(buf),
                  "regions: at least one in %ld of %ld analysed frames; in %ld of the %ld with motion "
                  "confirmed; %ld distinct ids\n",
                  withRegion_, reported_, confirmedWithRegion_, confirmed_, DistinctIds());
    t += buf;
    const std::vector<IdLife> longest = LongestLived();
    if (!longest.empty()) {
        t += "         longest-lived ids:";
        for (size_t i = 0; i < longest.size(); ++i) {
            std::snprintf(buf, sizeof(buf), "%s %u (%ld frame%s, %ld..%ld)", i == 0 ? "" : ",", longest[i].id,
                          longest[i].frames, longest[i].frames == 1 ? "" : "s", longest[i].first, longest[i].last);
            t += buf;
        }
        t += "\n";
    }
    if (beyondRecord_ > 0) {
        std::snprintf(buf, sizeof(buf),
                      "         %ld frames had more regions than the library lists (%d); the rest "
                      "are counted in region_count only\n",
                      beyondRecord_, static_cast<int>(MD_MAX_MOTION_REGIONS));
        t += buf;
    }
    if (truthFrames_ > 0) {
        std::snprintf(buf, sizeof(buf),
                      "         best region box against the true box: mean IoU %.3f over %ld frames\n", MeanBestIou(),
                      truthFrames_);
        t += buf;
    }
    return t;
}

}  // namespace quorvel_tool

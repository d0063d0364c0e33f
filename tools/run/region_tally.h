// The regions of a whole run, for the summary: frames with a region (and of those with motion confirmed), the
// distinct ids and the longest-lived ones, frames with more regions than the record lists, and for a scene that
// knows its object, how well the best-fitting region's box covers it.
#ifndef QUORVEL_TOOLS_RUN_REGION_TALLY_H
#define QUORVEL_TOOLS_RUN_REGION_TALLY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/frame_record.h"
#include "output/json_writer.h"

namespace quorvel_tool {

class RegionTally {
public:
    // The longest-lived ids the summary lists.
    static constexpr int kLongestLived = 5;

    struct IdLife {
        uint32_t id = 0;
        long frames = 0;  // frames in which a region carried the id
        long first = -1;  // frame index of the first and last of them
        long last = -1;
    };

    void Add(long index, const FrameResult& r, const FrameTruth& truth);

    long ReportedFrames() const { return reported_; }
    long FramesWithRegion() const { return withRegion_; }
    long ConfirmedFrames() const { return confirmed_; }
    long ConfirmedWithRegion() const { return confirmedWithRegion_; }
    long FramesBeyondRecord() const { return beyondRecord_; }
    long DistinctIds() const { return static_cast<long>(lives_.size()); }
    // Most frames first, then the lower id.
    std::vector<IdLife> LongestLived(int count = kLongestLived) const;
    long TruthFrames() const { return truthFrames_; }
    double MeanBestIou() const { return truthFrames_ > 0 ? iouSum_ / truthFrames_ : 0.0; }

    // "regions": {...} into the summary object.
    void WriteJson(JsonWriter& j) const;
    // Lines for the summary text (empty when no frame was reported).
    std::string Text() const;

private:
    std::map<uint32_t, IdLife> lives_;
    long reported_ = 0;
    long withRegion_ = 0;
    long confirmed_ = 0;
    long confirmedWithRegion_ = 0;
    long beyondRecord_ = 0;
    long truthFrames_ = 0;  // frames with the object in view and at least one region
    double iouSum_ = 0;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_REGION_TALLY_H

/*
 * Follows a run frame by frame, recording its numbers and truth and keeping a capped set of small
 * pictures where motion or truth changes. OnFrame finds changes by comparing with the previous
 * frame's flags, so frames must arrive in run order, and SetTruthEpisodes must come first for a
 * truth file's episodes to be noticed. Both kinds of event go through Take, which joins events on
 * one frame.
 */
#include "report/frame_collector.h"

#include <algorithm>

namespace quorvel_tool {

// Columns and rows beyond the last full block are dropped, so a width of 642 gives 160. Adding 8
// rounds to nearest: a block sum of 24 gives 32 / 16 = 2.
void ShrinkByFour(const LumaFrame& in, std::vector<uint8_t>* out, int* width, int* height)
{
    *width = in.width / 4;
    *height = in.height / 4;
    out->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy) {
                const uint8_t* row = in.Row(4 * y + dy) + 4 * x;
                sum += row[0] + row[1] + row[2] + row[3];
            }
            (*out)[static_cast<size_t>(y) * *width + x] = static_cast<uint8_t>((sum + 8) / 16);
        }
    }
}

void FrameCollector::SetTruthEpisodes(const ClipTruth& truth)
{
    byIndex_ = truth.byIndex;
    for (const auto& range : truth.moving) {
        // Touching ranges count as one episode: 10-20 and 21-30 give one onset at 10 and one end
        // at 31, the first still frame.
        if (!truth.Moving(range.first - 1)) {
            onsets_.push_back(range.first);
        }
        if (!truth.Moving(range.second + 1)) {
            ends_.push_back(range.second + 1);
        }
    }
}

void FrameCollector::Take(long index, long number, const std::string& event, const FrameResult& r,
                          const LumaFrame& work)
{
    if (thumbs_.size() >= max_ || work.width < 4 || work.height < 4) {
        return;
    }
    // Two events on one frame share its picture.
    for (Thumbnail& t : thumbs_) {
        if (t.index == index) {
            t.event += ", " + event;
            return;
        }
    }
    Thumbnail t;
    t.index = index;
    t.number = number;
    t.event = event;
    ShrinkByFour(work, &t.grey, &t.width, &t.height);
    // The box stays in working-size pixels; Thumbnail::scale converts it when drawn.
    if (r.stateCalled && HasRoi(r.state)) {
        t.hasRoi = true;
        t.roi[0] = r.state.top_left_x;
        t.roi[1] = r.state.top_left_y;
        t.roi[2] = r.state.bottom_right_x;
        t.roi[3] = r.state.bottom_right_y;
    }
    thumbs_.push_back(std::move(t));
}

void FrameCollector::OnFrame(long index, long number, const FrameTruth& truth, const FrameResult& r,
                             const LumaFrame& work)
{
    numbers_.push_back(number);
    truths_.push_back(truth);
    truthKnown_ = truthKnown_ || truth.known;
    const bool confirmed = r.stateCalled && r.state.motionState == 1;
    if (confirmed != prevConfirmed_) {
        Take(index, number, confirmed ? "motion starts" : "motion ends", r, work);
    }
    prevConfirmed_ = confirmed;
    const bool moving = truth.known && truth.objectMoving;
    if (truth.known && moving != prevMoving_) {
        Take(index, number, moving ? "truth onset" : "truth end", r, work);
    }
    // A frame without truth resets this silently, so a known moving frame after it is an onset.
    prevMoving_ = moving;
    const long key = byIndex_ ? index : number;
    if (std::find(onsets_.begin(), onsets_.end(), key) != onsets_.end()) {
        Take(index, number, "truth onset", r, work);
    }
    if (std::find(ends_.begin(), ends_.end(), key) != ends_.end()) {
        Take(index, number, "truth end", r, work);
    }
}

}  // namespace quorvel_tool

// What the end-of-run outputs need from the frames themselves, kept while the run goes: the demo's truth frame by
// frame, and small pictures of the frames where motion starts and ends (for the report), taken from the
// working-size frame as the library saw it.
#ifndef QUORVEL_TOOLS_REPORT_FRAME_COLLECTOR_H
#define QUORVEL_TOOLS_REPORT_FRAME_COLLECTOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/luma_frame.h"
#include "eval/truth.h"
#include "output/frame_record.h"
#include "run/pipeline.h"

namespace quorvel_tool {

struct Thumbnail {
    long index = 0;
    long number = 0;
    std::string event;  // "motion starts", "motion ends", "truth onset", "truth end"
    int width = 0;      // a quarter of the working size
    int height = 0;
    int scale = 4;  // working-size pixels per thumbnail pixel
    std::vector<uint8_t> grey;
    std::string pngBase64;  // the picture already encoded (read back from an earlier report); used over `grey`
    bool hasRoi = false;
    int roi[4] = {0, 0, 0, 0};
};

class FrameCollector {
public:
    explicit FrameCollector(size_t maxThumbnails = 12) : max_(maxThumbnails) {}

    // A truth file known before the run adds pictures at its onsets and ends; the demo's own truth arrives with
    // each frame.
    void SetTruthEpisodes(const ClipTruth& truth);
    void OnFrame(long index, long number, const FrameTruth& truth, const FrameResult& r, const LumaFrame& work);

    const std::vector<long>& Numbers() const { return numbers_; }
    const std::vector<FrameTruth>& Truths() const { return truths_; }
    bool TruthKnown() const { return truthKnown_; }
    const std::vector<Thumbnail>& Thumbnails() const { return thumbs_; }
    // A picture taken earlier (from the report a run wrote), for a report drawn again.
    void AddThumbnail(Thumbnail t) { thumbs_.push_back(std::move(t)); }

private:
    void Take(long index, long number, const std::string& event, const FrameResult& r, const LumaFrame& work);

    size_t max_;
    std::vector<long> numbers_;
    std::vector<FrameTruth> truths_;
    bool truthKnown_ = false;
    bool prevConfirmed_ = false;
    bool prevMoving_ = false;
    bool byIndex_ = false;
    std::vector<long> onsets_;
    std::vector<long> ends_;
    std::vector<Thumbnail> thumbs_;
};

// A quarter-size picture: each pixel the rounded mean of a 4 x 4 block.
void ShrinkByFour(const LumaFrame& in, std::vector<uint8_t>* out, int* width, int* height);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_REPORT_FRAME_COLLECTOR_H

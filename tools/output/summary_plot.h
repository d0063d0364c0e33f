// summary.png: the run over time for terminals and CI, one panel each for motion state, speed level, image shift,
// motion ratio and the mean residual flow, drawn with cairo (real text, the frame axis in the clip's own
// numbering, each panel's data maximum labelled) and written with libpng.
#ifndef QUORVEL_TOOLS_OUTPUT_SUMMARY_PLOT_H
#define QUORVEL_TOOLS_OUTPUT_SUMMARY_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "output/frame_record.h"
#include "run/pipeline.h"

namespace quorvel_tool {

class SummaryPlot {
public:
    void Add(const FrameResult& r, const FrameTruth& truth);
    size_t Frames() const { return state_.size(); }
    // Renders into RGB (3 bytes per pixel, packed rows); also used by tests. A build without cairo renders a
    // blank picture of the same size.
    void Render(std::vector<uint8_t>* rgb, int* width, int* height) const;
    bool WritePng(const std::string& path, std::string* error) const;
    // Whether this build can draw and write the picture at all (a cross build whose target has no cairo or libpng
    // cannot).
    static bool PngSupported();

private:
    std::vector<long> numbers_;
    std::vector<double> state_;
    std::vector<double> speed_;
    std::vector<double> shift_;
    std::vector<double> ratio_;
    std::vector<double> flow_;
    std::vector<double> flowRaw_;
    std::vector<double> truthMoving_;
    bool haveTruth_ = false;
    bool haveRaw_ = false;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_SUMMARY_PLOT_H

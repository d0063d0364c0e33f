// summary.png: the run over time, one panel each for motion state, speed level, image shift, motion ratio and the
// mean residual flow. Written with libpng.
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
    // Renders into RGB (3 bytes per pixel, packed rows); also used by tests.
    void Render(std::vector<uint8_t>* rgb, int* width, int* height) const;
    bool WritePng(const std::string& path, std::string* error) const;
    // Whether this build can write PNG at all (it is built without libpng when the target has none).
    static bool PngSupported();

private:
    struct Panel {
        const char* title;
        std::vector<const std::vector<double>*> series;
        std::vector<uint32_t> colours;
        double fixedMax;  // > 0: fixed scale, otherwise the series' maximum
    };
    void DrawPanel(std::vector<uint8_t>* rgb, int width, int top, int height, const Panel& p) const;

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

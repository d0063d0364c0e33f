// The per-frame road through libquorvel, on its exported operations only: camera motion from the gyro, half size,
// warp to quarter size (the camera's turn removed), optical flow against the previous frame, motion state.
#ifndef QUORVEL_TOOLS_RUN_PIPELINE_H
#define QUORVEL_TOOLS_RUN_PIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/luma_frame.h"
#include "motion_detect_api.h"

namespace quorvel_tool {

// How a frame of another size reaches the working size.
enum class FitMode {
    kRefuse,      // stop with a message naming both sizes
    kCrop,        // centre crop
    kDownsample,  // the library's 2 x 2 downsampler as often as the frame allows, then a centre crop
};

// How the flow field is handed to GetMotionState.
enum class FlowLayout {
    kPlanar,       // copied into a dx plane and a dy plane (flowType 1), the layout the neural model also produces
    kInterleaved,  // the optical flow's own buffer as it is (flowType 0)
};

struct PipelineConfig {
    int workWidth = 768;
    int workHeight = 576;
    FitMode fit = FitMode::kRefuse;
    MDXmlParam xml{};
    int tinyWidth = 0;  // size the homography is asked for; 0: the working size
    int tinyHeight = 0;
    int cameraId = 100;
    float zoomRatio = 1.0f;
    MotionCalculatorParamIn motion{};
    bool compensate = true;            // warp by the camera homography before the flow
    bool compareCompensation = false;  // also run the flow without the warp, to measure what compensation removes
    FlowLayout layout = FlowLayout::kPlanar;
    int arrowCols = 16;  // coarse flow field kept for the overlay
    int arrowRows = 12;
};

// Defaults of every tunable record, in one place (the flags start from these).
PipelineConfig DefaultPipelineConfig();

// Checks the sizes against the library's limits. False with a message naming the flag.
bool ValidatePipelineConfig(const PipelineConfig& config, std::string* error);

struct FrameResult {
    long index = 0;
    long number = 0;
    int64_t timeNs = 0;
    int gyroSamples = 0;
    bool cameraOk = false;
    CameraMotionResult camera{};
    bool flowOk = false;
    bool stateCalled = false;
    int stateRc = 1;
    MdParamOut state{};
    bool regionsCalled = false;         // GetMotionRegions asked, after a GetMotionState that analysed the frame
    MdMotionRegionsOut regions{};       // every region of the frame, with ids, and its block motion map
    double meanFlow = -1;               // mean |flow| over the frame's inner part, flow-grid pixels per frame; -1: none
    double meanFlowRaw = -1;            // the same without the warp (when compared)
    double ms = 0;                      // time spent in the library for this frame
    std::vector<std::string> problems;  // library steps that failed on this frame
    std::vector<float> arrows;          // arrowRows x arrowCols (dx, dy) pairs, flow-grid pixels
};

class Pipeline {
public:
    Pipeline() = default;
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool Init(const PipelineConfig& config, std::string* error);
    // Brings `input` to the working size (or fails with a message when it cannot), then runs the library on it.
    bool Process(const LumaFrame& input, long index, long number, int64_t timeNs, const std::vector<MdGyroInfo>& gyro,
                 FrameResult* result, std::string* error);

    // The working-size frame of the last Process call, as the library saw it.
    const LumaFrame& WorkFrame() const { return work_; }
    const PipelineConfig& Config() const { return config_; }
    int FlowWidth() const { return config_.workWidth / 4; }
    int FlowHeight() const { return config_.workHeight / 4; }

private:
    bool Fit(const LumaFrame& input, long number, std::string* error);
    bool Halve(const LumaFrame& in, LumaFrame* out, std::string* error);
    bool RunFlow(const unsigned char* prev, const unsigned char* cur, OpticalFlowResult* flow);
    double MeanFlow(const float* interleaved) const;
    void CoarseArrows(const float* interleaved, FrameResult* result) const;

    PipelineConfig config_;
    void* env_ = nullptr;
    LumaFrame work_;
    LumaFrame scratch_;
    std::vector<uint8_t> prevQuarter_;  // the previous frame at quarter size, not warped
    std::vector<uint8_t> curQuarter_;
    std::vector<uint8_t> curWarped_;
    std::vector<float> planar_;
    bool havePrev_ = false;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_PIPELINE_H

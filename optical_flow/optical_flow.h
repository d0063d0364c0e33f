// Single-scale two-frame dense optical flow on small frames, from the polynomial expansions of both frames.
#ifndef QUORVEL_OPTICAL_FLOW_OPTICAL_FLOW_H
#define QUORVEL_OPTICAL_FLOW_OPTICAL_FLOW_H

#include <cstddef>
#include <cstdint>

#include "interface/md_algo_base.h"
#include "optical_flow/gaussian_convolution.h"

namespace ZQ_ALGO {

enum FRAME_STATUS : int {
    FRAME_FIRST = 1,   // the frame is the first of a pair
    FRAME_SECOND = 2,  // the frame is the second; compute the flow
};

// Per-pixel normal-equation terms kept in `matrices`, five floats per pixel.
enum FlowTerm : int {
    TERM_G11 = 0,
    TERM_G12 = 1,
    TERM_G22 = 2,
    TERM_H1 = 3,
    TERM_H2 = 4,
    TERM_COUNT = 5,
};

class OpticalFlowTestPeer;

class OpticalFlow : public MDAlgoBase {
public:
    // Capacity of every array in the work buffer, in pixels (192 x 360).
    static constexpr size_t kMaxPixels = 69120;
    static constexpr size_t kExpansionBytes = kMaxPixels * EXP_CHANNELS * sizeof(float);
    static constexpr size_t kMatricesBytes = kMaxPixels * TERM_COUNT * sizeof(float);
    static constexpr size_t kFlowBytes = kMaxPixels * 2 * sizeof(float);
    static constexpr size_t kPrevExpansionOffset = 0;
    static constexpr size_t kCurrExpansionOffset = kPrevExpansionOffset + kExpansionBytes;
    static constexpr size_t kMatricesOffset = kCurrExpansionOffset + kExpansionBytes;
    static constexpr size_t kFlowOffset = kMatricesOffset + kMatricesBytes;
    static constexpr size_t kWorkBytes = kFlowOffset + kFlowBytes;
    static_assert(kCurrExpansionOffset == 1382400 && kMatricesOffset == 2764800 && kFlowOffset == 4147200,
                  "work buffer layout");
    static_assert(kWorkBytes == 4700160, "work buffer size");

    OpticalFlow() = default;
    ~OpticalFlow() override;
    OpticalFlow(const OpticalFlow&) = delete;
    OpticalFlow& operator=(const OpticalFlow&) = delete;

    bool AllocateBuffer() override;

    // The width a frame of flowWidth columns is processed with: 0 and odd widths cannot be expanded in column pairs
    // and fall back to 2.
    static uint32_t EffectiveWidth(uint32_t flowWidth);
    // Whether a frame given as flowHeight x flowWidth (before the fallback above) fits the stack rows and the work
    // arrays, and holds the two columns that the fallback reads.
    static bool FrameFits(int32_t flowHeight, uint32_t flowWidth);
    // The same for the geometry actually processed.
    static bool GeometryFits(int32_t rows, int32_t cols);

    // Takes the frame and its geometry for the next Process, which forgets the frame again: no pointer to a
    // caller's plane outlives the call that processes it.
    void SetInput(const unsigned char* frame, const OpticalFlowResult& result);
    void Process(FRAME_STATUS status);
    void UpdateMatrix(int y0, int y1) const;
    void UpdateFlow() const;

    // The last flow field, (dx, dy) per pixel, row-major; it is what GetOpticalFlow hands out in the record.
    float* FlowField() const { return flowBuf; }

private:
    // The one way in for tests that must see or set up the work arrays (defined with the unit tests).
    friend class OpticalFlowTestPeer;

    float* flowBuf = nullptr;
    float* workBuf = nullptr;
    const unsigned char* input = nullptr;  // set by SetInput, cleared by Process
    float* prevExpansion = nullptr;
    float* currExpansion = nullptr;
    float* matrices = nullptr;
    int32_t height = 0;
    int32_t width = 0;
    bool firstFrameMissing = true;
    int32_t rowFloats = 0;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_OPTICAL_FLOW_H

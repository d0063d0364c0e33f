// Byte layouts of the fuzz inputs, shared by the targets and the seed generator. Each input is a header record,
// then (where the target takes a sequence) repeated frame records, then pixel or flow bytes; a short input reads as
// zeros past its end. All records are packed and little-endian, so a file means the same to every build.
#ifndef QUORVEL_FUZZ_FUZZ_FORMATS_H
#define QUORVEL_FUZZ_FUZZ_FORMATS_H

#include <cstdint>

#include "motion_detect_api.h"

namespace quorvel_fuzz {

#pragma pack(push, 1)

// --- resample targets: one header, then the plane's bytes (repeated to fill the declared plane) ---------------------

struct WarpInput {  // GetWarp
    int32_t height;
    int32_t width;
    CameraMotionResult motion;
};

struct WarpAnyInput {  // GetWarpAny
    MdImageSize size;
    int32_t stride;
    CameraMotionResult motion;
};

struct DownsampleInput {  // GetDownsample
    int32_t height;
    int32_t width;
    int32_t ratio;
};

struct DownsampleAnyInput {  // GetDownsampleAny
    MdImageSize size;
    int32_t stride;
    int32_t ratio;
};

struct DownsampleHalfInput {  // GetDownsampleHalf
    int32_t height;
    int32_t width;
    int32_t stride;
};

struct DownsampleWarpInput {  // GetDownsampleWarp
    int32_t height;
    int32_t width;
    CameraMotionResult motion;
};

struct DownsampleWarpAnyInput {  // GetDownsampleWarpAny
    MdImageSize size;
    int32_t stride;
    CameraMotionResult motion;
};

// --- environment ----------------------------------------------------------------------------------------------------

struct CreateInput {  // CreateMotionDetect, DestroyMotionDetect
    int32_t flags;
    uint8_t nullOutParam;  // bit 0: also call with a null out-parameter
    MDXmlParam config;
};

// --- camera motion --------------------------------------------------------------------------------------------------

// One GetCameraMotion call; gyroCount MdGyroInfo records (24 bytes each, raw) follow it.
struct CameraFrame {
    int32_t tinyWidth;
    int32_t tinyHeight;
    int64_t frameTime;
    int32_t cameraId;
    float zoomRatio;
    uint8_t gyroCount;
};

struct CameraMotionInput {  // GetCameraMotion: then CameraFrame records to the end
    MDXmlParam config;
};

// GetWarpMat: config, warmFrames CameraFrame records (with their gyro samples), then WarpMatCall records to the end.
struct WarpMatInput {
    MDXmlParam config;
    uint8_t warmFrames;
};

struct WarpMatCall {
    int64_t prevFrameTime;
    int64_t curFrameTime;
    CameraMotionResult result;  // what the caller's record holds on entry
};

// --- optical flow ---------------------------------------------------------------------------------------------------

// One GetOpticalFlow call. The two frames are flowHeight x flowWidth bytes each, made from the input's remaining
// bytes; the second is the first moved by (shiftX, shiftY).
struct FlowCall {
    int32_t srcHeight;
    int32_t srcWidth;
    int32_t flowHeight;
    uint32_t flowWidth;
    int32_t flowType;
    uint8_t frames;  // bit 0: first frame given, bit 1: second frame given
    int8_t shiftX;
    int8_t shiftY;
};

struct OpticalFlowInput {  // GetOpticalFlow: callCount FlowCall records, then pixel bytes
    uint8_t callCount;
};

// --- motion state ---------------------------------------------------------------------------------------------------

// The host NN runtime's script for one input: whether the model loads and runs, and the flow it produces.
struct ModelScript {
    uint8_t mode;  // mod 5: 0 no model file (load fails); 1 loads and runs; 2 runs fail; 3 output too small;
                   // 4 input too large
    float dx;      // the model's flow inside its moving rectangle
    float dy;
    float left;  // the rectangle, as fractions of the model frame
    float top;
    float right;
    float bottom;
};

// A synthetic flow field: background flow, and a rectangle (fractions of the field) that moves by (vx, vy) of its
// size per frame with its own flow; the field is then disturbed by the input's remaining bytes.
struct FlowScene {
    float bgDx;
    float bgDy;
    float fgDx;
    float fgDy;
    float left;
    float top;
    float right;
    float bottom;
    float vx;
    float vy;
    uint8_t noise;  // 0: none; otherwise every pixel adds (byte - 128) * noise / 1024 to both components
};

// One GetMotionState call.
struct MotionFrame {
    int32_t srcHeight;
    int32_t srcWidth;
    int32_t flowHeight;
    uint32_t flowWidth;
    int32_t flowType;
    uint8_t flowSource;   // 0: no flow; 1: the caller's field; 2: keep the pointer the library left in the record
    uint8_t modelFrames;  // bit 0: previous frame given, bit 1: current frame given (flowWidth bytes per row)
    MotionCalculatorParamIn param;
};

struct MotionStateInput {  // GetMotionState: then MotionFrame records; scene noise bytes are what is left
    int32_t uiRoiConfirmFrames;
    ModelScript model;
    FlowScene scene;
    uint8_t frameCount;
};

// --- the chain: camera motion, resampling, flow and motion state on one environment --------------------------------

struct ChainFrame {
    int64_t frameTimeStep;  // added to the previous frame time (it may go backwards)
    int32_t cameraId;
    float zoomRatio;
    int32_t tinyWidth;
    int32_t tinyHeight;
    uint8_t gyroCount;  // samples made from rate and step below
    float rateX;
    float rateY;
    float rateZ;
    int64_t gyroStep;  // ns between samples, starting at the previous frame time
    uint8_t resample;  // 0: GetDownsampleWarp, 1: GetDownsample ratio 8, 2: GetWarp then GetDownsample 8,
                       // 3: GetDownsampleHalf then GetDownsample ratio 4 on that half plane, 4: GetWarpMat too
    int8_t sceneDx;    // the scene moves by this many full-size pixels per frame
    int8_t sceneDy;
    int32_t srcHeight;  // the flow record the caller fills
    int32_t srcWidth;
    int32_t flowHeight;
    uint32_t flowWidth;
    int32_t flowType;
    uint8_t flowFrames;  // bit 0: pass the previous tiny frame as first, bit 1: pass this one as second
    MotionCalculatorParamIn param;
};

struct ChainInput {  // then frameCount ChainFrame records; the scene texture is what is left
    int32_t height;  // full-size frames of height x width bytes, the caller's
    int32_t width;
    ModelScript model;
    uint8_t frameCount;
};

#pragma pack(pop)

}  // namespace quorvel_fuzz

#endif  // QUORVEL_FUZZ_FUZZ_FORMATS_H

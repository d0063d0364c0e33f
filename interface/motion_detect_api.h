// Public interface of libquorvel: the exported operations and every record a caller exchanges with them.
// The byte layouts of these records cross the library boundary, so each is pinned by static_asserts.
#ifndef QUORVEL_MOTION_DETECT_API_H
#define QUORVEL_MOTION_DETECT_API_H

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__GNUC__)
#define MD_EXPORT __attribute__((visibility("default")))
#else
#define MD_EXPORT
#endif

// ---------------------------------------------------------------------------------------------------------------------
// Configuration record, read only while CreateMotionDetect runs.

struct MDCameraParam {
    float fl;    // lens focal length, mm; |fl| <= 2^-23 means the camera is absent
    float pp;    // pixel pitch, um; |pp| <= 2^-23 means absent
    int32_t rw;  // raw sensor width, px; 0 means absent
};
static_assert(sizeof(MDCameraParam) == 12, "MDCameraParam layout");
static_assert(offsetof(MDCameraParam, fl) == 0 && offsetof(MDCameraParam, pp) == 4 && offsetof(MDCameraParam, rw) == 8,
              "MDCameraParam layout");

struct MDXmlParam {
    uint8_t callerFields0[84];  // caller's configuration, opaque to this library
    int32_t uiRoiConfirmFrames;
    float fs;
    MDCameraParam cameraParams[3];  // camera ids 100, 101, 102
    uint8_t callerFields1[16];      // caller's configuration, opaque to this library
    float teleZoomRatio;
};
static_assert(sizeof(MDXmlParam) == 148, "MDXmlParam layout");
static_assert(offsetof(MDXmlParam, uiRoiConfirmFrames) == 84, "MDXmlParam layout");
static_assert(offsetof(MDXmlParam, fs) == 88, "MDXmlParam layout");
static_assert(offsetof(MDXmlParam, cameraParams) == 92, "MDXmlParam layout");
static_assert(offsetof(MDXmlParam, callerFields1) == 128, "MDXmlParam layout");
static_assert(offsetof(MDXmlParam, teleZoomRatio) == 144, "MDXmlParam layout");

// ---------------------------------------------------------------------------------------------------------------------
// Image size, passed by value (one 64-bit argument).

struct MdImageSize {
    int32_t height;
    int32_t width;
};
static_assert(sizeof(MdImageSize) == 8, "MdImageSize layout");
static_assert(offsetof(MdImageSize, height) == 0 && offsetof(MdImageSize, width) == 4, "MdImageSize layout");

// ---------------------------------------------------------------------------------------------------------------------
// Camera motion.

// MdGyroInfo: one gyroscope sample, in the phone sensor's axes, which is what the library expects.
//
// Name the camera's own axes X (to the right of the picture), Y (down the picture) and Z (forward, along the optical
// axis); they are right-handed, and a positive rate about an axis turns counter-clockwise seen from that axis' tip
// (the right-hand rule). The sample's components are rates in rad/s about the opposite axes:
//   x  about the camera's up axis (-Y):       a positive x pans the camera to the LEFT;
//   y  about the camera's left axis (-X):     a positive y tilts the camera DOWN;
//   z  about the backward axis (-Z, from the scene towards the camera): a positive z rolls the camera
//      counter-clockwise as the photographer behind it sees it.
// So a log in camera axes, rates (wX, wY, wZ), is handed over as x = -wY, y = -wX, z = -wZ. (`quorvel` does this
// with --gyro-axes: "phone" passes a log of this convention unchanged, "camera" converts a camera-axes log.)
//
// Inside, the gyro window stores the sample's y as the rate about the image's x axis and its x as the rate about the
// image's y axis (z stays), integrates each over time in whole milliseconds, and the estimator turns the difference
// of the angles at the previous and the current frame time into a rotation R and the homography f*K*R*inv(K)
// (CameraMotionResult::homoMat, principal point at tinyWidth/2, tinyHeight/2). homoMat maps a pixel of the previous
// frame's view to where that scene point lies in the current frame: warping the current frame with it (GetWarp,
// GetDownsampleWarp) gives a picture aligned with the previous frame.
//
// Worked example: a camera panning right at 0.5 rad/s, frames 100 ms apart, fs 555.5 at 768 x 576. Every sample
// reads x = -0.5, y = 0, z = 0. The camera turns 0.05 rad, the picture moves left by 555.5 * tan(0.05) = 27.8 px, and
// homoMat maps the frame centre (384, 288) to (356.2, 288): the aligned picture takes each pixel from 27.8 px further
// left in the current frame. (Tilting up at 0.5 rad/s, y = -0.5, moves the picture down: the centre maps to
// (384, 315.8).)
struct MdGyroInfo {
    float x;            // rad/s
    float y;            // rad/s
    float z;            // rad/s
    int64_t timestamp;  // ns, same clock as the frame times
};
static_assert(sizeof(MdGyroInfo) == 24, "MdGyroInfo layout");
static_assert(offsetof(MdGyroInfo, x) == 0 && offsetof(MdGyroInfo, y) == 4 && offsetof(MdGyroInfo, z) == 8,
              "MdGyroInfo layout");
static_assert(offsetof(MdGyroInfo, timestamp) == 16, "MdGyroInfo layout");

struct CameraMotionParam {
    int32_t tinyWidth;
    int32_t tinyHeight;
    int64_t frameTime;  // ns
    int32_t cameraId;
    float zoomRatio;
    const std::vector<MdGyroInfo>* gyroInfo;  // samples since the previous call; never null
};
static_assert(sizeof(CameraMotionParam) == 32, "CameraMotionParam layout");
static_assert(offsetof(CameraMotionParam, tinyWidth) == 0 && offsetof(CameraMotionParam, tinyHeight) == 4,
              "CameraMotionParam layout");
static_assert(offsetof(CameraMotionParam, frameTime) == 8, "CameraMotionParam layout");
static_assert(offsetof(CameraMotionParam, cameraId) == 16, "CameraMotionParam layout");
static_assert(offsetof(CameraMotionParam, zoomRatio) == 20, "CameraMotionParam layout");
static_assert(offsetof(CameraMotionParam, gyroInfo) == 24, "CameraMotionParam layout");

struct CameraMotionResult {
    int32_t motionLevel;
    float imageShift;
    bool gyroInTime;
    bool homoValid;
    uint8_t padding[2];
    float homoMat[9];  // row-major, maps an output pixel to its source position projectively
};
static_assert(sizeof(CameraMotionResult) == 48, "CameraMotionResult layout");
static_assert(offsetof(CameraMotionResult, motionLevel) == 0, "CameraMotionResult layout");
static_assert(offsetof(CameraMotionResult, imageShift) == 4, "CameraMotionResult layout");
static_assert(offsetof(CameraMotionResult, gyroInTime) == 8, "CameraMotionResult layout");
static_assert(offsetof(CameraMotionResult, homoValid) == 9, "CameraMotionResult layout");
static_assert(offsetof(CameraMotionResult, homoMat) == 12, "CameraMotionResult layout");

// ---------------------------------------------------------------------------------------------------------------------
// Size limits. The warp and downsample operations accept planes of height 1..MD_IMAGE_MAX_HEIGHT, width
// 1..MD_IMAGE_MAX_WIDTH and stride 1..MD_IMAGE_MAX_STRIDE. GetMotionState analyses flow fields of at most
// MD_FLOW_MAX_WIDTH columns and MD_FLOW_MAX_PIXELS pixels (the largest field GetOpticalFlow produces) on block grids of
// at most MD_GRID_MAX_COLS x MD_GRID_MAX_ROWS, MD_GRID_MAX_BLOCKS blocks in all. The neural flow model runs only on
// flow fields of exactly MD_MODEL_FLOW_WIDTH x MD_MODEL_FLOW_HEIGHT.

constexpr int32_t MD_IMAGE_MAX_HEIGHT = 768;
constexpr int32_t MD_IMAGE_MAX_WIDTH = 1440;
constexpr int32_t MD_IMAGE_MAX_STRIDE = 1440;
constexpr int32_t MD_FLOW_MAX_WIDTH = 192;
constexpr int32_t MD_FLOW_MAX_PIXELS = 69120;
constexpr int32_t MD_GRID_MAX_COLS = 32;
constexpr int32_t MD_GRID_MAX_ROWS = 24;
constexpr int32_t MD_GRID_MAX_BLOCKS = 768;
constexpr int32_t MD_MODEL_FLOW_WIDTH = 192;
constexpr int32_t MD_MODEL_FLOW_HEIGHT = 144;

// ---------------------------------------------------------------------------------------------------------------------
// Optical flow.

// Layout codes of OpticalFlowResult::flowType.
enum MdFlowLayout : int32_t {
    MD_FLOW_INTERLEAVED = 0,  // (dx, dy) pairs, pixel after pixel
    MD_FLOW_PLANAR = 1,       // the dx plane, then the dy plane
};

struct OpticalFlowResult {
    int32_t srcHeight;
    int32_t srcWidth;
    int32_t flowHeight;
    uint32_t flowWidth;
    uint8_t callerBytes[8];  // not used by the library
    float* flow;             // points into a buffer owned by the algorithm that produced it
    void* reserved1;
    void* reserved2;
    void* reserved3;
    int32_t flowType;  // an MdFlowLayout: MD_FLOW_INTERLEAVED or MD_FLOW_PLANAR
    uint8_t padding[4];
    const unsigned char* prevFrame;  // frames for the neural flow model, flowWidth bytes per row
    const unsigned char* currFrame;
};
static_assert(sizeof(OpticalFlowResult) == 80, "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, srcHeight) == 0 && offsetof(OpticalFlowResult, srcWidth) == 4,
              "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, flowHeight) == 8 && offsetof(OpticalFlowResult, flowWidth) == 12,
              "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, flow) == 24, "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, reserved1) == 32 && offsetof(OpticalFlowResult, reserved2) == 40 &&
                  offsetof(OpticalFlowResult, reserved3) == 48,
              "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, flowType) == 56, "OpticalFlowResult layout");
static_assert(offsetof(OpticalFlowResult, prevFrame) == 64 && offsetof(OpticalFlowResult, currFrame) == 72,
              "OpticalFlowResult layout");

// ---------------------------------------------------------------------------------------------------------------------
// Motion state.

struct MdOdInfo {
    float left;  // fractions of the source size
    float top;
    float right;
    float bottom;
    uint8_t valid;  // nonzero: a box is present
    uint8_t padding[3];
};
static_assert(sizeof(MdOdInfo) == 20, "MdOdInfo layout");
static_assert(offsetof(MdOdInfo, left) == 0 && offsetof(MdOdInfo, top) == 4 && offsetof(MdOdInfo, right) == 8 &&
                  offsetof(MdOdInfo, bottom) == 12 && offsetof(MdOdInfo, valid) == 16,
              "MdOdInfo layout");

struct MotionCalculatorParamIn {
    int32_t cameraState;
    int32_t motionOnFrames;
    int32_t motionOffFrames;
    float ofThred;
    int32_t blockCols;
    int32_t blockRows;
    float h2mThTinyds;
    float m2lThTinyds;
    float l2uThTinyds;
    int32_t minRegionBlocks;
    float blurRatioScale;
    // Flags travel as bytes: any nonzero value means set, so a caller's byte other than 0 or 1 is still well defined.
    uint8_t enableModel;
    uint8_t blurMode;
    uint8_t padding[2];
    float blurTable[6];
    MdOdInfo odInfo;
};
static_assert(sizeof(MotionCalculatorParamIn) == 92, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, cameraState) == 0, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, motionOnFrames) == 4, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, motionOffFrames) == 8, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, ofThred) == 12, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, blockCols) == 16, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, blockRows) == 20, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, h2mThTinyds) == 24, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, m2lThTinyds) == 28, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, l2uThTinyds) == 32, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, minRegionBlocks) == 36, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, blurRatioScale) == 40, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, enableModel) == 44, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, blurMode) == 45, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, blurTable) == 48, "MotionCalculatorParamIn layout");
static_assert(offsetof(MotionCalculatorParamIn, odInfo) == 72, "MotionCalculatorParamIn layout");

struct alignas(8) MdParamOut {
    int32_t speedLevel;
    int32_t speedDirection;
    uint32_t motionRatio;
    int32_t motionState;
    uint8_t reserved0[8];
    int32_t directionSpread;
    uint8_t reserved1[4];
    double blurLevel;
    uint8_t reserved2[4];
    int32_t motionStateCopy1;
    int32_t motionStateCopy2;
    int32_t top_left_x;
    int32_t top_left_y;
    int32_t bottom_right_x;
    int32_t bottom_right_y;
    int32_t gridWidth;
    int32_t gridHeight;
    int32_t uiRoiValid;
    uint8_t blockMask[24];
    uint8_t reserved3[1204];
    uint8_t isStillObject;
    uint8_t padding[3];
};
static_assert(sizeof(MdParamOut) == 1312, "MdParamOut layout");
static_assert(alignof(MdParamOut) == 8, "MdParamOut layout");
static_assert(offsetof(MdParamOut, speedLevel) == 0, "MdParamOut layout");
static_assert(offsetof(MdParamOut, speedDirection) == 4, "MdParamOut layout");
static_assert(offsetof(MdParamOut, motionRatio) == 8, "MdParamOut layout");
static_assert(offsetof(MdParamOut, motionState) == 12, "MdParamOut layout");
static_assert(offsetof(MdParamOut, directionSpread) == 24, "MdParamOut layout");
static_assert(offsetof(MdParamOut, blurLevel) == 32, "MdParamOut layout");
static_assert(offsetof(MdParamOut, motionStateCopy1) == 44, "MdParamOut layout");
static_assert(offsetof(MdParamOut, motionStateCopy2) == 48, "MdParamOut layout");
static_assert(offsetof(MdParamOut, top_left_x) == 52, "MdParamOut layout");
static_assert(offsetof(MdParamOut, top_left_y) == 56, "MdParamOut layout");
static_assert(offsetof(MdParamOut, bottom_right_x) == 60, "MdParamOut layout");
static_assert(offsetof(MdParamOut, bottom_right_y) == 64, "MdParamOut layout");
static_assert(offsetof(MdParamOut, gridWidth) == 68, "MdParamOut layout");
static_assert(offsetof(MdParamOut, gridHeight) == 72, "MdParamOut layout");
static_assert(offsetof(MdParamOut, uiRoiValid) == 76, "MdParamOut layout");
static_assert(offsetof(MdParamOut, blockMask) == 80, "MdParamOut layout");
static_assert(offsetof(MdParamOut, reserved3) == 104, "MdParamOut layout");
static_assert(offsetof(MdParamOut, isStillObject) == 1308, "MdParamOut layout");

// ---------------------------------------------------------------------------------------------------------------------
// Motion regions, beside the motion state: where each mover is in the frame GetMotionState last analysed.
//
// MdParamOut publishes one box, and only while exactly one region survives. GetMotionRegions reports every region
// that survived the region filter of that frame (the regions that are not too small, too thin or too sparse; the
// largest of them is the one MdParamOut's box and speed describe), and the frame's block motion map. It only reads
// what the analysis left behind (and a dozen values the analysis keeps of each frame for it) and changes nothing
// GetMotionState publishes; a caller that never calls it pays nothing more. As in the motion state, a frame's
// regions are those of its first 99 labels; blocks whose label lies beyond them belong to no region.
//
// "The frame last analysed" is the last GetMotionState call that ran the block analysis: a call with a flow whose
// field and grid were accepted. A call that was refused (return 1 with a flow: a field or grid beyond the size limits
// above) or that had no flow (return 1, MdParamOut cleared) leaves the last analysed frame as it was, so the report
// and frameNumber stay the same. The fifth and every further consecutive call without a flow resets the motion
// state; from then until the next analysed frame the report holds no region and an empty map (frameNumber stays),
// and the ids of the regions seen before the reset are not continued: every region after it gets a new id.
//
// Units. Boxes are in the caller's source pixels (srcWidth x srcHeight of the flow record):
// block (r, c) spans columns c * blockWidth to (c + 1) * blockWidth and rows r * blockHeight to
// (r + 1) * blockHeight, with blockWidth = srcWidth / blockCols and blockHeight = srcHeight / blockRows (integer
// division), the block size of MdParamOut's box. A region's box covers all its blocks: right and bottom are the
// right and bottom edges of its last block column and row (exclusive), one block beyond MdParamOut's box, whose far
// edges are the near edges of the last block. dx and dy are the mean of the block flow vectors (each the mean flow
// of the block's pixels, components clamped to +-50) over the region's blocks, in flow-grid pixels per frame,
// positive to the right and downwards.
//
// Speed level and direction of a region apply the motion state's own rules to its mean flow (dx, dy): the speed
// level is that of the speed sqrt(dx * dx + dy * dy) under the frame's thresholds (1 from l2uThTinyds, 2 from
// m2lThTinyds, 3 from h2mThTinyds, tested in that order, else 0), and the direction is the 30-degree sector 1..12 of
// the vector (dx, dy) (1 right, 4 down, 7 left, 10 up; the zero vector is sector 4; 0 when a component is not a
// number). MdParamOut's speedLevel and speedDirection differ in method: they come from the mean block speed, with
// the fast-block rule, and from a smoothed histogram of the block sectors, of the largest region only, and the
// level is accepted only when two frames agree.
//
// Order. Regions are written by block count, largest first, equal counts in the order of their labels, so the first
// region is the one MdParamOut describes. At most MD_MAX_MOTION_REGIONS are written; regionCount tells how many
// survived (up to 99 in a frame), and a region beyond the record is counted, never written.
//
// Ids. Each written region carries an id, a uint32 from 1 up, that stays the same for the same mover from one call
// to the next. The calculator remembers the movers of the previous call, each with its last box and its last mean
// flow; each mover's box is moved on by that flow for every frame analysed since, and the mover takes the region
// its predicted box overlaps most (by area; none when it overlaps no region). A region taken by one mover gets its
// id; a region taken by several (movers whose regions merged) gets the oldest one's id, and each of them keeps its
// own predicted box, held inside the region, so that when the region parts each mover takes its own side again (for
// up to MD_REGION_ID_MERGED_FRAMES analysed frames of the merge; the younger ones are forgotten after that). A
// region that no mover takes gets the next new id. A mover that takes no region keeps its id for
// MD_REGION_ID_KEEP_FRAMES analysed frames and is then forgotten. At most twice MD_MAX_MOTION_REGIONS movers are
// remembered; a new one beyond that takes the place of the one longest out of sight. Ids are never reused in an
// environment's life (after 4294967295 ids, new regions get id 0).
// Ids are matched when GetMotionRegions is called, against the movers of the previous call, so that a caller who
// never asks pays nothing for them; a caller that asks on every analysed frame gets the steadiest ids, one that asks
// seldom gets ids matched over the gap (the prediction covers the frames in between, but a mover that turns or
// stops in the gap may take a new id). Asking twice about the same analysed frame returns the same record.
//
// Block motion map. Bit r * blockCols + c (byte index / 8, bit index % 8, least significant bit first) is set when
// block (r, c)'s |dx| + |dy| exceeds ofThred: the motion blocks before the 3 x 3 density refinement, the blocks that
// MdParamOut's motionRatio counts. It is recomputed from the kept block flow vectors when asked for.

constexpr int32_t MD_MAX_MOTION_REGIONS = 32;
constexpr int32_t MD_MOTION_MAP_BYTES = MD_GRID_MAX_BLOCKS / 8;
constexpr int32_t MD_REGION_ID_KEEP_FRAMES = 10;
constexpr int32_t MD_REGION_ID_MERGED_FRAMES = 100;

struct MdMotionRegion {
    uint32_t id;         // 1.. (0 only once the ids are exhausted)
    int32_t left;        // source pixels, left edge of the first block column
    int32_t top;         // top edge of the first block row
    int32_t right;       // right edge of the last block column (exclusive)
    int32_t bottom;      // bottom edge of the last block row (exclusive)
    int32_t blockCount;  // blocks of the region
    float dx;            // mean block flow, flow-grid pixels per frame
    float dy;
    int32_t speedLevel;  // 0..3
    int32_t direction;   // sector 1..12; 0 when the mean flow is not a number
};
static_assert(sizeof(MdMotionRegion) == 40, "MdMotionRegion layout");
static_assert(offsetof(MdMotionRegion, id) == 0 && offsetof(MdMotionRegion, left) == 4 &&
                  offsetof(MdMotionRegion, top) == 8 && offsetof(MdMotionRegion, right) == 12 &&
                  offsetof(MdMotionRegion, bottom) == 16 && offsetof(MdMotionRegion, blockCount) == 20,
              "MdMotionRegion layout");
static_assert(offsetof(MdMotionRegion, dx) == 24 && offsetof(MdMotionRegion, dy) == 28 &&
                  offsetof(MdMotionRegion, speedLevel) == 32 && offsetof(MdMotionRegion, direction) == 36,
              "MdMotionRegion layout");

struct MdMotionRegionsOut {
    uint32_t frameNumber;    // frames analysed in the environment's life up to the reported one (0: none yet; wraps)
    int32_t regionCount;     // regions that survived the filter in that frame; may exceed MD_MAX_MOTION_REGIONS
    int32_t regionsWritten;  // entries of `regions` filled: min(regionCount, MD_MAX_MOTION_REGIONS); the rest are 0
    int32_t blockCols;       // the frame's block grid (0 x 0 when none is reported)
    int32_t blockRows;
    int32_t blockWidth;                      // source pixels per block: srcWidth / blockCols (0 without columns)
    int32_t blockHeight;                     // srcHeight / blockRows (0 without rows)
    int32_t motionBlocks;                    // bits set in motionMap
    uint8_t motionMap[MD_MOTION_MAP_BYTES];  // bit r * blockCols + c, least significant bit first; the rest are 0
    MdMotionRegion regions[MD_MAX_MOTION_REGIONS];
};
static_assert(sizeof(MdMotionRegionsOut) == 1408, "MdMotionRegionsOut layout");
static_assert(offsetof(MdMotionRegionsOut, frameNumber) == 0 && offsetof(MdMotionRegionsOut, regionCount) == 4 &&
                  offsetof(MdMotionRegionsOut, regionsWritten) == 8 && offsetof(MdMotionRegionsOut, blockCols) == 12 &&
                  offsetof(MdMotionRegionsOut, blockRows) == 16 && offsetof(MdMotionRegionsOut, blockWidth) == 20 &&
                  offsetof(MdMotionRegionsOut, blockHeight) == 24 && offsetof(MdMotionRegionsOut, motionBlocks) == 28,
              "MdMotionRegionsOut layout");
static_assert(offsetof(MdMotionRegionsOut, motionMap) == 32 && offsetof(MdMotionRegionsOut, regions) == 128,
              "MdMotionRegionsOut layout");

// ---------------------------------------------------------------------------------------------------------------------
// Algorithm mask bits for CreateMotionDetect.

enum MDAlgoType : int {
    CAMERA_MOTION_ALGO = 1,
    IMAGE_WARPER_ALGO = 4,
    DOWNSAMPLER_ALGO = 8,
    OPTICALFLOW_ALGO = 16,
    MOTION_CALCULATOR_ALGO = 32,
};

// ---------------------------------------------------------------------------------------------------------------------
// Exported operations. Status results: 0 success, 1 failure. Image results: null on failure; otherwise a plane owned
// by the environment, valid until DestroyMotionDetect and overwritten by the next call writing the same buffer.

extern "C" {

MD_EXPORT int CreateMotionDetect(int flags, const MDXmlParam& config, void** env);
MD_EXPORT void DestroyMotionDetect(void* env);

MD_EXPORT int GetCameraMotion(const CameraMotionParam& param, CameraMotionResult& result, void* env);
MD_EXPORT int GetWarpMat(int64_t prevFrameTime, int64_t curFrameTime, CameraMotionResult& result, void* env);

MD_EXPORT unsigned char* GetWarpAny(const unsigned char* src, MdImageSize size, int stride,
                                    const CameraMotionResult& motion, void* env);
MD_EXPORT unsigned char* GetWarp(const unsigned char* src, int height, int width, const CameraMotionResult& motion,
                                 void* env);

MD_EXPORT unsigned char* GetDownsampleAny(unsigned char* src, MdImageSize size, int stride, int ratio, void* env);
MD_EXPORT unsigned char* GetDownsample(unsigned char* src, int height, int width, int ratio, void* env);
MD_EXPORT unsigned char* GetDownsampleHalf(unsigned char* src, int height, int width, int stride, void* env);
MD_EXPORT unsigned char* GetDownsampleWarpAny(unsigned char* src, MdImageSize size, int stride,
                                              const CameraMotionResult& motion, void* env);
MD_EXPORT unsigned char* GetDownsampleWarp(unsigned char* src, int height, int width, const CameraMotionResult& motion,
                                           void* env);

MD_EXPORT int GetOpticalFlow(const unsigned char* first, const unsigned char* second, OpticalFlowResult& result,
                             void* env);

MD_EXPORT int GetMotionState(OpticalFlowResult& flow, MdParamOut& out, const MotionCalculatorParamIn& param, void* env);
// Fills `regions` (every field) from the frame GetMotionState last analysed; see MdMotionRegionsOut above. 0 on
// success; 1 for a null environment or one without the motion calculator, leaving the record as it was.
MD_EXPORT int GetMotionRegions(MdMotionRegionsOut& regions, void* env);

}  // extern "C"

#endif  // QUORVEL_MOTION_DETECT_API_H

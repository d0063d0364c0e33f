// Records owned by the motion calculator and shared between its analysis steps.
#ifndef QUORVEL_MOTION_MD_MOTION_RECORDS_H
#define QUORVEL_MOTION_MD_MOTION_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "interface/motion_detect_api.h"

// How Process treats the call: with a flow the whole analysis runs; without one only the no-flow counting does.
// Any value other than MD_OUTPUT_NORMAL behaves as MD_OUTPUT_NO_FLOW.
enum MDOutputMode : int {
    MD_OUTPUT_NORMAL = 0,
    MD_OUTPUT_NO_FLOW = 1,
};

// One motion region, in block units. The leading reserved fields are never written by the analysis.
struct MdRoiInfoData {
    int32_t reserved[4];
    int32_t minCol;
    int32_t maxCol;
    int32_t minRow;
    int32_t maxRow;
    int32_t blockCount;
};
static_assert(sizeof(MdRoiInfoData) == 36, "MdRoiInfoData layout");
static_assert(offsetof(MdRoiInfoData, minCol) == 16 && offsetof(MdRoiInfoData, maxCol) == 20 &&
                  offsetof(MdRoiInfoData, minRow) == 24 && offsetof(MdRoiInfoData, maxRow) == 28 &&
                  offsetof(MdRoiInfoData, blockCount) == 32,
              "MdRoiInfoData layout");

namespace ZQ_ALGO {

// Fixed capacities of the calculator's buffers. The block grid of a frame must fit them.
constexpr int MD_MAX_BLOCK_COLS = 32;
constexpr int MD_MAX_BLOCK_ROWS = 24;
constexpr int MD_MAX_BLOCKS = 768;
constexpr int MD_LABEL_PARENT_SIZE = 1000;
constexpr int MD_REGION_TABLE_SIZE = 100;  // entry 0: the chosen region; 1..99: labelled regions
constexpr int MD_DIRECTION_SECTORS = 12;

// The neural model's frame: two 192 x 128 input images; its output planes land in rows 8..135 of a 192 x 144 field.
constexpr int MD_MODEL_FRAME_WIDTH = 192;
constexpr int MD_MODEL_FRAME_HEIGHT = 144;
constexpr int MD_MODEL_ROW_OFFSET = 8;
constexpr size_t MD_MODEL_IMAGE_FLOATS = 24576;                   // 192 x 128
constexpr size_t MD_MODEL_PLANE_FLOATS = 27648;                   // 192 x 144
constexpr size_t MD_FLOW_OUT_FLOATS = 2 * MD_MODEL_PLANE_FLOATS;  // 55,296

// The largest flow field analysed is the chief header's MD_FLOW_MAX_WIDTH / MD_FLOW_MAX_PIXELS: the field the flow
// estimator produces at most. Wider or larger fields are refused before any block is walked.
// The block walk reads B x B values per block with B sized from the height; past the field's last column it
// repeats that column. A grid whose walk would read more than this many times the field is refused, so that the
// work stays bounded by the field whatever its shape (a 1 x 60,000 field on one block would take minutes), while a
// grid that reaches moderately past the edge, as the default grid on a portrait field does, keeps being analysed.
constexpr int64_t MD_MAX_BLOCK_WALK_FACTOR = 4;

}  // namespace ZQ_ALGO

// The region state of the calculator: buffer references (filled by AllocateBuffer), the region table and the ROI
// reported at the end of the previous frame.
struct MdRegionInfo {
    int32_t* labelParent;
    unsigned char* motionMap;
    unsigned char* zeroLabelRow;
    unsigned char* zeroMapRow;
    MdRoiInfoData roiArray[ZQ_ALGO::MD_REGION_TABLE_SIZE];
    int32_t prevRoi[4];  // left, right, top, bottom, in source pixels
};

struct MdSpeedInfo {
    float h2mThTinyds;
    float m2lThTinyds;
    float l2uThTinyds;
    float blurValue;
    int32_t prevSpeedLevel;
    int32_t dirBinCount;
    int32_t dirHist[ZQ_ALGO::MD_DIRECTION_SECTORS];
    int32_t dirRawHist[ZQ_ALGO::MD_DIRECTION_SECTORS + 2];  // one wrap slot at each end
};

struct MdMotionInfo {
    int32_t previewState;
    int32_t speedLevel;
    int32_t speedDirection;
    int32_t motionCount;
    int32_t stillCount;
    int32_t massCenterX;
    int32_t massCenterY;
    int32_t roiLeft;
    int32_t roiRight;
    int32_t roiTop;
    int32_t roiBottom;
    float motionRatio;
    int32_t cameraState;
};
// The mass centre and the ROI box are cleared together as one run of six int32 fields.
static_assert(offsetof(MdMotionInfo, roiBottom) - offsetof(MdMotionInfo, massCenterX) == 5 * sizeof(int32_t),
              "MdMotionInfo: mass centre and ROI box are contiguous");
static_assert(offsetof(MdMotionInfo, cameraState) + sizeof(int32_t) == sizeof(MdMotionInfo),
              "MdMotionInfo: cameraState is the last field");

#endif  // QUORVEL_MOTION_MD_MOTION_RECORDS_H

// The algorithm behind GetMotionState: turns a dense flow field into the scene's motion state, keeping the state
// that spans frames (motion flag and its counters, speed, direction and ROI history, output holds, the model).
#ifndef QUORVEL_MOTION_MOTION_CALCULATOR_H
#define QUORVEL_MOTION_MOTION_CALCULATOR_H

#include <cstdint>

#include "interface/md_algo_base.h"
#include "motion/md_model_manager.h"
#include "motion/md_motion_records.h"
#include "motion/motion_region_tracker.h"
#include "motion/postprocessor_base.h"

namespace ZQ_ALGO {

// The calculator's state is its own: callers and steps outside it go through its operations, and the tests reach
// the state of a frame through their one peer, MotionCalculatorTestPeer.
class MotionCalculator : public MDAlgoBase {
public:
    MotionCalculator() = default;
    ~MotionCalculator() override;
    MotionCalculator(const MotionCalculator&) = delete;
    MotionCalculator& operator=(const MotionCalculator&) = delete;

    bool AllocateBuffer() override;
    bool LoadAlgoParam(const MDXmlParam& config) override;

    void RunOpModel(OpticalFlowResult& flowRecord);
    void Process(OpticalFlowResult& flowRecord, const MotionCalculatorParamIn& in, MdParamOut& out, MDOutputMode mode);
    void ArrangeOutput();

    // True when the flow record, with the grid of `in`, can be analysed within the field it declares: the field is
    // no larger than the library produces or fills from its model (and no larger than flowOut when it points
    // there), and the block walk reads at most MD_MAX_BLOCK_WALK_FACTOR times the field. Logs the reason when not.
    bool FlowFieldFits(const OpticalFlowResult& flowRecord, const MotionCalculatorParamIn& in) const;

    // The block steps below index the per-block buffers by the frame's grid: Process runs them only on a grid for
    // which BlockGridFits() holds. Those that read the caller's flow or write its output record do so through the
    // records borrowed by the Process call in progress.

    // Flow blocks and motion blocks.
    void DetermineBlockIsMotion(unsigned char* motionMap);
    void RefineMotionBlock(unsigned char* motionMap, unsigned char* scratch) const;
    void ConvertFlowToBlock(float* blockFlowY, float* blockFlowX);
    void SumFlowBlock(float& sumX, float& sumY, int col, int row);

    // Motion regions and the motion decision.
    void FilterBadRegion(MdRoiInfoData* regions, unsigned char* motionMap, unsigned char* labelMap, int rows, int cols);
    void DetermineIsStillObject(MdRoiInfoData* regions, MdOdInfo odInfo) const;
    void DetermineIsMotion(const MdRoiInfoData* regions);

    // Motion ROI, speed, blur and direction.
    void CalcMotionROI(const MdRoiInfoData* regions);
    void ROIEffectCheck(int left, int right, int top, int bottom);
    int CalcSpeedLevel(float* blockFlowY, float* blockFlowX, unsigned char* motionMap, int fastThreshold, int cols);
    void CalcBlurLevel(const MdRoiInfoData* regions);
    void CalcSpeedDirection(unsigned char* motionMap, float* blockFlowY, float* blockFlowX, int cols);

    // Tracking and the user-interface ROI.
    void CalcTrackingAndUIROI();
    void UpdateROI();
    void UIROISmooth();

    // Every region of the frame last analysed, with ids matched against the previous report, and the frame's block
    // motion map (GetMotionRegions). Reads what the analysis left; changes nothing that Process publishes.
    void ReportMotionRegions(MdMotionRegionsOut& out);

private:
    friend class MotionCalculatorTestPeer;

    // True when the frame's block grid fits the per-block buffers (at most 32 x 24 blocks). Grids of zero or
    // negative size fit: the steps handle them without touching a buffer.
    bool BlockGridFits() const;
    // True when the flow record's sizes keep every copy of the model step inside prevImg, currImg and flowOut, and
    // the planar read of flowOut inside its two planes.
    bool ModelFrameFits() const;
    // Steps of Process: the block-to-tracking analysis of a frame with a flow, the output update with its hold after
    // a camera state change from 2 to 3, and the reset after too many calls without a flow.
    void AnalyseFrame(const MotionCalculatorParamIn& in, MdParamOut& out);
    void UpdateOutputWithHold(int32_t prevCameraState, int32_t cameraState);
    void ResetForNoFlow(MdParamOut& out);
    // Keeps what the region report needs of the frame just analysed: later calls may change the grid, sizes and
    // thresholds without analysing a frame.
    void KeepAnalysedFrame();

    float* mBlockFlowX = nullptr;
    float* mBlockFlowY = nullptr;
    int32_t* mLabelParent = nullptr;
    unsigned char* mLabelMap = nullptr;
    unsigned char* mMotionMap = nullptr;
    unsigned char* mZeroLabelRow = nullptr;
    unsigned char* mZeroMapRow = nullptr;
    bool mRoiEffective = false;
    bool mBlurMode = false;
    int32_t mHoldFrames = 4;
    int64_t mHoldStartMs = 0;
    int32_t mSrcHeight = 0;
    int32_t mSrcWidth = 0;
    int32_t mFlowHeight = 0;
    int32_t mFlowWidth = 0;
    int32_t mBlockCols = 0;
    int32_t mBlockRows = 0;
    int32_t mUiRoiCount = 0;
    float heightBlurRtio = 1.0f;
    float widthBlurRatio = 1.0f;
    float mMeanSpeed = 0.0f;
    int32_t mMotionOnFrames = 0;
    int32_t mMotionOffFrames = 0;
    int32_t mValidRegionNum = 0;
    MdOdInfo mOdInfo = {};
    float ofThred = 0.145152f;
    float mMinRegionDensity = 0.5f;
    int32_t mUiRoiConfirmFrames = 10;
    int32_t mBorderMargin = 1;
    int32_t mMinRegionBlocks = 3;
    // The caller's records, borrowed while Process runs and null again when it returns.
    OpticalFlowResult* mFlowResult = nullptr;
    MdParamOut* mParamOut = nullptr;
    MdRegionInfo* mRegionInfo = nullptr;
    MdSpeedInfo* mSpeedInfo = nullptr;
    MdMotionInfo* mMotionInfo = nullptr;
    float mBlurTable[6] = {};
    PostprocessorBase mPostprocessor;
    float* flowOut = nullptr;
    float* prevImg = nullptr;
    float* currImg = nullptr;
    MdModelManager mModelRunner;

    // The frame last analysed, as the region report sees it. `serial` counts analysed frames; `valid` is cleared by
    // the no-flow reset, and `resets` counts those resets so that the ids of the report start afresh after one.
    struct AnalysedFrame {
        uint64_t serial = 0;
        uint64_t resets = 0;
        bool valid = false;
        int32_t blockCols = 0;
        int32_t blockRows = 0;
        int32_t srcWidth = 0;
        int32_t srcHeight = 0;
        int32_t flowWidth = 0;
        int32_t flowHeight = 0;
        float ofThred = 0.0f;
        float l2uThTinyds = 0.0f;
        float m2lThTinyds = 0.0f;
        float h2mThTinyds = 0.0f;
    };
    AnalysedFrame mAnalysed;
    // Ids of the regions: matched only when a report is asked for. The last report's frame and ids are kept so that
    // asking again about the same frame gives the same ids.
    MotionRegionTracker mRegionTracker;
    uint64_t mReportedSerial = 0;
    uint64_t mReportedResets = 0;
    uint32_t mReportedIds[MD_MAX_MOTION_REGIONS] = {};
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_MOTION_CALCULATOR_H

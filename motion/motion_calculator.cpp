// The motion calculator: buffers, configuration, the model step and the per-frame driver.
#include "motion/motion_calculator.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "interface/md_numeric.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

constexpr int kMaxUiRoiConfirmFrames = 50;
// The published output stays frozen for this long after the camera state goes from 2 to 3.
constexpr int64_t kOutputHoldMs = 500;
constexpr int32_t kNoFlowCallsTolerated = 4;
constexpr int32_t kCameraStateBefore = 2;
constexpr int32_t kCameraStateAfter = 3;

template <typename T>
void DeleteArray(T*& p)
{
    delete[] p;
    p = nullptr;
}

template <typename T>
void DeleteRecord(T*& p)
{
    delete p;
    p = nullptr;
}

void ClearBytes(void* dest, size_t count)
{
    if (MemsetSec(dest, count, 0, count) != EOK) {
        MD_LOGE("memsetSec return error");
    }
}

}  // namespace

MotionCalculator::~MotionCalculator()
{
    DeleteArray(mBlockFlowX);
    DeleteArray(mBlockFlowY);
    DeleteArray(mLabelParent);
    DeleteArray(mLabelMap);
    DeleteArray(mMotionMap);
    DeleteArray(mZeroLabelRow);
    DeleteArray(mZeroMapRow);
    DeleteRecord(mRegionInfo);
    DeleteRecord(mSpeedInfo);
    DeleteRecord(mMotionInfo);
    DeleteArray(flowOut);
    DeleteArray(prevImg);
    DeleteArray(currImg);
    mRoiEffective = false;
    mFlowResult = nullptr;
    mParamOut = nullptr;
    // mModelRunner and then mPostprocessor are destroyed after this body, in reverse order of declaration.
}

bool MotionCalculator::AllocateBuffer()
{
    mBlockFlowX = new (std::nothrow) float[MD_MAX_BLOCKS]();
    if (mBlockFlowX == nullptr) {
        return false;
    }
    mBlockFlowY = new (std::nothrow) float[MD_MAX_BLOCKS]();
    if (mBlockFlowY == nullptr) {
        return false;
    }
    mLabelMap = new (std::nothrow) unsigned char[MD_MAX_BLOCKS]();
    if (mLabelMap == nullptr) {
        return false;
    }
    mLabelParent = new (std::nothrow) int32_t[MD_LABEL_PARENT_SIZE]();
    if (mLabelParent == nullptr) {
        return false;
    }
    mMotionMap = new (std::nothrow) unsigned char[MD_MAX_BLOCKS]();
    if (mMotionMap == nullptr) {
        return false;
    }
    mZeroLabelRow = new (std::nothrow) unsigned char[MD_MAX_BLOCK_COLS]();
    if (mZeroLabelRow == nullptr) {
        return false;
    }
    mZeroMapRow = new (std::nothrow) unsigned char[MD_MAX_BLOCK_COLS]();
    if (mZeroMapRow == nullptr) {
        return false;
    }
    mSpeedInfo = new (std::nothrow) MdSpeedInfo;
    if (mSpeedInfo == nullptr) {
        return false;
    }
    ClearBytes(mSpeedInfo, sizeof(MdSpeedInfo));
    mMotionInfo = new (std::nothrow) MdMotionInfo;
    if (mMotionInfo == nullptr) {
        return false;
    }
    ClearBytes(mMotionInfo, sizeof(MdMotionInfo));
    mRegionInfo = new (std::nothrow) MdRegionInfo;
    if (mRegionInfo == nullptr) {
        return false;
    }
    ClearBytes(mRegionInfo, sizeof(MdRegionInfo));
    flowOut = new (std::nothrow) float[MD_FLOW_OUT_FLOATS]();
    if (flowOut == nullptr) {
        MD_LOGE("allocate memory for flowOut fail");
        return false;
    }
    prevImg = new (std::nothrow) float[MD_MODEL_IMAGE_FLOATS]();
    if (prevImg == nullptr) {
        MD_LOGE("allocate memory for prevImg fail");
        return false;
    }
    currImg = new (std::nothrow) float[MD_MODEL_IMAGE_FLOATS]();
    if (currImg == nullptr) {
        MD_LOGE("allocate memory for currImg fail");
        return false;
    }
    mRegionInfo->labelParent = mLabelParent;
    mRegionInfo->motionMap = mMotionMap;
    mRegionInfo->zeroLabelRow = mZeroLabelRow;
    mRegionInfo->zeroMapRow = mZeroMapRow;
    mPostprocessor.BindRecords(mRegionInfo, mSpeedInfo, mMotionInfo);
    return true;
}

bool MotionCalculator::LoadAlgoParam(const MDXmlParam& config)
{
    int frames = config.uiRoiConfirmFrames;
    if (frames < 0) {
        frames = 0;
    } else if (frames > kMaxUiRoiConfirmFrames) {
        frames = kMaxUiRoiConfirmFrames;
    }
    mUiRoiConfirmFrames = frames;
    return true;
}

bool MotionCalculator::BlockGridFits() const
{
    // With at most 32 columns and 24 rows the grid also stays within the 768 entries of the per-block buffers.
    return mBlockCols <= MD_MAX_BLOCK_COLS && mBlockRows <= MD_MAX_BLOCK_ROWS;
}

bool MotionCalculator::FlowFieldFits(const OpticalFlowResult& flowRecord, const MotionCalculatorParamIn& in) const
{
    const int64_t w = flowRecord.flowWidth;
    const int64_t h = flowRecord.flowHeight;
    if (w < 1 || h < 1) {
        return true;  // an empty field: the block steps read nothing
    }
    const int64_t pixels = w * h;
    if (w > MD_FLOW_MAX_WIDTH || pixels > MD_FLOW_MAX_PIXELS ||
        (flowRecord.flow == flowOut && 2 * pixels > static_cast<int64_t>(MD_FLOW_OUT_FLOATS))) {
        MD_LOGE("Unsupported flow field size %u x %d (width x height), frame not analysed", flowRecord.flowWidth,
                flowRecord.flowHeight);
        return false;
    }
    const int64_t rows = in.blockRows;
    const int64_t cols = in.blockCols;
    if (rows < 1 || cols < 1 || rows > MD_MAX_BLOCK_ROWS || cols > MD_MAX_BLOCK_COLS) {
        return true;  // no walk, or a grid Process refuses on its own
    }
    const int64_t b = h / rows;
    const int64_t reads = rows * cols * b * b;
    if (reads > MD_MAX_BLOCK_WALK_FACTOR * pixels) {
        MD_LOGE("block grid %d x %d of %lld-pixel blocks reads %lld values of a %u x %d flow field, frame not analysed",
                in.blockCols, in.blockRows, static_cast<long long>(b), static_cast<long long>(reads),
                flowRecord.flowWidth, flowRecord.flowHeight);
        return false;
    }
    return true;
}

bool MotionCalculator::ModelFrameFits() const
{
    const int64_t w = mFlowWidth;
    const int64_t h = mFlowHeight;
    if (w < 1 || h < 1) {
        return false;
    }
    // Input copy: rows 8 .. h - 9 of w pixels into a 192 x 128 image.
    if (h >= 2 * MD_MODEL_ROW_OFFSET + 1 &&
        (h - 2 * MD_MODEL_ROW_OFFSET) * w > static_cast<int64_t>(MD_MODEL_IMAGE_FLOATS)) {
        return false;
    }
    // Output copy: each plane lands at row 8 of its half of flowOut.
    const int64_t secondPlaneEnd = MD_MODEL_ROW_OFFSET * w + static_cast<int64_t>(MD_MODEL_PLANE_FLOATS) +
                                   static_cast<int64_t>(MD_MODEL_IMAGE_FLOATS);
    if (secondPlaneEnd > static_cast<int64_t>(MD_FLOW_OUT_FLOATS)) {
        return false;
    }
    // The block steps then read flowOut as two planes of w x h.
    return 2 * w * h <= static_cast<int64_t>(MD_FLOW_OUT_FLOATS);
}

void MotionCalculator::RunOpModel(OpticalFlowResult& flowRecord)
{
    if (!ModelFrameFits()) {
        MD_LOGE("flow size %d x %d does not fit the model buffers, model skipped", mFlowWidth, mFlowHeight);
        return;
    }
    if (!mModelRunner.IsCreated()) {
        if (mModelRunner.Create(MD_MODEL_PATH, MD_MODEL_NAME) != 0) {
            MD_LOGE("MdModelManager: create failed.");
            mModelRunner.Destroy();
            return;
        }
    }
    if (flowRecord.prevFrame == nullptr || prevImg == nullptr || flowRecord.currFrame == nullptr ||
        currImg == nullptr) {
        MD_LOGE("error input");
        return;
    }
    if (mFlowHeight >= 2 * MD_MODEL_ROW_OFFSET + 1) {
        const size_t width = static_cast<size_t>(mFlowWidth);
        size_t k = 0;
        for (int i = MD_MODEL_ROW_OFFSET; i <= mFlowHeight - MD_MODEL_ROW_OFFSET - 1; ++i) {
            const unsigned char* prevRow = flowRecord.prevFrame + static_cast<size_t>(i) * width;
            const unsigned char* currRow = flowRecord.currFrame + static_cast<size_t>(i) * width;
            for (size_t j = 0; j < width; ++j, ++k) {
                prevImg[k] = static_cast<float>(prevRow[j]);
                currImg[k] = static_cast<float>(currRow[j]);
            }
        }
    }
    if (mModelRunner.RunModel(prevImg, currImg) != 0) {
        MD_LOGE("MdModelManager: onProcess fail");
        return;
    }
    const float* output = static_cast<const float*>(mModelRunner.GetOutputTensorBuffer(0));
    if (output == nullptr) {
        MD_LOGE("error output");
        return;
    }
    const size_t planeBytes = MD_MODEL_IMAGE_FLOATS * sizeof(float);
    const size_t rowStart = static_cast<size_t>(MD_MODEL_ROW_OFFSET) * static_cast<size_t>(mFlowWidth);
    if (MemcpySec(flowOut + rowStart, planeBytes, output, planeBytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    if (MemcpySec(flowOut + rowStart + MD_MODEL_PLANE_FLOATS, planeBytes, output + MD_MODEL_IMAGE_FLOATS, planeBytes) !=
        EOK) {
        MD_LOGE("memsetSec return error");
    }
    flowRecord.flow = flowOut;
    // flowOut is planar whatever layout the caller's own flow had; the block steps must read it as such.
    flowRecord.flowType = MD_FLOW_PLANAR;
}

void MotionCalculator::Process(OpticalFlowResult& flowRecord, const MotionCalculatorParamIn& in, MdParamOut& out,
                               MDOutputMode mode)
{
    mSrcHeight = flowRecord.srcHeight;
    mSrcWidth = flowRecord.srcWidth;
    mFlowHeight = flowRecord.flowHeight;
    mFlowWidth = static_cast<int32_t>(flowRecord.flowWidth);

    MdRoiInfoData* roiArray = mRegionInfo->roiArray;
    const int32_t lastBlockCount = roiArray[0].blockCount;
    const bool judgeMotion = lastBlockCount != 0 && mMotionInfo->previewState == 0;
    MD_LOGD("roiArray=%d, previewState=%d, judgeMotion=%d", lastBlockCount, mMotionInfo->previewState,
            judgeMotion ? 1 : 0);
    if (in.enableModel && (in.blurMode || judgeMotion)) {
        RunOpModel(flowRecord);
    }

    mFlowResult = &flowRecord;
    mParamOut = &out;

    heightBlurRtio = static_cast<float>(mSrcHeight) / static_cast<float>(mFlowHeight) * in.blurRatioScale;
    widthBlurRatio = static_cast<float>(mSrcWidth) / static_cast<float>(mFlowWidth) * in.blurRatioScale;
    MD_LOGD("widthBlurRatio = %f, heightBlurRtio = %f", static_cast<double>(widthBlurRatio),
            static_cast<double>(heightBlurRtio));

    const int32_t prevCameraState = mMotionInfo->cameraState;
    mMotionInfo->cameraState = in.cameraState;
    mOdInfo = in.odInfo;

    if (mode == MD_OUTPUT_NORMAL) {
        mBlockCols = in.blockCols;
        mBlockRows = in.blockRows;
        ofThred = in.ofThred;
        mMinRegionBlocks = in.minRegionBlocks;
        mBlurMode = in.blurMode;
        mSpeedInfo->h2mThTinyds = in.h2mThTinyds;
        mSpeedInfo->m2lThTinyds = in.m2lThTinyds;
        mSpeedInfo->l2uThTinyds = in.l2uThTinyds;
        if (in.blurMode) {
            for (int i = 0; i < 6; ++i) {
                mBlurTable[i] = in.blurTable[i];
            }
        }
        MD_LOGD("ofThred=%f, h2mThTinyds=%f, m2lThTinyds=%f, l2uThTinyds=%f", static_cast<double>(ofThred),
                static_cast<double>(in.h2mThTinyds), static_cast<double>(in.m2lThTinyds),
                static_cast<double>(in.l2uThTinyds));

        if (!BlockGridFits()) {
            // The per-block buffers hold at most 32 x 24 blocks: such a frame is not analysed and the published
            // output stays as it was.
            MD_LOGE("block grid %d x %d exceeds %d x %d, frame not analysed", mBlockCols, mBlockRows, MD_MAX_BLOCK_COLS,
                    MD_MAX_BLOCK_ROWS);
        } else {
            AnalyseFrame(in, out);
            UpdateOutputWithHold(prevCameraState, in.cameraState);
        }
        mHoldFrames = kNoFlowCallsTolerated;
    } else {
        if (mHoldFrames == 0) {
            ResetForNoFlow(out);
        } else if (mHoldFrames > 0) {
            --mHoldFrames;
        }
    }

    MdRegionInfo& region = *mRegionInfo;
    region.prevRoi[0] = out.top_left_x;
    region.prevRoi[1] = out.bottom_right_x;
    region.prevRoi[2] = out.top_left_y;
    region.prevRoi[3] = out.bottom_right_y;
    if (mMotionInfo->previewState == 0) {
        ClearBytes(&out.top_left_x, 4 * sizeof(int32_t));
    }
    // The records stay the caller's: nothing here may reach them after the call.
    mFlowResult = nullptr;
    mParamOut = nullptr;
}

void MotionCalculator::AnalyseFrame(const MotionCalculatorParamIn& in, MdParamOut& out)
{
    MdRoiInfoData* roiArray = mRegionInfo->roiArray;
    DetermineBlockIsMotion(mMotionMap);
    RefineMotionBlock(mMotionMap, mLabelMap);
    mPostprocessor.CalcConnectRegion(mMotionMap, mLabelMap, mBlockRows, mBlockCols);
    mPostprocessor.CalcRegionFeature(roiArray, mLabelMap, mBlockRows, mBlockCols);
    FilterBadRegion(roiArray, mMotionMap, mLabelMap, mBlockRows, mBlockCols);
    mMotionOnFrames = in.motionOnFrames;
    mMotionOffFrames = in.motionOffFrames;
    DetermineIsMotion(roiArray);
    CalcMotionROI(roiArray);
    const int level = CalcSpeedLevel(mBlockFlowY, mBlockFlowX, mMotionMap, TruncToInt(in.h2mThTinyds), mBlockCols);
    if (in.blurMode) {
        CalcBlurLevel(roiArray);
    }
    // A level is taken when two consecutive frames agree, and at once when motion rises from level 0.
    if (level == mSpeedInfo->prevSpeedLevel || (level >= 1 && mSpeedInfo->prevSpeedLevel == 0)) {
        mMotionInfo->speedLevel = level;
    }
    mSpeedInfo->prevSpeedLevel = level;
    CalcSpeedDirection(mMotionMap, mBlockFlowY, mBlockFlowX, mBlockCols);
    CalcTrackingAndUIROI();
    if (mValidRegionNum > 1) {
        ClearBytes(&out.top_left_x, 4 * sizeof(int32_t));
    }
    KeepAnalysedFrame();
}

void MotionCalculator::KeepAnalysedFrame()
{
    AnalysedFrame& a = mAnalysed;
    ++a.serial;
    a.valid = true;
    a.blockCols = mBlockCols;
    a.blockRows = mBlockRows;
    a.srcWidth = mSrcWidth;
    a.srcHeight = mSrcHeight;
    a.flowWidth = mFlowWidth;
    a.flowHeight = mFlowHeight;
    a.ofThred = ofThred;
    a.l2uThTinyds = mSpeedInfo->l2uThTinyds;
    a.m2lThTinyds = mSpeedInfo->m2lThTinyds;
    a.h2mThTinyds = mSpeedInfo->h2mThTinyds;
}

void MotionCalculator::UpdateOutputWithHold(int32_t prevCameraState, int32_t cameraState)
{
    if (mHoldStartMs > 0) {
        const int64_t now = ZQ_PLATFORM::MonotonicNowMs();
        if (now - mHoldStartMs > kOutputHoldMs) {
            ArrangeOutput();
            mHoldStartMs = 0;
        }
        return;
    }
    if (prevCameraState == kCameraStateBefore && cameraState == kCameraStateAfter) {
        mHoldStartMs = ZQ_PLATFORM::MonotonicNowMs();
        return;
    }
    ArrangeOutput();
}

void MotionCalculator::ResetForNoFlow(MdParamOut& out)
{
    // Everything but the camera state, which is the record's last field.
    ClearBytes(mMotionInfo, offsetof(MdMotionInfo, cameraState));
    out.motionState = 0;
    out.speedLevel = 0;
    out.motionRatio = 0;
    out.speedDirection = 0;
    out.blurLevel = 0.0;
    out.motionStateCopy1 = 1;
    out.motionStateCopy2 = 0;
    ClearBytes(&out.gridWidth, offsetof(MdParamOut, reserved3) - offsetof(MdParamOut, gridWidth));
    // The regions of the frame before the reset are no longer reported, and their movers are not continued.
    mAnalysed.valid = false;
    ++mAnalysed.resets;
}

void MotionCalculator::ArrangeOutput()
{
    if (mParamOut == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    MdParamOut& out = *mParamOut;
    out.motionState = mMotionInfo->previewState;
    if (out.motionState == 0) {
        out.motionRatio = 0;
        out.speedLevel = 0;
        out.speedDirection = 0;
        out.directionSpread = 0;
        out.blurLevel = 0.0;
    } else if (mMotionInfo->speedLevel >= 1) {
        out.motionRatio = TruncToUint(mMotionInfo->motionRatio);
        out.speedLevel = mMotionInfo->speedLevel;
        out.speedDirection = mMotionInfo->speedDirection;
        out.directionSpread = mSpeedInfo->dirBinCount;
        out.blurLevel = static_cast<double>(mSpeedInfo->blurValue);
    }
    out.motionStateCopy1 = out.motionState;
    out.motionStateCopy2 = out.motionState;
}

}  // namespace ZQ_ALGO

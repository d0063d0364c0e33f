// The tests' one way into the state of the motion calculator and of its post-processor: a peer per class, each
// accessor handing out the member itself, so that a test can set up a frame's state or read what a step left,
// without the classes publishing their members.
#ifndef QUORVEL_TESTS_UNIT_MOTION_MOTION_CALCULATOR_TEST_PEER_H
#define QUORVEL_TESTS_UNIT_MOTION_MOTION_CALCULATOR_TEST_PEER_H

#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

// Gives tests write access to state that the motion calculator and the post-processor keep to
// themselves. A peer holds just a reference to the object it was made from, and its accessors
// return references to that object's members, so a value written through one is what the next step
// reads. The Peer overloads choose the peer class by the argument's type. No call order is needed,
// but the object must outlive the peer and any reference taken from it.
class MotionCalculatorTestPeer {
public:
    explicit MotionCalculatorTestPeer(MotionCalculator& calc) : c_(calc) {}

    // The auto& return keeps the member's exact type, so an array stays an array and an assignment
    // reaches the member; plain auto would hand back a copy.
    auto& BlockFlowX() { return c_.mBlockFlowX; }
    auto& BlockFlowY() { return c_.mBlockFlowY; }
    auto& LabelParent() { return c_.mLabelParent; }
    auto& LabelMap() { return c_.mLabelMap; }
    auto& MotionMap() { return c_.mMotionMap; }
    auto& ZeroLabelRow() { return c_.mZeroLabelRow; }
    auto& ZeroMapRow() { return c_.mZeroMapRow; }
    auto& RoiEffective() { return c_.mRoiEffective; }
    auto& BlurMode() { return c_.mBlurMode; }
    auto& HoldFrames() { return c_.mHoldFrames; }
    auto& HoldStartMs() { return c_.mHoldStartMs; }
    auto& SrcHeight() { return c_.mSrcHeight; }
    auto& SrcWidth() { return c_.mSrcWidth; }
    auto& FlowHeight() { return c_.mFlowHeight; }
    auto& FlowWidth() { return c_.mFlowWidth; }
    auto& BlockCols() { return c_.mBlockCols; }
    auto& BlockRows() { return c_.mBlockRows; }
    auto& UiRoiCount() { return c_.mUiRoiCount; }
    auto& HeightBlurRtio() { return c_.heightBlurRtio; }
    auto& WidthBlurRatio() { return c_.widthBlurRatio; }
    auto& MeanSpeed() { return c_.mMeanSpeed; }
    auto& MotionOnFrames() { return c_.mMotionOnFrames; }
    auto& MotionOffFrames() { return c_.mMotionOffFrames; }
    auto& ValidRegionNum() { return c_.mValidRegionNum; }
    auto& OdInfo() { return c_.mOdInfo; }
    auto& OfThred() { return c_.ofThred; }
    auto& MinRegionDensity() { return c_.mMinRegionDensity; }
    auto& UiRoiConfirmFrames() { return c_.mUiRoiConfirmFrames; }
    auto& BorderMargin() { return c_.mBorderMargin; }
    auto& MinRegionBlocks() { return c_.mMinRegionBlocks; }
    // The blur tests assign the address of their own record here, so that record must live for as
    // long as a step may read it.
    auto& FlowResult() { return c_.mFlowResult; }
    auto& ParamOut() { return c_.mParamOut; }
    auto& RegionInfo() { return c_.mRegionInfo; }
    auto& SpeedInfo() { return c_.mSpeedInfo; }
    auto& MotionInfo() { return c_.mMotionInfo; }
    auto& BlurTable() { return c_.mBlurTable; }
    auto& Postprocessor() { return c_.mPostprocessor; }
    auto& FlowOut() { return c_.flowOut; }
    auto& PrevImg() { return c_.prevImg; }
    auto& CurrImg() { return c_.currImg; }
    auto& ModelRunner() { return c_.mModelRunner; }

private:
    MotionCalculator& c_;
};

class PostprocessorBaseTestPeer {
public:
    explicit PostprocessorBaseTestPeer(PostprocessorBase& post) : p_(post) {}

    auto& RegionInfo() { return p_.mRegionInfo; }
    auto& SpeedInfo() { return p_.mSpeedInfo; }
    auto& MotionInfo() { return p_.mMotionInfo; }

private:
    PostprocessorBase& p_;
};

}  // namespace ZQ_ALGO

namespace quorvel_test {

// A reference taken from the temporary peer stays valid after the statement, because it names a
// member of calc and not of the peer. inline lets several test sources include this header without
// duplicate definitions.
inline ZQ_ALGO::MotionCalculatorTestPeer Peer(ZQ_ALGO::MotionCalculator& calc)
{
    return ZQ_ALGO::MotionCalculatorTestPeer(calc);
}
inline ZQ_ALGO::PostprocessorBaseTestPeer Peer(ZQ_ALGO::PostprocessorBase& post)
{
    return ZQ_ALGO::PostprocessorBaseTestPeer(post);
}

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_UNIT_MOTION_MOTION_CALCULATOR_TEST_PEER_H

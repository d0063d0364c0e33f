// The motion calculator: buffers, configuration, the model step and the per-frame driver.
#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

MotionCalculator::~MotionCalculator() = default;

bool MotionCalculator::AllocateBuffer()
{
    return false;
}

bool MotionCalculator::LoadAlgoParam(const MDXmlParam& config)
{
    (void)config;
    return true;
}

bool MotionCalculator::BlockGridFits() const
{
    return mBlockCols <= MD_MAX_BLOCK_COLS && mBlockRows <= MD_MAX_BLOCK_ROWS;
}

bool MotionCalculator::ModelFrameFits() const
{
    return false;
}

void MotionCalculator::RunOpModel(OpticalFlowResult& flowRecord)
{
    (void)flowRecord;
}

void MotionCalculator::Process(OpticalFlowResult& flowRecord, const MotionCalculatorParamIn& in, MdParamOut& out,
                               MDOutputMode mode)
{
    (void)flowRecord;
    (void)in;
    (void)out;
    (void)mode;
}

void MotionCalculator::ArrangeOutput() {}

}  // namespace ZQ_ALGO

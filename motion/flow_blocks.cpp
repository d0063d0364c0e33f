// Flow blocks and motion blocks.
#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

void MotionCalculator::SumFlowBlock(float& sumX, float& sumY, int col, int row)
{
    (void)sumX;
    (void)sumY;
    (void)col;
    (void)row;
}

void MotionCalculator::ConvertFlowToBlock(float* blockFlowY, float* blockFlowX)
{
    (void)blockFlowY;
    (void)blockFlowX;
}

void MotionCalculator::DetermineBlockIsMotion(unsigned char* motionMap)
{
    (void)motionMap;
}

void MotionCalculator::RefineMotionBlock(unsigned char* motionMap, unsigned char* scratch) const
{
    (void)motionMap;
    (void)scratch;
}

}  // namespace ZQ_ALGO

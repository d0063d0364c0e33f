// Motion ROI, speed level, blur level and direction of the chosen motion region.
#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

void MotionCalculator::CalcMotionROI(const MdRoiInfoData* regions)
{
    (void)regions;
}

void MotionCalculator::ROIEffectCheck(int left, int right, int top, int bottom)
{
    (void)left;
    (void)right;
    (void)top;
    (void)bottom;
}

int MotionCalculator::CalcSpeedLevel(float* blockFlowY, float* blockFlowX, unsigned char* motionMap,
                                     int fastThreshold, int cols)
{
    (void)blockFlowY;
    (void)blockFlowX;
    (void)motionMap;
    (void)fastThreshold;
    (void)cols;
    return 0;
}

void MotionCalculator::CalcBlurLevel(const MdRoiInfoData* regions)
{
    (void)regions;
}

void MotionCalculator::CalcSpeedDirection(unsigned char* motionMap, float* blockFlowY, float* blockFlowX, int cols)
{
    (void)motionMap;
    (void)blockFlowY;
    (void)blockFlowX;
    (void)cols;
}

int PostprocessorBase::DefineSpeedLevel(float speed) const
{
    (void)speed;
    return 0;
}

float PostprocessorBase::DefineSpeedValue(float blur, const float* table) const
{
    (void)blur;
    (void)table;
    return 0.0f;
}

}  // namespace ZQ_ALGO

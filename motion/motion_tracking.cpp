// Tracking of the motion centroid and the user-interface ROI with its block mask.
#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

void MotionCalculator::CalcTrackingAndUIROI() {}

void MotionCalculator::UpdateROI() {}

void MotionCalculator::UIROISmooth() {}

void PostprocessorBase::CalcMassCenter(unsigned char* motionMap, int cols)
{
    (void)motionMap;
    (void)cols;
}

int PostprocessorBase::Adjust(int value, int low, int high) const
{
    if (value <= low) {
        return low;
    }
    return value < high ? value : high;
}

}  // namespace ZQ_ALGO

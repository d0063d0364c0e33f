// Motion regions: filtering, the still-object test and the motion decision.
#include "motion/motion_calculator.h"

namespace ZQ_ALGO {

void MotionCalculator::FilterBadRegion(MdRoiInfoData* regions, unsigned char* motionMap, unsigned char* labelMap,
                                       int rows, int cols)
{
    (void)regions;
    (void)motionMap;
    (void)labelMap;
    (void)rows;
    (void)cols;
}

void MotionCalculator::DetermineIsStillObject(MdRoiInfoData* regions, MdOdInfo odInfo) const
{
    (void)regions;
    (void)odInfo;
}

void MotionCalculator::DetermineIsMotion(const MdRoiInfoData* regions)
{
    (void)regions;
}

}  // namespace ZQ_ALGO

// Region labelling and region features.
#include "motion/postprocessor_base.h"

#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

PostprocessorBase::~PostprocessorBase()
{
    mRegionInfo = nullptr;
    mSpeedInfo = nullptr;
    mMotionInfo = nullptr;
}

void PostprocessorBase::BindRecords(MdRegionInfo* regionInfo, MdSpeedInfo* speedInfo, MdMotionInfo* motionInfo)
{
    mRegionInfo = regionInfo;
    mSpeedInfo = speedInfo;
    mMotionInfo = motionInfo;
}

int PostprocessorBase::FindRoot(const int* parent, int label)
{
    (void)parent;
    return label;
}

void PostprocessorBase::CalcConnectRegion(unsigned char* motionMap, unsigned char* labelMap, int rows, int cols)
{
    (void)motionMap;
    (void)labelMap;
    (void)rows;
    (void)cols;
}

void PostprocessorBase::ProcessMotionBlock(MDBlockRowData& rowData, int* parent, int col, int& labelCount) const
{
    (void)rowData;
    (void)parent;
    (void)col;
    (void)labelCount;
}

void PostprocessorBase::CalcRegionFeature(MdRoiInfoData* regions, unsigned char* labelMap, int rows, int cols) const
{
    (void)regions;
    (void)labelMap;
    (void)rows;
    (void)cols;
}

}  // namespace ZQ_ALGO

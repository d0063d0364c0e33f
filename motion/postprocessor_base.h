// The post-processing steps of the motion calculator that work only on its three owned records and on the maps
// handed in: region labelling and features, speed and blur scales, mass centre.
#ifndef QUORVEL_MOTION_POSTPROCESSOR_BASE_H
#define QUORVEL_MOTION_POSTPROCESSOR_BASE_H

#include "motion/md_motion_records.h"

namespace ZQ_ALGO {

// Row context of the labelling scan.
struct MDBlockRowData {
    unsigned char* curMapRow;
    unsigned char* curLabelRow;
    unsigned char* prevMapRow;
    unsigned char* prevLabelRow;
    unsigned char leftValue;
    unsigned char leftLabel;
};

class PostprocessorBase {
public:
    PostprocessorBase() = default;
    ~PostprocessorBase();
    PostprocessorBase(const PostprocessorBase&) = delete;
    PostprocessorBase& operator=(const PostprocessorBase&) = delete;

    // Binds the calculator's records; they stay owned by the calculator.
    void BindRecords(MdRegionInfo* regionInfo, MdSpeedInfo* speedInfo, MdMotionInfo* motionInfo);

    // Labels the 4-connected regions of motion blocks; every motion block ends with its region's root label.
    void CalcConnectRegion(unsigned char* motionMap, unsigned char* labelMap, int rows, int cols);
    void ProcessMotionBlock(MDBlockRowData& rowData, int* parent, int col, int& labelCount) const;
    // Extent and block count of every label 1..99 (entry 0 collects the background).
    void CalcRegionFeature(MdRoiInfoData* regions, unsigned char* labelMap, int rows, int cols) const;

    int DefineSpeedLevel(float speed) const;
    float DefineSpeedValue(float blur, const float* table) const;

    void CalcMassCenter(unsigned char* motionMap, int cols);
    // low when value <= low, else min(value, high).
    int Adjust(int value, int low, int high) const;

    // Root of `label` in the parent table; the walk is bounded by the table size.
    static int FindRoot(const int* parent, int label);

private:
    friend class PostprocessorBaseTestPeer;

    MdRegionInfo* mRegionInfo = nullptr;
    MdSpeedInfo* mSpeedInfo = nullptr;
    MdMotionInfo* mMotionInfo = nullptr;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_POSTPROCESSOR_BASE_H

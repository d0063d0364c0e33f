// Region labelling (4-connected, union by root) and region features.
#include "motion/postprocessor_base.h"

#include <cstddef>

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
    // Merges only ever link a root to another root, so the chain ends; the bound keeps the walk inside the table
    // even for a table that was not built by CalcConnectRegion.
    if (label < 0 || label >= MD_LABEL_PARENT_SIZE) {
        return label;
    }
    int root = label;
    for (int steps = 0; steps < MD_LABEL_PARENT_SIZE; ++steps) {
        const int next = parent[root];
        if (next <= 0 || next >= MD_LABEL_PARENT_SIZE) {
            break;
        }
        root = next;
    }
    return root;
}

void PostprocessorBase::CalcConnectRegion(unsigned char* motionMap, unsigned char* labelMap, int rows, int cols)
{
    int* parent = mRegionInfo == nullptr ? nullptr : mRegionInfo->labelParent;
    const size_t parentBytes = MD_LABEL_PARENT_SIZE * sizeof(int32_t);
    if (MemsetSec(parent, parentBytes, 0, parentBytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    if (motionMap == nullptr || labelMap == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    // Labels are written only for motion blocks, so whatever an earlier frame left here (a refinement that could
    // not run does not clear it) would otherwise be counted as regions.
    if (rows > 0 && cols > 0) {
        const size_t labelBytes = static_cast<size_t>(rows) * static_cast<size_t>(cols);
        if (MemsetSec(labelMap, labelBytes, 0, labelBytes) != EOK) {
            MD_LOGE("memsetSec return error");
        }
    }
    if (rows < 2) {
        return;
    }
    unsigned char* zeroMapRow = mRegionInfo == nullptr ? nullptr : mRegionInfo->zeroMapRow;
    unsigned char* zeroLabelRow = mRegionInfo == nullptr ? nullptr : mRegionInfo->zeroLabelRow;
    const size_t stride = cols > 0 ? static_cast<size_t>(cols) : 0;
    int labelCount = 0;
    MDBlockRowData rowData = {};
    for (int r = 0; r <= rows - 2; ++r) {
        const size_t rowStart = static_cast<size_t>(r) * stride;
        rowData.curMapRow = motionMap + rowStart;
        rowData.curLabelRow = labelMap + rowStart;
        if (r == 0) {
            rowData.prevMapRow = zeroMapRow;
            rowData.prevLabelRow = zeroLabelRow;
        } else {
            rowData.prevMapRow = motionMap + rowStart - stride;
            rowData.prevLabelRow = labelMap + rowStart - stride;
        }
        if (cols < 2) {
            continue;
        }
        rowData.leftValue = 0;
        rowData.leftLabel = 0;
        if (rowData.curMapRow[0] != 0) {
            ProcessMotionBlock(rowData, parent, 0, labelCount);
        }
        for (int c = 0; c <= cols - 3; ++c) {
            rowData.leftValue = rowData.curMapRow[c];
            rowData.leftLabel = rowData.curLabelRow[c];
            if (rowData.curMapRow[c + 1] != 0) {
                ProcessMotionBlock(rowData, parent, c + 1, labelCount);
            }
        }
    }
    if (parent == nullptr || cols < 2) {
        return;
    }
    for (int r = 0; r <= rows - 2; ++r) {
        unsigned char* labels = labelMap + static_cast<size_t>(r) * stride;
        for (int c = 0; c <= cols - 2; ++c) {
            if (labels[c] != 0) {
                labels[c] = static_cast<unsigned char>(FindRoot(parent, labels[c]));
            }
        }
    }
}

void PostprocessorBase::ProcessMotionBlock(MDBlockRowData& rowData, int* parent, int col, int& labelCount) const
{
    if (rowData.prevMapRow == nullptr || rowData.curLabelRow == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const bool left = rowData.leftValue != 0;
    const bool up = rowData.prevMapRow[col] != 0;
    if (!left && !up) {
        ++labelCount;
        // Labels are 8-bit: past 255 they wrap, and labels above 99 are left out of the region table.
        rowData.curLabelRow[col] = static_cast<unsigned char>(labelCount & 0xFF);
        return;
    }
    if (left && !up) {
        rowData.curLabelRow[col] = rowData.leftLabel;
        return;
    }
    if (rowData.prevLabelRow == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    if (!left && up) {
        rowData.curLabelRow[col] = rowData.prevLabelRow[col];
        return;
    }
    if (parent == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    rowData.curLabelRow[col] = rowData.leftLabel;
    const int a = FindRoot(parent, rowData.leftLabel);
    const int b = FindRoot(parent, rowData.prevLabelRow[col]);
    if (a != b) {
        parent[a] = b;
    }
}

void PostprocessorBase::CalcRegionFeature(MdRoiInfoData* regions, unsigned char* labelMap, int rows, int cols) const
{
    if (regions == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    const size_t tableBytes = MD_REGION_TABLE_SIZE * sizeof(MdRoiInfoData);
    if (MemsetSec(regions, tableBytes, 0, tableBytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    // Larger than any block coordinate, so that the first block of a label sets both minima.
    constexpr int32_t kNoMinimum = 100;
    for (int k = 0; k < MD_REGION_TABLE_SIZE; ++k) {
        regions[k].minCol = kNoMinimum;
        regions[k].minRow = kNoMinimum;
    }
    if (labelMap == nullptr) {
        MD_LOGE("invalid parameters pointer!");
        return;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int k = labelMap[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
            if (k >= MD_REGION_TABLE_SIZE) {
                continue;  // more labels than the table holds: such blocks take no part in the regions
            }
            MdRoiInfoData& e = regions[k];
            e.minCol = c < e.minCol ? c : e.minCol;
            e.maxCol = c > e.maxCol ? c : e.maxCol;
            e.minRow = r < e.minRow ? r : e.minRow;
            e.maxRow = r > e.maxRow ? r : e.maxRow;
            ++e.blockCount;
        }
    }
}

}  // namespace ZQ_ALGO

// Small builders for the motion calculator's tests: a ready calculator, the fixtures the step tests start from,
// default per-call parameters, and flow fields painted block by block.
#ifndef QUORVEL_TESTS_UNIT_MOTION_MOTION_TEST_UTIL_H
#define QUORVEL_TESTS_UNIT_MOTION_MOTION_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "motion/motion_calculator.h"
#include "motion_calculator_test_peer.h"

namespace quorvel_test {

constexpr int kFlowW = 192;
constexpr int kFlowH = 144;
constexpr int kGridCols = 32;
constexpr int kGridRows = 24;

inline std::unique_ptr<ZQ_ALGO::MotionCalculator> MakeCalculator()
{
    auto calc = std::make_unique<ZQ_ALGO::MotionCalculator>();
    if (!calc->AllocateBuffer()) {
        return nullptr;
    }
    return calc;
}

inline MotionCalculatorParamIn DefaultParamIn()
{
    MotionCalculatorParamIn in;
    std::memset(&in, 0, sizeof(in));
    in.cameraState = 1;
    in.motionOnFrames = 0;
    in.motionOffFrames = 0;
    in.ofThred = 0.145152f;
    in.blockCols = kGridCols;
    in.blockRows = kGridRows;
    in.h2mThTinyds = 4.0f;
    in.m2lThTinyds = 2.0f;
    in.l2uThTinyds = 1.0f;
    in.minRegionBlocks = 3;
    in.blurRatioScale = 1.0f;
    const float table[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(in.blurTable, table, sizeof(table));
    return in;
}

// A ready calculator that writes into `out`, over a 1920 x 1440 source: where the step fixtures start.
class CalculatorStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calc = MakeCalculator();
        ASSERT_NE(calc, nullptr);
        std::memset(&out, 0, sizeof(out));
        Peer(*calc).ParamOut() = &out;
        Peer(*calc).SrcWidth() = 1920;
        Peer(*calc).SrcHeight() = 1440;
    }

    std::unique_ptr<ZQ_ALGO::MotionCalculator> calc;
    MdParamOut out;
};

// A block pattern as text, one string per block row, '#' for a moving block and '.' for a still one.
using BlockPattern = std::vector<std::string>;

// A dense flow field with its record. Blocks are square, of flowHeight / rows pixels, as the block steps take them.
struct FlowField {
    int width = kFlowW;
    int height = kFlowH;
    int32_t flowType = 1;
    std::vector<float> data;
    OpticalFlowResult record;

    FlowField(int w = kFlowW, int h = kFlowH, int32_t type = 1) : width(w), height(h), flowType(type)
    {
        data.assign(static_cast<size_t>(2) * w * h, 0.0f);
        std::memset(&record, 0, sizeof(record));
        record.srcHeight = 1440;
        record.srcWidth = 1920;
        record.flowHeight = h;
        record.flowWidth = static_cast<uint32_t>(w);
        record.flowType = type;
        record.flow = data.data();
    }
    FlowField(const FlowField&) = delete;
    FlowField& operator=(const FlowField&) = delete;

    void Set(int x, int y, float dx, float dy)
    {
        const size_t p = static_cast<size_t>(y) * width + x;
        if (flowType == 0) {
            data[2 * p] = dx;
            data[2 * p + 1] = dy;
        } else {
            data[p] = dx;
            data[static_cast<size_t>(width) * height + p] = dy;
        }
    }
    void Fill(float dx, float dy)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Set(x, y, dx, dy);
            }
        }
    }
    // Every pixel of block (r, c) of a rows-high grid gets (dx, dy).
    void SetBlock(int r, int c, int rows, float dx, float dy)
    {
        const int b = height / rows;
        for (int y = r * b; y < r * b + b; ++y) {
            for (int x = c * b; x < c * b + b; ++x) {
                Set(x, y, dx, dy);
            }
        }
    }
    // Paints a pattern from block (0, 0); blocks outside it stay still.
    void Paint(const BlockPattern& pattern, int rows, float dx, float dy)
    {
        for (size_t r = 0; r < pattern.size(); ++r) {
            for (size_t c = 0; c < pattern[r].size(); ++c) {
                if (pattern[r][c] == '#') {
                    SetBlock(static_cast<int>(r), static_cast<int>(c), rows, dx, dy);
                }
            }
        }
    }
};

// Writes a pattern into a map of rows x cols bytes (1 for '#').
inline std::vector<unsigned char> MapFromPattern(const BlockPattern& pattern, int rows, int cols)
{
    std::vector<unsigned char> map(static_cast<size_t>(rows) * cols, 0);
    for (size_t r = 0; r < pattern.size() && static_cast<int>(r) < rows; ++r) {
        for (size_t c = 0; c < pattern[r].size() && static_cast<int>(c) < cols; ++c) {
            map[r * cols + c] = pattern[r][c] == '#' ? 1 : 0;
        }
    }
    return map;
}

inline BlockPattern PatternFromMap(const unsigned char* map, int rows, int cols)
{
    BlockPattern p(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), '.'));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (map[r * cols + c] != 0) {
                p[r][c] = '#';
            }
        }
    }
    return p;
}

// The calculator with its post-processor's labelling of a block pattern, for the region steps.
class RegionStepTest : public CalculatorStepTest {
protected:
    // Loads a pattern as the refined motion map of a rows x cols grid and labels it.
    void Label(const BlockPattern& pattern, int rows, int cols)
    {
        Peer(*calc).BlockRows() = rows;
        Peer(*calc).BlockCols() = cols;
        const std::vector<unsigned char> map = MapFromPattern(pattern, rows, cols);
        std::memcpy(Peer(*calc).MotionMap(), map.data(), map.size());
        std::memset(Peer(*calc).LabelMap(), 0, 768);
        Peer(*calc).Postprocessor().CalcConnectRegion(Peer(*calc).MotionMap(), Peer(*calc).LabelMap(), rows, cols);
    }

    int LabelAt(int r, int c) const { return Peer(*calc).LabelMap()[r * Peer(*calc).BlockCols() + c]; }
    MdRoiInfoData* Table() { return Peer(*calc).RegionInfo()->roiArray; }
};

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_UNIT_MOTION_MOTION_TEST_UTIL_H

/*
 * Checks how one frame's results become a line of JSON, along with two helpers: one reads the
 * block mask as (row, col) pairs, the other measures the overlap of two boxes. SampleResult builds
 * a filled-in frame whose whole line is compared as text, so key order and number format are part
 * of the contract. A second frame leaves its steps undone and must show them as null or as a false
 * ok flag, so that a reader can tell them from a measured zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/frame_record.h"

namespace quorvel_tool {
namespace {

TEST(BlockMaskCells, LeastSignificantBitFirstRowMajor)
{
    MdParamOut out{};
    out.gridWidth = 16;
    out.gridHeight = 12;
    // Cells (row 3, col 4) -> bit 52, (row 0, col 0) -> bit 0, (row 11, col 15) -> bit 191.
    out.blockMask[52 / 8] |= 1 << (52 % 8);
    out.blockMask[0] |= 1;
    // Byte 23, top bit: 23 * 8 + 7 = 191 = 11 * 16 + 15, the last cell of the grid.
    out.blockMask[23] |= 0x80;
    // The bits were set out of order; the cells come back in ascending bit order.
    const auto cells = BlockMaskCells(out);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], std::make_pair(0, 0));
    EXPECT_EQ(cells[1], std::make_pair(3, 4));
    EXPECT_EQ(cells[2], std::make_pair(11, 15));
    out.gridWidth = 17;  // 17 x 12 cells would need more bits than the mask has
    EXPECT_TRUE(BlockMaskCells(out).empty());
    out.gridWidth = -1;
    EXPECT_TRUE(BlockMaskCells(out).empty());
}

TEST(BoxIou, OverlapAndEdgeCases)
{
    const int a[4] = {0, 0, 10, 10};
    const int b[4] = {5, 0, 15, 10};
    const int c[4] = {20, 20, 30, 30};
    const int empty[4] = {5, 5, 5, 9};
    EXPECT_DOUBLE_EQ(BoxIou(a, a), 1.0);
    // Boxes are left, top, right, bottom. The overlap is 5 x 10 = 50 and the union 100 + 100 - 50
    // = 150.
    EXPECT_DOUBLE_EQ(BoxIou(a, b), 50.0 / 150.0);
    EXPECT_DOUBLE_EQ(BoxIou(a, c), 0.0);
    // No width means a union of 0; the result is 0, not the NaN of 0 / 0.
    EXPECT_DOUBLE_EQ(BoxIou(empty, empty), 0.0);
}

FrameResult SampleResult()
{
    FrameResult r;
    r.index = 2;
    r.number = 102;
    // Written twice: exactly as time_ns, and as time_s with nine significant digits, so
    // 4328043.790835 becomes 4328043.79.
    r.timeNs = 4328043790835000;
    r.gyroSamples = 14;
    r.cameraOk = true;
    r.camera.motionLevel = 2;
    r.camera.imageShift = 1.5f;
    r.camera.gyroInTime = true;
    // The matrix below is written even when this is false, so a reader of the line must check
    // homo_valid first.
    r.camera.homoValid = false;
    for (int i = 0; i < 9; ++i) {
        r.camera.homoMat[i] = i == 0 || i == 4 || i == 8 ? 555.5f : 0.0f;
    }
    r.flowOk = true;
    r.meanFlow = 0.5;
    r.meanFlowRaw = 1.25;
    r.stateCalled = true;
    r.stateRc = 0;
    MdParamOut& s = r.state;
    s.motionState = 1;
    s.speedLevel = 2;
    s.speedDirection = 7;
    s.motionRatio = 4;
    s.directionSpread = 3;
    s.blurLevel = 1.5;
    s.top_left_x = 48;
    s.top_left_y = 24;
    s.bottom_right_x = 96;
    s.bottom_right_y = 72;
    s.gridWidth = 16;
    s.gridHeight = 12;
    s.uiRoiValid = 1;
    s.blockMask[0] = 0x06;  // cells (0,1) and (0,2)
    s.isStillObject = 1;
    s.motionStateCopy1 = 1;
    s.motionStateCopy2 = 1;
    r.ms = 2.5;
    r.problems = {"GetDownsampleWarp returned no plane"};
    return r;
}

TEST(FrameJson, EveryPublishedFieldIsWritten)
{
    // A default FrameTruth yields no truth key, and regionsCalled was left unset, hence the three
    // nulls for regions, count and map.
    const std::string line = FrameJson(SampleResult(), FrameTruth());
    const std::string expect =
        "{\"index\":2,\"number\":102,\"time_ns\":4328043790835000,\"time_s\":4328043.79,\"gyro_samples\":14,"
        "\"camera\":{\"ok\":true,\"motion_level\":2,\"image_shift\":1.5,\"gyro_in_time\":true,\"homo_valid\":false,"
        "\"homography\":[555.5,0,0,0,555.5,0,0,0,555.5]},"
        "\"flow\":{\"ok\":true,\"mean_magnitude\":0.5,\"mean_magnitude_uncompensated\":1.25},"
        "\"state\":{\"rc\":0,\"motion_state\":1,\"speed_level\":2,\"speed_direction\":7,\"motion_ratio\":4,"
        "\"direction_spread\":3,\"blur_level\":1.5,\"roi\":{\"left\":48,\"top\":24,\"right\":96,\"bottom\":72},"
        "\"grid\":{\"width\":16,\"height\":12},\"ui_roi_valid\":1,"
        "\"block_mask\":\"060000000000000000000000000000000000000000000000\","
        "\"block_mask_cells\":[[0,1],[0,2]],\"still_object\":1,\"motion_state_copy1\":1,\"motion_state_copy2\":1},"
        "\"regions\":null,\"region_count\":null,\"motion_map\":null,"
        "\"ms\":2.5,\"problems\":[\"GetDownsampleWarp returned no plane\"]}";
    EXPECT_EQ(line, expect);
}

TEST(FrameJson, MissingStepsAreNullNotZero)
{
    FrameResult r;
    r.index = 0;
    r.problems = {"GetCameraMotion failed"};
    FrameTruth truth;
    truth.known = true;
    truth.objectVisible = true;
    truth.objectMoving = true;
    truth.box[0] = 1;
    truth.box[1] = 2;
    truth.box[2] = 3;
    truth.box[3] = 4;
    const std::string line = FrameJson(r, truth);
    EXPECT_NE(line.find("\"camera\":{\"ok\":false}"), std::string::npos) << line;
    // The closing brace is part of the match: a failed flow has no mean_magnitude_uncompensated
    // key at all.
    EXPECT_NE(line.find("\"flow\":{\"ok\":false,\"mean_magnitude\":null}"), std::string::npos) << line;
    EXPECT_NE(line.find("\"state\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"regions\":null,\"region_count\":null,\"motion_map\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"truth\":{\"object_visible\":true,\"object_moving\":true,\"box\":[1,2,3,4]}"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace quorvel_tool

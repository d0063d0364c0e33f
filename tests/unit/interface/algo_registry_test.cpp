// The registry's own table of algorithm kinds, as CreateMotionDetect walks it.
#include <gtest/gtest.h>

#include <cstddef>

#include "interface/algo_registry.h"

namespace {

using ZQ_ALGO::AlgoKindEntry;

// The real table, row by row: creation order, which kinds read the configuration (LoadAlgoParam), where the failure
// line falls against the rollback, and the two log lines of each kind.
TEST(AlgoKindTableTest, RealTableHoldsTheFiveKindsAsCallersSeeThem)
{
    struct Row {
        int flag;
        bool loadsParam;
        bool failureBeforeRollback;
        const char* success;
        const char* failure;
    };
    const Row expected[] = {
        {1, true, true, "Create CAMERA_MOTION_ALGO successfully!", "Fail to create CAMERA_MOTION_ALGO!"},
        {4, false, false, "Create IMAGE_WARPER_ALGO successfully!", "Fail to create IMAGE_WARPER_ALGO!"},
        {8, false, false, "Create DOWNSAMPLER_ALGO successfully!", "Fail to create DOWNSAMPLER"},
        {16, false, false, "Create OPTICALFLOW_ALGO successfully!", "Fail to create OPTICAL_FLOW"},
        {32, true, false, "Create MOTION_CALCULATOR_ALGO successfully!", "Fail to create MOTION_CALCULATOR_ALGO"},
    };
    size_t count = 0;
    const AlgoKindEntry* table = ZQ_ALGO::AlgoKindTable(&count);
    ASSERT_EQ(count, sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < count; ++i) {
        const Row& e = expected[i];
        const AlgoKindEntry& k = table[i];
        EXPECT_EQ(k.flag, e.flag) << i;
        EXPECT_EQ(k.loadsParam, e.loadsParam) << e.flag;
        EXPECT_EQ(k.failureBeforeRollback, e.failureBeforeRollback) << e.flag;
        EXPECT_STREQ(k.successMessage, e.success) << e.flag;
        EXPECT_STREQ(k.failureMessage, e.failure) << e.flag;
        EXPECT_NE(k.create, nullptr) << e.flag;
    }
}

}  // namespace

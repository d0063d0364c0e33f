// The flow's one choice of row kernels and its test switch, and the rule that the kernel files build on nothing above
// them.
#include "optical_flow/flow_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interface/motion_detect_api.h"
#include "support/kernel_layer.h"
#include "support/log_capture.h"

namespace {

using namespace ZQ_ALGO;

TEST(FlowRowsChoice, TheFlowRunsOnTheTwinsUnlessTheBuildAsksForTheReference)
{
#if defined(QUORVEL_REFERENCE_KERNELS)
    EXPECT_EQ(&ActiveFlowRows(), &ReferenceFlowRows());
#else
    EXPECT_EQ(&ActiveFlowRows(), &TwinFlowRows());
#endif
#if defined(__x86_64__)
    EXPECT_EQ(TwinFlowRows().flowSolve, &FlowSolveRow_SSE2);
#elif defined(__aarch64__)
    EXPECT_EQ(TwinFlowRows().flowSolve, &FlowSolveRow_NEON);
#endif
    EXPECT_EQ(ReferenceFlowRows().expandVertical, &ExpandVerticalRow_C);
    EXPECT_EQ(ReferenceFlowRows().flowSolve, &FlowSolveRow_C);
}

// A kernel set that counts its calls and computes with the reference.
struct CountingRows {
    static int calls[5];
    static void Vertical(const uint8_t* const rows[kExpansionTaps], int w, float* v0, float* v1, float* v2)
    {
        ++calls[0];
        ExpandVerticalRow_C(rows, w, v0, v1, v2);
    }
    static void Horizontal(const float* v0, const float* v1, const float* v2, int w, float* dst)
    {
        ++calls[1];
        ExpandHorizontalRow_C(v0, v1, v2, w, dst);
    }
    static void Slide(float* sums, const float* enter, const float* leave, int n)
    {
        ++calls[2];
        BoxSlideRow_C(sums, enter, leave, n);
    }
    static void Terms(const float* prev, const float* curr, int n, float* out)
    {
        ++calls[3];
        FlowTermsRow_C(prev, curr, n, out);
    }
    static void Solve(const float* sums, int w, float regularizer, float* flow)
    {
        ++calls[4];
        FlowSolveRow_C(sums, w, regularizer, flow);
    }
    static const FlowRows kSet;
};
int CountingRows::calls[5] = {};
const FlowRows CountingRows::kSet = {&CountingRows::Vertical, &CountingRows::Horizontal, &CountingRows::Slide,
                                     &CountingRows::Terms, &CountingRows::Solve};

// GetOpticalFlow takes its kernels from the one choice, so a set put in place by the test switch is what it runs on,
// every kernel of it, until the switch is cleared.
TEST(FlowRowsChoice, TheTestSwitchPutsASetUnderTheExportedFlow)
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    void* env = nullptr;
    {
        quorvel_test::LogCapture quiet;
        ASSERT_EQ(CreateMotionDetect(OPTICALFLOW_ALGO, config, &env), 0);
    }
    const int height = 24;
    const int width = 32;
    std::vector<uint8_t> a(static_cast<size_t>(height) * width);
    std::vector<uint8_t> b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(i * 37 % 251);
        b[i] = static_cast<uint8_t>((i + 1) * 37 % 251);
    }
    auto run = [&] {
        OpticalFlowResult r;
        std::memset(&r, 0, sizeof(r));
        r.flowHeight = height;
        r.flowWidth = width;
        EXPECT_EQ(GetOpticalFlow(a.data(), b.data(), r, env), 0);
        EXPECT_NE(r.flow, nullptr);
    };
    std::memset(CountingRows::calls, 0, sizeof(CountingRows::calls));
    OverrideFlowRows(&CountingRows::kSet);
    EXPECT_EQ(&ActiveFlowRows(), &CountingRows::kSet);
    run();
    OverrideFlowRows(nullptr);
    for (int k = 0; k < 5; ++k) {
        EXPECT_GT(CountingRows::calls[k], 0) << "kernel " << k;
    }
    const std::vector<int> before(CountingRows::calls, CountingRows::calls + 5);
    run();
    EXPECT_EQ(std::vector<int>(CountingRows::calls, CountingRows::calls + 5), before);
    DestroyMotionDetect(env);
}

// The row kernels and the expansion's tables sit below the expansion and the estimator: their files include only
// the kernel header and the tables, besides standard and intrinsics headers.
TEST(FlowRowsLayer, KernelFilesIncludeNothingAboveTheKernelLayer)
{
    const std::set<std::string> allowed = {"optical_flow/flow_rows.h", "optical_flow/expansion_tables.h"};
    const int files = quorvel_test::ExpectKernelFilesIncludeOnly(std::string(QUORVEL_SOURCE_DIR) + "/optical_flow",
                                                                 {"flow_rows", "expansion_tables"}, allowed);
    // The header, the common file, both twins and the tables' header and data.
    EXPECT_GE(files, 6);
}

}  // namespace

/*
 * Checks how the log macros format, filter and route a line, and how the monotonic clock can be
 * replaced. A LogCapture in scope collects lines as a level letter, a colon and the text; the
 * stderr test runs without one and expects the tag as well. Log level and clock source are
 * process-wide, so a test that changes one restores it before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "monotonic_clock_control.h"
#include "platform/md_log.h"
#include "support/log_capture.h"

namespace {

using OHOS::HiviewDFX::HostLogGetLevel;
using OHOS::HiviewDFX::HostLogLevel;
using OHOS::HiviewDFX::HostLogSetLevel;

TEST(HostLog, CaptureReceivesFormattedLinesAtEveryLevel)
{
    quorvel_test::LogCapture log;
    MD_LOGD("dt=%d, accX=%f", 10, 0.5);
    MD_LOGI("%s:timespace=%d", "GetWarpMat", -3);
    MD_LOGW("w %u", 7u);
    MD_LOGE("e %ld %e", 12L, 1.0);
    EXPECT_EQ(log.Strings(), (std::vector<std::string>{"D:dt=10, accX=0.500000", "I:GetWarpMat:timespace=-3", "W:w 7",
                                                       "E:e 12 1.000000e+00"}));
}

TEST(HostLog, CaptureLevelKeepsLowerLinesFromTheHook)
{
    quorvel_test::LogCapture log;
    OHOS::HiviewDFX::HostLogSetCaptureLevel(HostLogLevel::WARN);
    MD_LOGD("d %d", 1);
    MD_LOGI("i %d", 2);
    MD_LOGW("w %d", 3);
    MD_LOGE("e %d", 4);
    // The filter acts when a line is logged, not when Strings() reads: "d 1" and "i 2" stay lost
    // although DEBUG is back.
    OHOS::HiviewDFX::HostLogSetCaptureLevel(HostLogLevel::DEBUG);
    MD_LOGD("d %d", 5);
    EXPECT_EQ(log.Strings(), (std::vector<std::string>{"W:w 3", "E:e 4", "D:d 5"}));
}

TEST(HostLog, PrintsTagAndLevelLetterToStderrAndFiltersBelowLevel)
{
    const HostLogLevel saved = HostLogGetLevel();
    HostLogSetLevel(HostLogLevel::INFO);
    testing::internal::CaptureStderr();
    MD_LOGD("hidden %d", 1);
    MD_LOGI("shown %d", 2);
    MD_LOGE("env is nullptr!");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "I MotionDetect: shown 2\nE MotionDetect: env is nullptr!\n");

    HostLogSetLevel(HostLogLevel::DEBUG);
    testing::internal::CaptureStderr();
    MD_LOGD("now %d", 3);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "D MotionDetect: now 3\n");
    HostLogSetLevel(saved);
}

TEST(HostLog, LabelIsTheLibrarysOne)
{
    EXPECT_EQ(ZQ_ALGO::MotionDetectTag.type, OHOS::HiviewDFX::LOG_CORE);
    EXPECT_EQ(static_cast<int>(ZQ_ALGO::MotionDetectTag.type), 3);
    EXPECT_EQ(ZQ_ALGO::MotionDetectTag.domain, 0xD002BA1u);
    EXPECT_STREQ(ZQ_ALGO::MotionDetectTag.tag, "MotionDetect");
}

TEST(MonotonicClock, RealClockAdvancesAndFakeReplacesIt)
{
    const int64_t a = ZQ_PLATFORM::MonotonicNowMs();
    const int64_t b = ZQ_PLATFORM::MonotonicNowMs();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0);
    int64_t fake = 12345;
    // The source reads through the user pointer, so changing fake below moves the clock without
    // registering again. fake must outlive the registration.
    ZQ_PLATFORM::SetMonotonicSourceForTest([](void* u) { return *static_cast<int64_t*>(u); }, &fake);
    EXPECT_EQ(ZQ_PLATFORM::MonotonicNowMs(), 12345);
    fake = 99;
    EXPECT_EQ(ZQ_PLATFORM::MonotonicNowMs(), 99);
    // A null source brings back the real clock, which cannot be behind b.
    ZQ_PLATFORM::SetMonotonicSourceForTest(nullptr, nullptr);
    EXPECT_GE(ZQ_PLATFORM::MonotonicNowMs(), b);
}

}  // namespace

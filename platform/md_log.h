// The library's one log label and short-hands for its four levels.
#ifndef QUORVEL_PLATFORM_MD_LOG_H
#define QUORVEL_PLATFORM_MD_LOG_H

#include "hilog/hilog.h"

namespace ZQ_ALGO {

constexpr OHOS::HiviewDFX::HiLogLabel MotionDetectTag = {OHOS::HiviewDFX::LOG_CORE, 0xD002BA1, "MotionDetect"};

}  // namespace ZQ_ALGO

#define MD_LOGE(...) OHOS::HiviewDFX::HiLog::Error(ZQ_ALGO::MotionDetectTag, __VA_ARGS__)
#define MD_LOGW(...) OHOS::HiviewDFX::HiLog::Warn(ZQ_ALGO::MotionDetectTag, __VA_ARGS__)
#define MD_LOGI(...) OHOS::HiviewDFX::HiLog::Info(ZQ_ALGO::MotionDetectTag, __VA_ARGS__)
#define MD_LOGD(...) OHOS::HiviewDFX::HiLog::Debug(ZQ_ALGO::MotionDetectTag, __VA_ARGS__)

#endif  // QUORVEL_PLATFORM_MD_LOG_H

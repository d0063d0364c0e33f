// HiLog-shaped logging interface. On the device the system's log library serves it; on a host our own small back end
// (platform/host/hilog_host.cpp, built as its own shared library) does.
#ifndef QUORVEL_PLATFORM_HILOG_H
#define QUORVEL_PLATFORM_HILOG_H

#if defined(__GNUC__)
#define HILOG_API __attribute__((visibility("default")))
#else
#define HILOG_API
#endif

namespace OHOS {
namespace HiviewDFX {

enum LogType : int {
    LOG_APP = 0,
    LOG_INIT = 1,
    LOG_CORE = 3,
};

struct HiLogLabel {
    LogType type;
    unsigned int domain;
    const char* tag;
};

class HILOG_API HiLog {
public:
    static int Debug(const HiLogLabel& label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int Info(const HiLogLabel& label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int Warn(const HiLogLabel& label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int Error(const HiLogLabel& label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace HiviewDFX
}  // namespace OHOS

#endif  // QUORVEL_PLATFORM_HILOG_H

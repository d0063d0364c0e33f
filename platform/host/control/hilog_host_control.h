// Control interface of the host log back end: level filtering and a capture hook for tests and tools.
// This is the back end's own API; the motion library never calls it.
#ifndef QUORVEL_PLATFORM_HILOG_HOST_CONTROL_H
#define QUORVEL_PLATFORM_HILOG_HOST_CONTROL_H

#include "hilog.h"

namespace OHOS {
namespace HiviewDFX {

enum class HostLogLevel : int { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3 };

// Receives every line, whatever the level filter, already formatted (no trailing newline).
using HostLogCapture = void (*)(void* user, HostLogLevel level, const HiLogLabel& label, const char* text);

// Lines below this level are not printed to stderr. The default comes from HILOG_LEVEL (D, I, W or E), else Info.
HILOG_API void HostLogSetLevel(HostLogLevel level);
HILOG_API HostLogLevel HostLogGetLevel();

// Installs (or, with nullptr, removes) the capture hook. While a hook is installed nothing is printed unless
// echo is on. Not thread-safe against concurrent logging; install it before the code under test runs.
HILOG_API void HostLogSetCapture(HostLogCapture capture, void* user, bool echo = false);

// Lines below this level are not handed to the capture hook (nor formatted for it). Debug, every line, by default;
// a watcher of warnings sets it higher so that the Debug lines of timed code cost what they cost unwatched.
HILOG_API void HostLogSetCaptureLevel(HostLogLevel level);

}  // namespace HiviewDFX
}  // namespace OHOS

#endif  // QUORVEL_PLATFORM_HILOG_HOST_CONTROL_H

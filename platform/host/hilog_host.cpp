// Host back end of the HiLog interface: formats each line and prints "<L> <tag>: <text>" to stderr.
#include "hilog_host_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace OHOS {
namespace HiviewDFX {
namespace {

// Turns a printf-style log call into one formatted line and sends it to stderr, to an installed
// capture hook, or to both. The four HiLog functions, generated by a macro at the end, pass their
// arguments to Write, which reads the shared BackEnd state that the HostLogSet functions change.
// That state is created on first use, which is also when HILOG_LEVEL is read.
HostLogLevel LevelFromEnvironment()
{
    const char* v = std::getenv("HILOG_LEVEL");
    if (v == nullptr) {
        return HostLogLevel::INFO;
    }
    switch (v[0]) {
        case 'D':
        case 'd': return HostLogLevel::DEBUG;
        case 'W':
        case 'w': return HostLogLevel::WARN;
        case 'E':
        case 'e': return HostLogLevel::ERROR;
        default: return HostLogLevel::INFO;
    }
}

struct BackEnd {
    HostLogLevel level = LevelFromEnvironment();
    HostLogCapture capture = nullptr;
    void* user = nullptr;
    bool echo = false;
    HostLogLevel captureLevel = HostLogLevel::DEBUG;
};

BackEnd& State()
{
    static BackEnd state;
    return state;
}

// Indexed by the numeric level, so the order must follow HostLogLevel.
const char kLetters[] = {'D', 'I', 'W', 'E'};

int Write(HostLogLevel level, const HiLogLabel& label, const char* fmt, va_list args)
{
    BackEnd& st = State();
    const bool print = static_cast<int>(level) >= static_cast<int>(st.level) && (st.capture == nullptr || st.echo);
    const bool capture = st.capture != nullptr && static_cast<int>(level) >= static_cast<int>(st.captureLevel);
    // Returns before formatting, so a line that nobody receives costs little.
    if (!capture && !print) {
        return 0;
    }
    char text[1024];
    // Cuts the text at 1023 characters but yields the full length: a 1500-character line is
    // delivered short and Write still returns 1500. `args` is good for one pass, so hook and
    // stderr share `text`.
    int n = std::vsnprintf(text, sizeof(text), fmt, args);
    if (n < 0) {
        return -1;
    }
    if (capture) {
        st.capture(st.user, level, label, text);
    }
    if (print) {
        std::fprintf(stderr, "%c %s: %s\n", kLetters[static_cast<int>(level)], label.tag ? label.tag : "", text);
    }
    return n;
}

}  // namespace

void HostLogSetLevel(HostLogLevel level) { State().level = level; }
HostLogLevel HostLogGetLevel() { return State().level; }

void HostLogSetCapture(HostLogCapture capture, void* user, bool echo)
{
    BackEnd& st = State();
    st.capture = capture;
    st.user = user;
    st.echo = echo;
}

void HostLogSetCaptureLevel(HostLogLevel level) { State().captureLevel = level; }

// va_start has to run in the variadic function itself, so these wrappers only open the list and
// hand it to Write.
#define QUORVEL_HILOG_LEVEL_FN(name, level)                        \
    int HiLog::name(const HiLogLabel& label, const char* fmt, ...) \
    {                                                              \
        va_list args;                                              \
        va_start(args, fmt);                                       \
        int r = Write(level, label, fmt, args);                    \
        va_end(args);                                              \
        return r;                                                  \
    }

QUORVEL_HILOG_LEVEL_FN(Debug, HostLogLevel::DEBUG)
QUORVEL_HILOG_LEVEL_FN(Info, HostLogLevel::INFO)
QUORVEL_HILOG_LEVEL_FN(Warn, HostLogLevel::WARN)
QUORVEL_HILOG_LEVEL_FN(Error, HostLogLevel::ERROR)

#undef QUORVEL_HILOG_LEVEL_FN

}  // namespace HiviewDFX
}  // namespace OHOS

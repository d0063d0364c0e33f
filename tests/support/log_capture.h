// Captures the lines the library writes through the host log back end, for exact assertions on text and level.
#ifndef QUORVEL_TESTS_LOG_CAPTURE_H
#define QUORVEL_TESTS_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "hilog_host_control.h"

namespace quorvel_test {

struct LogLine {
    char level;  // 'D', 'I', 'W' or 'E'
    std::string text;
    bool operator==(const LogLine& o) const { return level == o.level && text == o.text; }
};

// Installs itself as the capture hook for its lifetime; every line of every level is recorded.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return lines_; }
    // Lines of the given levels only, e.g. "EWI" drops Debug.
    std::vector<LogLine> Lines(const std::string& levels) const;
    // "E:text" strings, convenient for gmock matchers and readable failure messages.
    std::vector<std::string> Strings(const std::string& levels = "DIWE") const;
    int Count(char level, const std::string& text) const;
    void Clear() { lines_.clear(); }

private:
    static void Hook(void* user, OHOS::HiviewDFX::HostLogLevel level, const OHOS::HiviewDFX::HiLogLabel& label,
                     const char* text);
    std::vector<LogLine> lines_;
    std::vector<std::string> tags_;
};

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_LOG_CAPTURE_H

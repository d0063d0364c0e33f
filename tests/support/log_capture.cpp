/*
 * Collects host log lines for as long as a LogCapture object lives. The static Hook finds its
 * object through the user pointer and appends to it, and the query methods filter those lines in
 * logged order.
 */
#include "support/log_capture.h"

namespace quorvel_test {

LogCapture::LogCapture()
{
    // Every level, whatever an earlier watcher left set.
    OHOS::HiviewDFX::HostLogSetCaptureLevel(OHOS::HiviewDFX::HostLogLevel::DEBUG);
    OHOS::HiviewDFX::HostLogSetCapture(&LogCapture::Hook, this);
}

// Removes the hook so that no later line reaches a destroyed object.
LogCapture::~LogCapture() { OHOS::HiviewDFX::HostLogSetCapture(nullptr, nullptr); }

void LogCapture::Hook(void* user, OHOS::HiviewDFX::HostLogLevel level, const OHOS::HiviewDFX::HiLogLabel& label,
                      const char* text)
{
    // Indexed by the level's numeric value, so the letters must keep the enum's order.
    static const char kLetters[] = {'D', 'I', 'W', 'E'};
    auto* self = static_cast<LogCapture*>(user);
    self->lines_.push_back(LogLine{kLetters[static_cast<int>(level)], text});
    // A null tag is stored as empty, since a std::string cannot be built from null.
    self->tags_.push_back(label.tag != nullptr ? label.tag : "");
}

std::vector<LogLine> LogCapture::Lines(const std::string& levels) const
{
    std::vector<LogLine> out;
    for (const auto& l : lines_) {
        if (levels.find(l.level) != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

std::vector<std::string> LogCapture::Strings(const std::string& levels) const
{
    std::vector<std::string> out;
    for (const auto& l : Lines(levels)) {
        out.push_back(std::string(1, l.level) + ":" + l.text);
    }
    return out;
}

int LogCapture::Count(char level, const std::string& text) const
{
    int n = 0;
    for (const auto& l : lines_) {
        if (l.level == level && l.text == text) {
            ++n;
        }
    }
    return n;
}

}  // namespace quorvel_test

// The library writes its log to standard error, one line per event, and some events repeat every frame (a blur
// window without motion, a frozen gyro sample). The filter takes over file descriptor 2 for the run, forwards each
// distinct line the first few times, and counts the rest; the tool's own messages go straight to the terminal.
#ifndef QUORVEL_TOOLS_RUN_LOG_FILTER_H
#define QUORVEL_TOOLS_RUN_LOG_FILTER_H

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "common/file_handle.h"

namespace quorvel_tool {

class LogFilter {
public:
    // Each distinct line is shown `keep` times (a negative `keep`: always). Lines containing `quiet` (when not
    // empty) are only counted: the end-of-run summary names them.
    explicit LogFilter(int keep, std::string quiet = "") : keep_(keep), quiet_(std::move(quiet)) {}
    ~LogFilter();
    LogFilter(const LogFilter&) = delete;
    LogFilter& operator=(const LogFilter&) = delete;

    // Redirects fd 2 into a scratch file. False (and nothing changed) when that is not possible.
    bool Start();
    // Forwards what arrived since the last call.
    void Pump();
    // Forwards the rest, says how often each held-back line repeated, and gives fd 2 back.
    void Finish();

    // Where the tool's own messages go: the real standard error while a filter runs.
    static FILE* UserStream();

    // The decision for one line, without any file: true when it is to be shown.
    bool Admit(const std::string& line);
    const std::map<std::string, long>& Counts() const { return counts_; }
    // How often lines containing `text` arrived.
    long CountContaining(const std::string& text) const;

private:
    int keep_;
    std::string quiet_;
    int savedFd_ = -1;
    FileHandle scratch_;  // what the library wrote to fd 2 during the run
    long offset_ = 0;
    std::string partial_;
    std::map<std::string, long> counts_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_LOG_FILTER_H

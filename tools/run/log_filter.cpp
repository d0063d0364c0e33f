/*
 * Holds back repeated lines on standard error while a run is going. Start points fd 2 at a scratch
 * file, Pump reads what was added and passes each full line through Admit, and Finish prints the
 * repeat counts and restores fd 2. The stream to the real standard error is shared by the whole
 * file, so one filter runs at a time.
 */
#include "run/log_filter.h"

#include <unistd.h>

#include <utility>

namespace quorvel_tool {
namespace {

// The real standard error while a filter runs (fd 2 then goes to the scratch file).
FileHandle g_userStream;

}  // namespace

FILE* LogFilter::UserStream() { return g_userStream ? g_userStream.get() : stderr; }

LogFilter::~LogFilter() { Finish(); }

bool LogFilter::Admit(const std::string& line)
{
    // Counted before any decision, so quiet and held-back lines are included in the totals.
    const long n = ++counts_[line];
    if (!quiet_.empty() && line.find(quiet_) != std::string::npos) {
        return false;
    }
    return keep_ < 0 || n <= keep_;
}

long LogFilter::CountContaining(const std::string& text) const
{
    long n = 0;
    for (const auto& c : counts_) {
        n += c.first.find(text) != std::string::npos ? c.second : 0;
    }
    return n;
}

bool LogFilter::Start()
{
    std::fflush(stderr);
    FileHandle scratch(std::tmpfile());
    if (!scratch) {
        return false;
    }
    const int saved = ::dup(2);
    if (saved < 0) {
        return false;
    }
    // The stream gets its own descriptor, so closing it leaves the saved one usable for the
    // restore in Finish.
    const int userFd = ::dup(saved);
    FileHandle user(userFd >= 0 ? ::fdopen(userFd, "w") : nullptr);
    if (!user) {
        if (userFd >= 0) {
            ::close(userFd);
        }
        ::close(saved);
        return false;
    }
    if (::dup2(::fileno(scratch.get()), 2) < 0) {
        ::close(saved);
        return false;
    }
    savedFd_ = saved;
    scratch_ = std::move(scratch);
    g_userStream = std::move(user);
    return true;
}

void LogFilter::Pump()
{
    if (scratch_ == nullptr) {
        return;
    }
    std::fflush(stderr);
    char buf[4096];
    for (;;) {
        // fd 2 and the scratch file share one file position. pread with a separate offset leaves
        // that position, where the next write lands, alone.
        const ssize_t n = ::pread(::fileno(scratch_.get()), buf, sizeof(buf), offset_);
        if (n <= 0) {
            break;
        }
        offset_ += n;
        partial_.append(buf, static_cast<size_t>(n));
    }
    size_t start = 0;
    for (size_t nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
        const std::string line = partial_.substr(start, nl - start);
        if (Admit(line)) {
            std::fprintf(g_userStream.get(), "%s\n", line.c_str());
        }
        start = nl + 1;
    }
    // An unfinished line waits for its rest: after "ab\ncd" only "cd" is kept.
    partial_.erase(0, start);
    std::fflush(g_userStream.get());
}

void LogFilter::Finish()
{
    // Makes a second call, such as the destructor's, do nothing.
    if (scratch_ == nullptr) {
        return;
    }
    Pump();
    if (!partial_.empty()) {
        std::fprintf(g_userStream.get(), "%s\n", partial_.c_str());
        partial_.clear();
    }
    for (const auto& c : counts_) {
        const bool quiet = !quiet_.empty() && c.first.find(quiet_) != std::string::npos;
        // With keep 3 and 10 arrivals it reports 7 more.
        if (keep_ >= 0 && c.second > keep_ && !quiet) {
            std::fprintf(g_userStream.get(), "quorvel: the line \"%s\" repeated %ld more times\n", c.first.c_str(),
                         c.second - keep_);
        }
    }
    std::fflush(g_userStream.get());
    ::dup2(savedFd_, 2);
    ::close(savedFd_);
    savedFd_ = -1;
    scratch_.reset();
    g_userStream.reset();
}

}  // namespace quorvel_tool

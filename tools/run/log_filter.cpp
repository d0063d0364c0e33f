#include "run/log_filter.h"

#include <unistd.h>

namespace quorvel_tool {
namespace {

FILE* g_userStream = nullptr;

}  // namespace

FILE* LogFilter::UserStream() { return g_userStream != nullptr ? g_userStream : stderr; }

LogFilter::~LogFilter() { Finish(); }

bool LogFilter::Admit(const std::string& line)
{
    const long n = ++counts_[line];
    return n <= keep_;
}

bool LogFilter::Start()
{
    std::fflush(stderr);
    scratch_ = std::tmpfile();
    if (scratch_ == nullptr) {
        return false;
    }
    savedFd_ = ::dup(2);
    if (savedFd_ < 0) {
        std::fclose(scratch_);
        scratch_ = nullptr;
        return false;
    }
    g_userStream = ::fdopen(::dup(savedFd_), "w");
    if (g_userStream == nullptr || ::dup2(::fileno(scratch_), 2) < 0) {
        if (g_userStream != nullptr) {
            std::fclose(g_userStream);
            g_userStream = nullptr;
        }
        ::close(savedFd_);
        savedFd_ = -1;
        std::fclose(scratch_);
        scratch_ = nullptr;
        return false;
    }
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
        const ssize_t n = ::pread(::fileno(scratch_), buf, sizeof(buf), offset_);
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
            std::fprintf(g_userStream, "%s\n", line.c_str());
        }
        start = nl + 1;
    }
    partial_.erase(0, start);
    std::fflush(g_userStream);
}

void LogFilter::Finish()
{
    if (scratch_ == nullptr) {
        return;
    }
    Pump();
    if (!partial_.empty()) {
        std::fprintf(g_userStream, "%s\n", partial_.c_str());
        partial_.clear();
    }
    for (const auto& c : counts_) {
        if (c.second > keep_) {
            std::fprintf(g_userStream, "quorvel: the line \"%s\" repeated %ld more times\n", c.first.c_str(),
                         c.second - keep_);
        }
    }
    std::fflush(g_userStream);
    ::dup2(savedFd_, 2);
    ::close(savedFd_);
    savedFd_ = -1;
    std::fclose(scratch_);
    scratch_ = nullptr;
    std::fclose(g_userStream);
    g_userStream = nullptr;
}

}  // namespace quorvel_tool

#include "output/ffmpeg_encoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvel_tool {
namespace {

// Whether this ffmpeg was built with the x264 encoder (Debian's is).
bool HasLibx264()
{
    FILE* p = ::popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r");
    if (p == nullptr) {
        return false;
    }
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        found = found || std::strstr(line, " libx264 ") != nullptr;
    }
    ::pclose(p);
    return found;
}

}  // namespace

FfmpegEncoder::~FfmpegEncoder()
{
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

bool FfmpegEncoder::Start(const std::string& path, FileHandle* stream, std::string* error)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "yuv4mpegpipe", "-i", "pipe:0"};
    if (HasLibx264()) {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"});
    } else {
        args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "4"});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", path});
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        return false;
    }
    child_ = ::fork();
    if (child_ < 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child_ == 0) {
        ::setpgid(0, 0);
        ::dup2(fds[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
        }
        // Nothing else of ours stays open in ffmpeg (another pipe kept open there would never see its end).
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    stream->reset(::fdopen(fds[1], "wb"));
    if (!*stream) {
        ::close(fds[1]);
        *error = path + ": cannot write to ffmpeg";
        return false;
    }
    path_ = path;
    return true;
}

bool FfmpegEncoder::Finish(std::string* error)
{
    if (child_ <= 0) {
        return true;
    }
    int status = 0;
    const pid_t r = ::waitpid(child_, &status, 0);
    child_ = -1;
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    std::remove(path_.c_str());
    *error = path_ + ": ffmpeg did not finish the file (" +
             (r > 0 && WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                         : std::string("ended by a signal")) +
             "; its message is above); removed";
    return false;
}

}  // namespace quorvel_tool

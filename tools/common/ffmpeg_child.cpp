#include "common/ffmpeg_child.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quorvel_tool {

pid_t StartFfmpeg(std::vector<std::string> args, FfmpegPipe way, const std::string& path, int* ourEnd,
                  std::string* error)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (child == 0) {
        if (way == FfmpegPipe::kFromFfmpeg) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        } else {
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
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
    if (way == FfmpegPipe::kFromFfmpeg) {
        ::close(fds[1]);
        *ourEnd = fds[0];
    } else {
        ::close(fds[0]);
        // A child started later must not hold the encoder's input open (ffmpeg would never see its end).
        ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        *ourEnd = fds[1];
    }
    return child;
}

}  // namespace quorvel_tool

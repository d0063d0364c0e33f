/*
 * Produces a video file by running the ffmpeg command as a child process fed through a pipe. Start
 * launches it and hands the caller the writing end; the caller writes the stream, closes it and
 * then calls Finish, which judges the exit status. The order matters: ffmpeg sees the end of its
 * input only once the pipe is closed, so waiting earlier would block.
 */
#include "output/ffmpeg_encoder.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/ffmpeg_child.h"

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
        // The spaces keep "libx264rgb" from matching. Reading goes on after a match so that ffmpeg
        // can write its whole list.
        found = found || std::strstr(line, " libx264 ") != nullptr;
    }
    ::pclose(p);
    return found;
}

}  // namespace

FfmpegEncoder::~FfmpegEncoder()
{
    // Reaps the child when Finish was not called; the stream has to be closed by then as well.
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

bool FfmpegEncoder::Start(const std::string& path, FileHandle* stream, std::string* error)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-y",     "-f",       "yuv4mpegpipe", "-i",        "pipe:0"};
    if (HasLibx264()) {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"});
    } else {
        args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "4"});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", path});
    int fd = -1;
    child_ = StartFfmpeg(args, FfmpegPipe::kToFfmpeg, path, &fd, error);
    if (child_ < 0) {
        return false;
    }
    stream->reset(::fdopen(fd, "wb"));
    if (!*stream) {
        ::close(fd);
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
    // Cleared right after the wait, so the destructor does not wait again for a process that is
    // gone.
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

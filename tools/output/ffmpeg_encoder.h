// The overlay as an MP4 file: the y4m stream piped into the ffmpeg command, which runs in its own process group so
// that a Ctrl-C meant for the tool lets it finish the file instead of killing it halfway.
#ifndef QUORVEL_TOOLS_OUTPUT_FFMPEG_ENCODER_H
#define QUORVEL_TOOLS_OUTPUT_FFMPEG_ENCODER_H

#include <sys/types.h>
#include <string>

#include "common/file_handle.h"

namespace quorvel_tool {

class FfmpegEncoder {
public:
    FfmpegEncoder() = default;
    ~FfmpegEncoder();
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // Starts ffmpeg encoding a y4m stream from its standard input into `path` (H.264 when this ffmpeg has libx264,
    // MPEG-4 part 2 otherwise). `stream` receives the pipe to write the stream into.
    bool Start(const std::string& path, FileHandle* stream, std::string* error);
    // Once the stream is closed: waits for ffmpeg. False, with the file removed, when it did not finish the file.
    bool Finish(std::string* error);

private:
    pid_t child_ = -1;
    std::string path_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_FFMPEG_ENCODER_H

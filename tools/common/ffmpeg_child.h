// ffmpeg as a child process joined to the tool by a one-way pipe: the decoder that feeds it frames, the encoder that
// takes the overlay.
#ifndef QUORVEL_TOOLS_COMMON_FFMPEG_CHILD_H
#define QUORVEL_TOOLS_COMMON_FFMPEG_CHILD_H

#include <sys/types.h>
#include <string>
#include <vector>

namespace quorvel_tool {

enum class FfmpegPipe {
    // ffmpeg writes its stdout into the pipe and the tool reads it: a decoder, which ends with the tool.
    kFromFfmpeg,
    // The tool writes into the pipe, ffmpeg reads it as its stdin and its stdout goes to /dev/null: an encoder. It
    // runs in a process group of its own, so that the Ctrl-C that stops a run cleanly does not stop it before it has
    // finished the file, and it keeps nothing else of ours open.
    kToFfmpeg,
};

// Starts ffmpeg with `args` (args[0] is "ffmpeg"; it is looked up on PATH). Returns the child's pid and sets *ourEnd
// to the tool's end of the pipe; on failure returns -1 with *error "<path>: cannot start ffmpeg: <reason>".
pid_t StartFfmpeg(std::vector<std::string> args, FfmpegPipe way, const std::string& path, int* ourEnd,
                  std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_FFMPEG_CHILD_H

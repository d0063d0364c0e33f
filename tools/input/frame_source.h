// Where frames come from: a YUV4MPEG2 stream, a numbered PGM sequence, or anything ffmpeg can decode, piped to us
// as YUV4MPEG2. Every source streams: one frame in memory at a time.
#ifndef QUORVEL_TOOLS_INPUT_FRAME_SOURCE_H
#define QUORVEL_TOOLS_INPUT_FRAME_SOURCE_H

#include <memory>
#include <string>

#include "common/luma_frame.h"
#include "input/y4m_reader.h"

namespace quorvel_tool {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // `number` is the frame's number: the number in a PGM or image file name, otherwise the 0-based index.
    virtual ReadStatus Next(LumaFrame* frame, long* number, std::string* error) = 0;
    // Frame rate the source states, 0/0 when it states none.
    virtual int RateNum() const { return 0; }
    virtual int RateDen() const { return 0; }
    virtual std::string Describe() const = 0;
    // How many frames the source holds, when it can tell before reading them; -1 otherwise.
    virtual long FrameCount() const { return -1; }
    // How messages name frame `number`: its file when it has one of its own, else "frame N".
    virtual std::string FrameName(long number) const { return "frame " + std::to_string(number); }
};

// Picks the reader from the path: "-" or *.y4m: YUV4MPEG2; a folder or *.pgm: PGM sequence; anything else: ffmpeg.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, std::string* error);

// Whether an executable of that name is on PATH.
bool CommandOnPath(const std::string& name);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_FRAME_SOURCE_H

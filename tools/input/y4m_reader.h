// Streaming YUV4MPEG2 reader: one frame in memory at a time, luma plane kept, chroma and alpha skipped.
#ifndef QUORVEL_TOOLS_INPUT_Y4M_READER_H
#define QUORVEL_TOOLS_INPUT_Y4M_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "common/luma_frame.h"
#include "common/y4m_format.h"

namespace quorvel_tool {

enum class ReadStatus {
    kFrame,  // a frame was delivered
    kEnd,    // the stream ended cleanly between frames
    kError,  // malformed or truncated; the message names the stream and the frame
};

class Y4mReader {
public:
    Y4mReader() = default;
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Opens a file ("-" is standard input) and reads its stream header.
    bool Open(const std::string& path, std::string* error);
    // Reads from a stream the caller keeps open (a pipe, say); `name` is used in messages.
    bool Attach(FILE* stream, const std::string& name, std::string* error);

    ReadStatus Next(LumaFrame* frame, std::string* error);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Frame rate as given by the F tag; 0/0 when the stream has none.
    int RateNum() const { return rateNum_; }
    int RateDen() const { return rateDen_; }
    Y4mChroma Chroma() const { return chroma_; }
    int FramesRead() const { return framesRead_; }
    // Frames in a file whose frame headers are plain "FRAME" lines: from its size; -1 for a pipe or standard input.
    long FrameCountEstimate() const;

private:
    bool ReadHeader(std::string* error);
    // Reads up to '\n' (not stored). Returns the number of bytes consumed, -1 when the line exceeds `limit`.
    long ReadLine(std::string* line, size_t limit);

    FileHandle owned_;        // the file Open opened; empty for standard input or an attached stream
    FILE* stream_ = nullptr;  // what is read
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    int rateNum_ = 0;
    int rateDen_ = 0;
    Y4mChroma chroma_ = Y4mChroma::k420jpeg;
    int framesRead_ = 0;
    std::vector<uint8_t> skip_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_Y4M_READER_H

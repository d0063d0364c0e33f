// YUV4MPEG2 writer. Each frame is written whole and flushed, so a run that stops early leaves a valid stream.
#ifndef QUORVEL_TOOLS_OUTPUT_Y4M_WRITER_H
#define QUORVEL_TOOLS_OUTPUT_Y4M_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "common/y4m_format.h"

namespace quorvel_tool {

class Y4mWriter {
public:
    Y4mWriter() = default;
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // rateNum/rateDen of 0 writes no F tag.
    bool Open(const std::string& path, int width, int height, int rateNum, int rateDen, Y4mChroma chroma,
              std::string* error);
    // The same on a stream opened elsewhere (a pipe into an encoder); `name` is used in messages.
    bool Open(FileHandle stream, const std::string& name, int width, int height, int rateNum, int rateDen,
              Y4mChroma chroma, std::string* error);
    // Planes are packed (row distance = plane width). A null chroma plane is written as neutral grey (128); a null
    // alpha plane as opaque (255).
    bool WriteFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha, std::string* error);
    bool Close(std::string* error);
    bool IsOpen() const { return file_ != nullptr; }

private:
    bool Put(const uint8_t* data, size_t bytes, uint8_t fill, std::string* error);

    FileHandle file_;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    Y4mChroma chroma_ = Y4mChroma::k420jpeg;
    std::vector<uint8_t> fill_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_Y4M_WRITER_H

/*
 * Writes raw video frames as a YUV4MPEG2 stream to a file or to a stream opened elsewhere. Both
 * forms of Open end in the one that takes a handle, which stores the geometry and writes the
 * header; WriteFrame then derives every plane size from those stored values. Open must succeed
 * before WriteFrame, and Close ends the stream. Failures are reported through a false result and a
 * message naming the path.
 */
#include "output/y4m_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel_tool {

bool Y4mWriter::Open(const std::string& path, int width, int height, int rateNum, int rateDen, Y4mChroma chroma,
                     std::string* error)
{
    // Tested before the file is created, so a bad size does not leave an empty file or truncate an
    // existing one.
    if (width < 1 || height < 1) {
        *error = path + ": cannot write a " + std::to_string(width) + "x" + std::to_string(height) + " stream";
        return false;
    }
    FileHandle file = OpenFile(path, "wb");
    if (file == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    return Open(std::move(file), path, width, height, rateNum, rateDen, chroma, error);
}

bool Y4mWriter::Open(FileHandle stream, const std::string& path, int width, int height, int rateNum, int rateDen,
                     Y4mChroma chroma, std::string* error)
{
    if (width < 1 || height < 1 || !stream) {
        *error = path + ": cannot write a " + std::to_string(width) + "x" + std::to_string(height) + " stream";
        return false;
    }
    file_ = std::move(stream);
    path_ = path;
    width_ = width;
    height_ = height;
    chroma_ = chroma;
    std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height);
    if (rateNum > 0 && rateDen > 0) {
        header += " F" + std::to_string(rateNum) + ":" + std::to_string(rateDen);
    }
    header += " Ip A1:1 C";
    header += Y4mChromaTag(chroma);
    header += "\n";
    // Flushing passes the header on at once, which matters to a reader at the other end of a pipe.
    // On failure the handle is dropped, so IsOpen reports false.
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size() || std::fflush(file_.get()) != 0) {
        *error = path + ": write failed: " + std::strerror(errno);
        file_.reset();
        return false;
    }
    return true;
}

bool Y4mWriter::Put(const uint8_t* data, size_t bytes, uint8_t fill, std::string* error)
{
    if (data == nullptr) {
        // A missing plane still has to take up its bytes, or the reader would lose its place. The
        // buffer is a member so that its memory is reused from frame to frame.
        fill_.assign(bytes, fill);
        data = fill_.data();
    }
    if (std::fwrite(data, 1, bytes, file_.get()) != bytes) {
        *error = path_ + ": write failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Planes go out in the order Y, U, V, alpha. A failure can leave part of a frame written, and the
// stream stays open for the caller to close.
bool Y4mWriter::WriteFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                           std::string* error)
{
    if (file_ == nullptr) {
        *error = "y4m writer: no open stream";
        return false;
    }
    static const char kFrame[] = "FRAME\n";
    // Six bytes: the word and its newline, without the string's terminating zero.
    if (std::fwrite(kFrame, 1, 6, file_.get()) != 6) {
        *error = path_ + ": write failed: " + std::strerror(errno);
        return false;
    }
    const size_t lumaBytes = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // A null luma plane is written as zeros.
    if (!Put(y, lumaBytes, 0, error)) {
        return false;
    }
    int cw = 0;
    int ch = 0;
    Y4mChromaPlaneSize(chroma_, width_, height_, &cw, &ch);
    const size_t chromaBytes = static_cast<size_t>(cw) * static_cast<size_t>(ch);
    // A format with no chroma planes has a size of 0 here, and u and v are then ignored.
    if (chromaBytes > 0 && (!Put(u, chromaBytes, 128, error) || !Put(v, chromaBytes, 128, error))) {
        return false;
    }
    // Alpha has the full luma size and is written for this format alone; with others the argument
    // is ignored.
    if (chroma_ == Y4mChroma::k444alpha && !Put(alpha, lumaBytes, 255, error)) {
        return false;
    }
    if (std::fflush(file_.get()) != 0) {
        *error = path_ + ": write failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Y4mWriter::Close(std::string* error)
{
    // Closing a writer that was never opened counts as success.
    if (file_ == nullptr) {
        return true;
    }
    const bool ok = CloseFile(file_);
    if (!ok) {
        *error = path_ + ": close failed: " + std::strerror(errno);
    }
    return ok;
}

}  // namespace quorvel_tool

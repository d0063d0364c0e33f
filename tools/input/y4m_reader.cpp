/*
 * Reads a YUV4MPEG2 stream frame by frame and hands out the luma plane. Open or Attach chooses the
 * stream and parses its header line, which fixes the picture size and chroma layout; Next relies
 * on these to know how many bytes a frame takes, so one of the two must succeed first. Chroma is
 * read and dropped rather than seeked over, which lets pipes work like files.
 */
#include "input/y4m_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quorvel_tool {
namespace {

// Larger pictures than this are not camera frames this tool can use; refusing them early keeps a corrupt header
// from asking for gigabytes.
constexpr int kMaxDimension = 16384;
// Applies to the stream header and to the FRAME lines, so binary data without a newline cannot
// grow a line without end.
constexpr size_t kMaxHeaderLine = 4096;

bool ParseInt(const std::string& s, int* v)
{
    // Nine digits keep r * 10 + digit below within an int.
    if (s.empty() || s.size() > 9) {
        return false;
    }
    int r = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        r = r * 10 + (c - '0');
    }
    *v = r;
    return true;
}

// "30000:1001" gives 30000 and 1001. A second colon ends up in the denominator text, where
// ParseInt refuses it. `num` may already be set when the denominator fails.
bool ParseRatio(const std::string& s, int* num, int* den)
{
    const size_t colon = s.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    return ParseInt(s.substr(0, colon), num) && ParseInt(s.substr(colon + 1), den);
}

}  // namespace

bool Y4mReader::Open(const std::string& path, std::string* error)
{
    if (path == "-") {
        // Standard input is not put into owned_, so this reader does not close it.
        return Attach(stdin, "standard input", error);
    }
    owned_ = OpenFile(path, "rb");
    if (!owned_) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    return Attach(owned_.get(), path, error);
}

bool Y4mReader::Attach(FILE* stream, const std::string& name, std::string* error)
{
    stream_ = stream;
    name_ = name;
    return ReadHeader(error);
}

// The count includes the newline but `line` does not, and callers use the difference: "FRAME\n"
// returns 6 with 5 characters stored, while a stream that stops after "FRA" returns 3 with 3
// stored. Equal values above zero therefore mean a cut-off line, and 0 means nothing was left to
// read.
long Y4mReader::ReadLine(std::string* line, size_t limit)
{
    line->clear();
    long consumed = 0;
    for (;;) {
        const int c = std::fgetc(stream_);
        if (c == EOF) {
            return consumed;
        }
        ++consumed;
        if (c == '\n') {
            return consumed;
        }
        // Tested after the newline, so a line of exactly `limit` characters still passes.
        if (line->size() >= limit) {
            return -1;
        }
        line->push_back(static_cast<char>(c));
    }
}

long Y4mReader::FrameCountEstimate() const
{
    struct stat st;
    // The owned_ test must come first: it also keeps fileno away from a stream_ that was not set
    // yet.
    if (!owned_ || ::fstat(::fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    const long pos = std::ftell(stream_);
    // The 6 is the length of "FRAME\n". A 640x480 picture with 153600 chroma bytes takes 6 +
    // 307200 + 153600 = 460806 bytes.
    const double frame = 6.0 + static_cast<double>(width_) * height_ + Y4mChromaBytes(chroma_, width_, height_);
    if (pos < 0 || width_ <= 0) {
        return -1;
    }
    // Only the bytes after the current position are divided, so the frames already read are added
    // back. The cast drops an incomplete last frame.
    return framesRead_ + static_cast<long>(static_cast<double>(st.st_size - pos) / frame);
}

bool Y4mReader::ReadHeader(std::string* error)
{
    std::string line;
    const long n = ReadLine(&line, kMaxHeaderLine);
    const std::string where = name_ + ": line 1: ";
    if (n < 0) {
        *error = where + "stream header longer than 4096 bytes; not a YUV4MPEG2 stream";
        return false;
    }
    if (n == 0) {
        *error = where + "empty stream (no YUV4MPEG2 header)";
        return false;
    }
    // The character after the nine-letter magic must be a space if there is one, so "YUV4MPEG2X"
    // is refused. This comes before the truncation test so that a short foreign file is reported
    // as the wrong format.
    if (line.compare(0, 9, "YUV4MPEG2") != 0 || (line.size() > 9 && line[9] != ' ')) {
        *error = where + "not a YUV4MPEG2 stream (the header must start with \"YUV4MPEG2 \")";
        return false;
    }
    if (static_cast<size_t>(n) == line.size()) {
        *error = where + "truncated stream header (no end of line)";
        return false;
    }
    std::istringstream tokens(line.substr(9));
    std::string tok;
    bool haveW = false;
    bool haveH = false;
    // Tags may come in any order. Extraction does not yield an empty token, so tok[0] exists; a
    // bare "W" leaves an empty value, which ParseInt refuses.
    while (tokens >> tok) {
        const char key = tok[0];
        const std::string value = tok.substr(1);
        switch (key) {
            case 'W':
                haveW = ParseInt(value, &width_);
                if (!haveW) {
                    *error = where + "unsupported y4m header: bad width \"" + tok + "\"";
                    return false;
                }
                break;
            case 'H':
                haveH = ParseInt(value, &height_);
                if (!haveH) {
                    *error = where + "unsupported y4m header: bad height \"" + tok + "\"";
                    return false;
                }
                break;
            case 'F':
                if (!ParseRatio(value, &rateNum_, &rateDen_) || rateNum_ <= 0 || rateDen_ <= 0) {
                    *error = where + "unsupported y4m header: bad frame rate \"" + tok + "\"";
                    return false;
                }
                break;
            case 'C':
                // Without a C tag, chroma_ keeps its 4:2:0 default.
                if (!ParseY4mChroma(value, &chroma_)) {
                    *error = where + "unsupported y4m header: colourspace \"" + tok +
                             "\" (8-bit 420jpeg, 420paldv, 420mpeg2, 420, 411, 422, 444, 444alpha and mono are read)";
                    return false;
                }
                break;
            default:
                // I (interlacing), A (aspect) and X (extensions) do not change the luma plane.
                break;
        }
    }
    if (!haveW || !haveH) {
        *error = where + "unsupported y4m header: width (W) and height (H) are required";
        return false;
    }
    // ParseInt lets through anything from 0 to 999999999, so the range is enforced here, before
    // Next sizes buffers from it.
    if (width_ < 1 || height_ < 1 || width_ > kMaxDimension || height_ > kMaxDimension) {
        *error = where + "unsupported y4m header: picture size " + std::to_string(width_) + "x" +
                 std::to_string(height_) + " (1 to 16384 each)";
        return false;
    }
    return true;
}

ReadStatus Y4mReader::Next(LumaFrame* frame, std::string* error)
{
    const std::string where = name_ + ": frame " + std::to_string(framesRead_) + ": ";
    std::string line;
    const long n = ReadLine(&line, kMaxHeaderLine);
    // Only an end of stream exactly between two frames is a clean end; a single stray byte already
    // leads to one of the errors below.
    if (n == 0) {
        return ReadStatus::kEnd;
    }
    if (n > 0 && static_cast<size_t>(n) == line.size()) {
        *error = where + "truncated frame header";
        return ReadStatus::kError;
    }
    // Parameters after "FRAME " are accepted and ignored, while "FRAMES" is refused.
    if (n < 0 || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *error = where + "expected a FRAME header";
        return ReadStatus::kError;
    }
    frame->Resize(width_, height_);
    const size_t lumaBytes = frame->pixels.size();
    size_t got = std::fread(frame->pixels.data(), 1, lumaBytes, stream_);
    const size_t chromaBytes = Y4mChromaBytes(chroma_, width_, height_);
    // Chroma is read only after a complete luma plane, so `got` is the total for the frame. With 8
    // luma and 4 chroma bytes expected and 10 present, it is 8 + 2 and the message says 10 of 12.
    // skip_ is a member so that its memory is reused between frames.
    if (got == lumaBytes && chromaBytes > 0) {
        skip_.resize(chromaBytes);
        got += std::fread(skip_.data(), 1, chromaBytes, stream_);
    }
    if (got != lumaBytes + chromaBytes) {
        *error = where + "truncated frame: " + std::to_string(got) + " of " + std::to_string(lumaBytes + chromaBytes) +
                 " bytes";
        return ReadStatus::kError;
    }
    // Counts complete frames only, so messages number the frames from 0.
    ++framesRead_;
    return ReadStatus::kFrame;
}

}  // namespace quorvel_tool

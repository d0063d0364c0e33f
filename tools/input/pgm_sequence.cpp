/*
 * Reads and writes 8-bit binary PGM pictures and steps through a list of them in number order.
 * Open settles the whole list up front, from a folder scan or by counting upwards from one
 * numbered file, and Next then loads one picture per call through ReadPgmFile. Next has nothing to
 * deliver until an Open has succeeded. Failures come back as a return value plus a message in
 * `error` that starts with the path.
 */
#include "input/pgm_sequence.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_handle.h"

namespace quorvel_tool {
namespace {

// unique_ptr skips its deleter for a null pointer, so closedir is not reached when opendir failed.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

constexpr int kMaxDimension = 16384;

// Reads one header token of a PNM file, skipping whitespace and comments.
bool Token(FILE* f, std::string* tok)
{
    tok->clear();
    int c = std::fgetc(f);
    // A comment stops at its newline, which the whitespace loop then swallows on the next round,
    // so several comment lines in a row are skipped. End of file leaves the loop too, with nothing
    // for the token.
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            c = std::fgetc(f);
        }
        if (c != '#') {
            break;
        }
        while (c != '\n' && c != EOF) {
            c = std::fgetc(f);
        }
    }
    // A '#' ends the token as well, but the return below then refuses it, just like a token cut
    // off by the end of the file.
    while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '#') {
        tok->push_back(static_cast<char>(c));
        // Without this cap a file that has no whitespace would be read into memory whole; the 17th
        // character fails the token.
        if (tok->size() > 16) {
            return false;
        }
        c = std::fgetc(f);
    }
    // Exactly one whitespace byte ends the last header token; the raster follows it.
    return !tok->empty() && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
}

bool ToInt(const std::string& s, int* v)
{
    // Nine digits stay at or below 999999999, which fits a 32-bit int, so std::stoi cannot throw.
    // The digit test also refuses signs and spaces.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *v = std::stoi(s);
    return true;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ReadPgmFile(const std::string& path, LumaFrame* frame, std::string* error)
{
    const FileHandle file = OpenFile(path, "rb");
    FILE* f = file.get();
    if (f == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::string magic;
    std::string ws;
    std::string hs;
    std::string ms;
    int w = 0;
    int h = 0;
    int maxval = 0;
    bool ok = Token(f, &magic) && magic == "P5";
    if (!ok) {
        *error = path + ": not a binary PGM file (P5)";
    } else if (!Token(f, &ws) || !Token(f, &hs) || !Token(f, &ms) || !ToInt(ws, &w) || !ToInt(hs, &h) ||
               !ToInt(ms, &maxval)) {
        *error = path + ": malformed PGM header";
        ok = false;
    } else if (maxval < 1 || maxval > 255) {
        *error = path + ": PGM with maxval " + std::to_string(maxval) + " (only 8-bit files are read)";
        ok = false;
    } else if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension) {
        *error = path + ": unsupported PGM size " + std::to_string(w) + "x" + std::to_string(h);
        ok = false;
    }
    if (ok) {
        // The checks above have limited both sides to 16384 before the frame is sized. From here
        // on a failure leaves `frame` resized and partly filled, so its contents count only when
        // the result is true.
        frame->Resize(w, h);
        const size_t got = std::fread(frame->pixels.data(), 1, frame->pixels.size(), f);
        if (got != frame->pixels.size()) {
            *error = path + ": truncated PGM: " + std::to_string(got) + " of " + std::to_string(frame->pixels.size()) +
                     " bytes";
            ok = false;
        }
    }
    return ok;
}

bool WritePgmFile(const std::string& path, const LumaFrame& frame, std::string* error)
{
    FileHandle file = OpenFile(path, "wb");
    FILE* f = file.get();
    if (f == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    const std::string header = "P5\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), f) == frame.pixels.size();
    // CloseFile stands first so that it runs even after a failed write. Its result matters because
    // buffered bytes may reach the disk only on closing, and a full disk can show up that late.
    ok = CloseFile(file) && ok;
    if (!ok) {
        *error = path + ": write failed";
    }
    return ok;
}

// Scans backwards from the end of the name: "cam2/shot3-0100.pgm" skips ".pgm", takes "0100" and
// stops at '-', giving prefix "cam2/shot3-", number 100, 4 digits and suffix ".pgm". The outputs
// stay untouched when the result is false.
bool SplitNumberedName(const std::string& path, std::string* prefix, long* number, size_t* digits, std::string* suffix)
{
    const size_t slash = path.find_last_of('/');
    // Both scans stop here, so digits in a folder name are not taken for the number.
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t end = path.size();
    // The number is the last run of digits in the file name.
    while (end > nameStart && !(path[end - 1] >= '0' && path[end - 1] <= '9')) {
        --end;
    }
    if (end == nameStart) {
        return false;
    }
    size_t begin = end;
    while (begin > nameStart && path[begin - 1] >= '0' && path[begin - 1] <= '9') {
        --begin;
    }
    // A longer run counts as no number at all; a name with 14 digits in a row is handled as
    // unnumbered.
    if (end - begin > 12) {
        return false;
    }
    *prefix = path.substr(0, begin);
    *number = std::stol(path.substr(begin, end - begin));
    *digits = end - begin;
    *suffix = path.substr(end);
    return true;
}

bool PgmSequence::Open(const std::string& path, std::string* error)
{
    // Clearing first means a failed Open leaves an empty list, and Next then reports kEnd.
    files_.clear();
    next_ = 0;
    if (IsDirectory(path)) {
        const std::unique_ptr<DIR, DirCloser> folder(::opendir(path.c_str()));
        DIR* dir = folder.get();
        if (dir == nullptr) {
            *error = path + ": cannot read folder: " + std::strerror(errno);
            return false;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            // The length test comes first because size() - 4 would wrap around for shorter names
            // and compare would throw. The match is case-sensitive, so "a.PGM" is left out.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pgm") == 0) {
                const std::string full = path + (path.back() == '/' ? "" : "/") + name;
                std::string prefix;
                std::string suffix;
                long number = -1;
                size_t digits = 0;
                if (!SplitNumberedName(full, &prefix, &number, &digits, &suffix)) {
                    // Parsed numbers are zero or more, so -1 sorts unnumbered files ahead of the
                    // numbered ones.
                    number = -1;
                }
                files_.push_back({full, number});
            }
        }
        // readdir gives no useful order. Comparing numbers puts f-9.pgm before f-10.pgm, which a
        // comparison of names would not; equal numbers, as in f-01.pgm and f-1.pgm, fall back to
        // the path so the order is the same on each run.
        std::sort(files_.begin(), files_.end(), [](const Entry& a, const Entry& b) {
            return a.number != b.number ? a.number < b.number : a.path < b.path;
        });
        if (files_.empty()) {
            *error = path + ": no .pgm files in this folder";
            return false;
        }
        return true;
    }
    if (!IsFile(path)) {
        *error = path + ": no such file or folder";
        return false;
    }
    std::string prefix;
    std::string suffix;
    long number = 0;
    size_t digits = 0;
    if (!SplitNumberedName(path, &prefix, &number, &digits, &suffix)) {
        files_.push_back({path, 0});
        return true;
    }
    // The first candidate is `path` itself, since its number printed with its own digit count
    // gives the same name. The count is a minimum width: 0099 is followed by 0100, and 9 by 10.
    // The first missing number ends the sequence, even if later files exist.
    for (long n = number;; ++n) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%0*ld", static_cast<int>(digits), n);
        const std::string candidate = prefix + buf + suffix;
        if (!IsFile(candidate)) {
            break;
        }
        files_.push_back({candidate, n});
    }
    return true;
}

ReadStatus PgmSequence::Next(LumaFrame* frame, std::string* error)
{
    if (next_ >= files_.size()) {
        return ReadStatus::kEnd;
    }
    // The position moves on before the read, so after a kError the next call tries the following
    // file. LastNumber and LastPath keep describing the last picture that was read successfully.
    const Entry& e = files_[next_++];
    if (!ReadPgmFile(e.path, frame, error)) {
        return ReadStatus::kError;
    }
    lastNumber_ = e.number;
    lastPath_ = e.path;
    return ReadStatus::kFrame;
}

}  // namespace quorvel_tool

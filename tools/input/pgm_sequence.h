// Binary PGM (P5, 8-bit) files, and numbered sequences of them (frame-100.pgm, frame-101.pgm, ...).
#ifndef QUORVEL_TOOLS_INPUT_PGM_SEQUENCE_H
#define QUORVEL_TOOLS_INPUT_PGM_SEQUENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/luma_frame.h"
#include "input/y4m_reader.h"

namespace quorvel_tool {

bool ReadPgmFile(const std::string& path, LumaFrame* frame, std::string* error);
bool WritePgmFile(const std::string& path, const LumaFrame& frame, std::string* error);

class PgmSequence {
public:
    // `path` is a folder (every *.pgm in it, in number order) or one numbered file (it and the files that follow it
    // with consecutive numbers, same name otherwise).
    bool Open(const std::string& path, std::string* error);

    ReadStatus Next(LumaFrame* frame, std::string* error);
    size_t Size() const { return files_.size(); }
    // Number in the file name of the frame Next delivered last.
    long LastNumber() const { return lastNumber_; }
    const std::string& LastPath() const { return lastPath_; }

private:
    struct Entry {
        std::string path;
        long number;
    };
    std::vector<Entry> files_;
    size_t next_ = 0;
    long lastNumber_ = -1;
    std::string lastPath_;
};

// Splits "dir/frame-0100.pgm" into prefix "dir/frame-", number 100, digit count 4 and suffix ".pgm". False when the
// file name has no number.
bool SplitNumberedName(const std::string& path, std::string* prefix, long* number, size_t* digits, std::string* suffix);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_PGM_SEQUENCE_H

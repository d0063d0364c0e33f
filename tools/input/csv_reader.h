// Line-by-line reader of small numeric CSV files, with the file name and line number kept for messages.
#ifndef QUORVEL_TOOLS_INPUT_CSV_READER_H
#define QUORVEL_TOOLS_INPUT_CSV_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_handle.h"

namespace quorvel_tool {

class CsvReader {
public:
    CsvReader() = default;
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    bool Open(const std::string& path, std::string* error);
    // Next non-blank, non-comment ('#') line split at commas, fields trimmed. False at the end of the file.
    bool Next(std::vector<std::string>* fields);
    int LineNumber() const { return line_; }
    // "path: line N: " for messages about the line Next returned last.
    std::string Where() const;

private:
    FileHandle file_;
    std::string path_;
    int line_ = 0;
};

// Strict conversions: the whole field must be the number, and it must be finite.
bool ParseInt64Field(const std::string& s, int64_t* v);
bool ParseDoubleField(const std::string& s, double* v);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_CSV_READER_H

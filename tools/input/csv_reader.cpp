/*
 * Reads a text file one line at a time and splits each data line into trimmed fields, which the
 * two parse functions turn into numbers. Open must succeed before Next is called, and Where
 * describes the line Next has just read.
 */
#include "input/csv_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorvel_tool {
namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    // Carriage returns are stripped too, so files with Windows line ends parse like the others.
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) {
        --e;
    }
    return s.substr(b, e - b);
}

}  // namespace

bool CsvReader::Open(const std::string& path, std::string* error)
{
    file_ = OpenFile(path, "rb");
    if (file_ == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    path_ = path;
    line_ = 0;
    return true;
}

bool CsvReader::Next(std::vector<std::string>* fields)
{
    std::string line;
    for (;;) {
        line.clear();
        int c = 0;
        bool any = false;
        while ((c = std::fgetc(file_.get())) != EOF) {
            any = true;
            if (c == '\n') {
                break;
            }
            line.push_back(static_cast<char>(c));
        }
        // Tells the end of the file from an empty line, which has at least its newline. A last
        // line without a newline is still returned.
        if (!any) {
            return false;
        }
        // Skipped lines are counted as well, so messages give the line number an editor shows.
        ++line_;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        fields->clear();
        size_t start = 0;
        for (;;) {
            const size_t comma = t.find(',', start);
            // Empty fields are kept, so columns stay in place: "1,,3" gives three fields and
            // "1,2," ends with an empty one.
            fields->push_back(Trim(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        return true;
    }
}

std::string CsvReader::Where() const { return path_ + ": line " + std::to_string(line_) + ": "; }

bool ParseInt64Field(const std::string& s, int64_t* v)
{
    if (s.empty()) {
        return false;
    }
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // error would look like a new one.
    errno = 0;
    char* end = nullptr;
    const long long r = std::strtoll(s.c_str(), &end, 10);
    // Rejects overflow, text without digits and trailing characters: "12.5" stops at the point and
    // fails. The output is left untouched on failure.
    if (errno != 0 || end == s.c_str() || *end != '\0') {
        return false;
    }
    *v = static_cast<int64_t>(r);
    return true;
}

bool ParseDoubleField(const std::string& s, double* v)
{
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double r = std::strtod(s.c_str(), &end);
    // The range test catches "1e999"; the finite test is needed as well because strtod accepts
    // "nan" and "inf" without an error.
    if (errno == ERANGE || end == s.c_str() || *end != '\0' || !std::isfinite(r)) {
        return false;
    }
    *v = r;
    return true;
}

}  // namespace quorvel_tool

// Per-frame timestamps: from a CSV of nanosecond times, or from a frame rate and a start time.
#ifndef QUORVEL_TOOLS_INPUT_FRAME_TIMES_H
#define QUORVEL_TOOLS_INPUT_FRAME_TIMES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel_tool {

class FrameTimes {
public:
    // One column: the n-th row is the time of the n-th frame read. Two or more: frame number, time in ns, and
    // anything after that is ignored (frames.csv of the phone clip: frame,sof_ns,exposure_ns,jpg). A first line that
    // is not numeric is a header.
    bool Load(const std::string& path, std::string* error);
    // Times start + index / fps.
    void SetRate(double fps, int64_t startNs);

    // Time of the frame read at `index` (0-based) whose number is `number`.
    bool Lookup(long index, long number, int64_t* ns, std::string* error) const;
    bool FromFile() const { return !path_.empty(); }
    // The earliest time any frame can get: the smallest time in the file, or the start time.
    int64_t EarliestNs() const;
    // Every time the file lists (by frame number when numbered); empty without a file.
    std::vector<int64_t> AllTimes() const;

private:
    std::string path_;
    bool numbered_ = false;
    std::vector<int64_t> ordered_;
    std::map<long, int64_t> byNumber_;
    double fps_ = 30.0;
    int64_t startNs_ = 0;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_FRAME_TIMES_H

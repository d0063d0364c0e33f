/*
 * Gives each frame a time in nanoseconds, either looked up in a CSV or computed from a rate. Load
 * fills one of two tables, by row order or by frame number, and sets path_ last. A non-empty path_
 * is what sends Lookup and EarliestNs to the tables, and SetRate clears it to switch back to
 * computed times.
 */
#include "input/frame_times.h"

#include <algorithm>
#include <climits>

#include <cmath>

#include "input/csv_reader.h"

namespace quorvel_tool {

bool FrameTimes::Load(const std::string& path, std::string* error)
{
    CsvReader csv;
    if (!csv.Open(path, error)) {
        return false;
    }
    ordered_.clear();
    byNumber_.clear();
    std::vector<std::string> f;
    bool first = true;
    bool haveShape = false;
    while (csv.Next(&f)) {
        int64_t a = 0;
        int64_t b = 0;
        double any = 0;
        if (first && !ParseDoubleField(f[0], &any)) {
            first = false;  // a header line
            continue;
        }
        first = false;
        const bool numbered = f.size() >= 2;
        // The first data row fixes the layout, so one file cannot fill both tables.
        if (haveShape && numbered != numbered_) {
            *error = csv.Where() + "row has " + std::to_string(f.size()) + " fields; earlier rows had " +
                     (numbered_ ? "two or more (frame,time_ns)" : "one (time_ns)");
            return false;
        }
        numbered_ = numbered;
        haveShape = true;
        if (!numbered) {
            if (!ParseInt64Field(f[0], &a)) {
                *error = csv.Where() + "malformed frame time (want an integer time in ns)";
                return false;
            }
            ordered_.push_back(a);
            continue;
        }
        if (!ParseInt64Field(f[0], &a) || !ParseInt64Field(f[1], &b)) {
            *error = csv.Where() + "malformed frame time row (want frame_number,time_ns[,...])";
            return false;
        }
        // Rows may come in any order of frame number, but a repeated number is refused, since it
        // would give one frame two times.
        if (!byNumber_.emplace(static_cast<long>(a), b).second) {
            *error = csv.Where() + "frame " + std::to_string(a) + " is listed twice";
            return false;
        }
    }
    if (ordered_.empty() && byNumber_.empty()) {
        *error = path + ": no frame times";
        return false;
    }
    path_ = path;
    return true;
}

int64_t FrameTimes::EarliestNs() const
{
    if (!FromFile()) {
        return startNs_;
    }
    int64_t t = INT64_MAX;
    // Rows need not be sorted by time, so all are scanned; the table not in use is empty and its
    // loop does nothing.
    for (int64_t v : ordered_) {
        t = std::min(t, v);
    }
    for (const auto& e : byNumber_) {
        t = std::min(t, e.second);
    }
    return t;
}

std::vector<int64_t> FrameTimes::AllTimes() const
{
    if (!numbered_) {
        return ordered_;
    }
    std::vector<int64_t> all;
    // The map is ordered by frame number, so rows listed as 7, 3, 5 come out as 3, 5, 7.
    for (const auto& kv : byNumber_) {
        all.push_back(kv.second);
    }
    return all;
}

void FrameTimes::SetRate(double fps, int64_t startNs)
{
    path_.clear();
    fps_ = fps;
    startNs_ = startNs;
}

bool FrameTimes::Lookup(long index, long number, int64_t* ns, std::string* error) const
{
    if (path_.empty()) {
        // Computed from the index and not summed frame by frame, so rounding does not build up: at
        // 30 fps, index 1 gives 33333333 and index 2 gives 66666667.
        const double t = std::floor(static_cast<double>(index) * 1e9 / fps_ + 0.5);
        *ns = startNs_ + static_cast<int64_t>(t);
        return true;
    }
    if (numbered_) {
        const auto it = byNumber_.find(number);
        if (it == byNumber_.end()) {
            *error = path_ + ": no time for frame number " + std::to_string(number);
            return false;
        }
        *ns = it->second;
        return true;
    }
    // A one-column file goes by reading order, so number plays no part here.
    if (index < 0 || static_cast<size_t>(index) >= ordered_.size()) {
        *error = path_ + ": has " + std::to_string(ordered_.size()) + " frame times; the clip has more frames";
        return false;
    }
    *ns = ordered_[static_cast<size_t>(index)];
    return true;
}

}  // namespace quorvel_tool

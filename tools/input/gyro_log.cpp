/*
 * Turns a gyroscope CSV into the samples the library takes, frame by frame. GyroCsvFormat and
 * AxisMap parse the option texts and change only when a text is accepted. GyroLog::Load uses the
 * format to find the columns and checks each data row, keeping the samples in time order.
 * TakeUntil then walks them with a cursor and passes each one through AxisMap::ToLibrary. Load and
 * Set both restart the cursor, and the log is fit for use only when Load returned true.
 */
#include "input/gyro_log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "input/csv_reader.h"

namespace quorvel_tool {

std::string SignedAxesText(const int axis[3], const int sign[3])
{
    std::string s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            s += ",";
        }
        s += sign[i] < 0 ? "-" : "";
        s += static_cast<char>('x' + axis[i]);
    }
    return s;
}

bool NextAxesItem(const std::string& text, int i, size_t* pos, std::string* item)
{
    const size_t comma = text.find(',', *pos);
    // Items 0 and 1 must be followed by a comma and item 2 must not, so "x,y" fails at item 1 and
    // "x,y,z,x" at item 2. In "-y,-x,-z" the items start at positions 0, 3 and 6.
    if ((i < 2) != (comma != std::string::npos)) {
        return false;
    }
    *item = text.substr(*pos, comma == std::string::npos ? std::string::npos : comma - *pos);
    *pos = comma + 1;
    return true;
}

// Must stay equal to what Parse makes of "phone": axes y, x, z, all negated.
AxisMap::AxisMap() : axis_{1, 0, 2}, sign_{-1, -1, -1} {}

bool AxisMap::Parse(const std::string& named, std::string* error)
{
    const std::string text = named == "phone" ? "-y,-x,-z" : named == "camera" ? "x,y,z" : named;
    int axis[3];
    int sign[3];
    bool used[3] = {false, false, false};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::string item;
        if (!NextAxesItem(text, i, &pos, &item)) {
            *error = "--gyro-axes=" + text + ": give phone, camera or three comma-separated axes, e.g. -y,-x,-z";
            return false;
        }
        sign[i] = 1;
        if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
            sign[i] = item[0] == '-' ? -1 : 1;
            item = item.substr(1);
        }
        // The sign is gone by now, so a bare "-" has become empty and is refused here, as are
        // capital letters.
        if (item.size() != 1 || item[0] < 'x' || item[0] > 'z') {
            *error = "--gyro-axes=" + text + ": each axis is x, y or z with an optional sign";
            return false;
        }
        axis[i] = item[0] - 'x';
        if (used[axis[i]]) {
            *error = "--gyro-axes=" + text + ": each of x, y and z must appear once";
            return false;
        }
        used[axis[i]] = true;
    }
    for (int i = 0; i < 3; ++i) {
        axis_[i] = axis[i];
        sign_[i] = sign[i];
    }
    return true;
}

std::string AxisMap::Text() const { return SignedAxesText(axis_, sign_); }

void AxisMap::CameraRate(const GyroSample& s, double* wx, double* wy, double* wz) const
{
    const double v[3] = {s.x, s.y, s.z};
    *wx = sign_[0] * v[axis_[0]];
    *wy = sign_[1] * v[axis_[1]];
    *wz = sign_[2] * v[axis_[2]];
}

MdGyroInfo AxisMap::ToLibrary(const GyroSample& s) const
{
    double wx = 0;
    double wy = 0;
    double wz = 0;
    CameraRate(s, &wx, &wy, &wz);
    // The library integrates the sample's y as the turn about the image x axis and its x as the turn about the image
    // y axis, and builds the homography that carries a pixel of the earlier frame to the later one: that is the
    // opposite turn of the camera. Hence the swap and the signs.
    MdGyroInfo g{};
    // With the phone map, a log row (1, 2, 3) becomes the camera rate (-2, -1, -3), and these
    // lines turn it back into (1, 2, 3).
    g.x = static_cast<float>(-wy);
    g.y = static_cast<float>(-wx);
    g.z = static_cast<float>(-wz);
    g.timestamp = s.timestampNs;
    return g;
}

bool GyroCsvFormat::ParseColumns(const std::string& text, std::string* error)
{
    std::string c[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', pos);
        if ((i < 3) != (comma != std::string::npos)) {
            *error = "--gyro-columns=" + text +
                     ": give four columns (time, x, y, z), each a header name or a number "
                     "counted from 1, e.g. t,gx,gy,gz or 1,5,6,7";
            return false;
        }
        c[i] = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma + 1;
        int64_t n = 0;
        // ParseInt64Field decides between the two kinds: "t" fails it and stands as a name, 5 is a
        // column, while 0 and 1001 are refused instead of being taken as names.
        if (c[i].empty() || (ParseInt64Field(c[i], &n) && (n < 1 || n > 1000))) {
            *error =
                "--gyro-columns=" + text + ": \"" + c[i] + "\" is neither a header name nor a column number 1 to 1000";
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        columns[i] = c[i];
    }
    return true;
}

bool GyroCsvFormat::ParseTimeUnit(const std::string& text, std::string* error)
{
    static const struct {
        const char* name;
        int64_t ns;
    } kUnits[] = {{"ns", 1}, {"us", 1000}, {"ms", 1000000}, {"s", 1000000000}};
    for (const auto& u : kUnits) {
        if (text == u.name) {
            timeUnitNs = u.ns;
            return true;
        }
    }
    *error = "--gyro-time-unit=" + text + ": ns, us, ms or s";
    return false;
}

std::string GyroCsvFormat::TimeUnitName() const
{
    switch (timeUnitNs) {
        case 1000: return "us";
        case 1000000: return "ms";
        case 1000000000: return "s";
        default: return "ns";
    }
}

namespace {

// Indexed like columns and col, so the order time, x, y, z must be the same in all three.
const char* const kAxisNames[4] = {"time", "x", "y", "z"};

// Why a field is not a finite number, or empty when it is one.
std::string NumberProblem(const std::string& field)
{
    if (field.empty()) {
        return "is empty";
    }
    char* end = nullptr;
    const double d = std::strtod(field.c_str(), &end);
    // Text after the number is a problem too, so "1.5rad" is refused. Load looks for the words
    // "not a number" in this result to spot a header, so the wording is part of the logic.
    if (end == field.c_str() || *end != '\0') {
        return "\"" + field + "\" is not a number";
    }
    // strtod accepts "nan" and "inf" and gives infinity for 1e999, so these need their own test.
    if (!std::isfinite(d)) {
        return "\"" + field + "\" is not finite (NaN or infinity)";
    }
    return "";
}

// The time field in nanoseconds. Nanoseconds must be whole; other units may carry a fraction, rounded to the
// nearest nanosecond.
std::string ParseTime(const std::string& field, int64_t unitNs, int64_t* ns)
{
    int64_t whole = 0;
    // Whole numbers stay in integers because a double holds them exactly only up to 2^53, about
    // 9e15, and nanosecond times can be larger.
    if (ParseInt64Field(field, &whole)) {
        // Tested by division before multiplying, since signed overflow is undefined: in seconds,
        // 9223372036 still fits and 9223372037 does not.
        if (whole > INT64_MAX / unitNs || whole < INT64_MIN / unitNs) {
            return "time " + field + " is out of range in this unit";
        }
        *ns = whole * unitNs;
        return "";
    }
    const std::string problem = NumberProblem(field);
    if (!problem.empty()) {
        return "time " + problem;
    }
    const double v = std::strtod(field.c_str(), nullptr) * static_cast<double>(unitNs);
    // The limit sits just under the largest int64_t, about 9.22e18, so llround gets a value it can
    // represent. A time of 1.5 in ms gives 1500000.
    if (!(std::fabs(v) < 9.2e18)) {
        return "time " + field + " is out of range in this unit";
    }
    if (unitNs == 1) {
        return "time \"" + field + "\" is not a whole number of nanoseconds (--gyro-time-unit)";
    }
    *ns = static_cast<int64_t>(std::llround(v));
    return "";
}

}  // namespace

bool GyroLog::Load(const std::string& path, const GyroCsvFormat& format, std::string* error)
{
    samples_.clear();
    cursor_ = 0;
    CsvReader csv;
    if (!csv.Open(path, error)) {
        return false;
    }
    // Column numbers are known now; header names once the header is read.
    size_t col[4];
    // col counts from 0, so column 1 is index 0. Entries given by name stay unset until the header
    // is read, and named records that there are some.
    bool named = false;
    for (int i = 0; i < 4; ++i) {
        int64_t n = 0;
        if (ParseInt64Field(format.columns[i], &n)) {
            col[i] = static_cast<size_t>(n - 1);
        } else {
            named = true;
        }
    }
    std::vector<std::string> f;
    bool first = true;
    while (csv.Next(&f)) {
        // A header is a first line whose time field is a word (named columns need one).
        const std::string& timeField = f[!named && col[0] < f.size() ? col[0] : 0];
        // With named columns the place of the time is not known yet, so the first field stands in
        // for it. An empty field does not make a header.
        const bool headerLine = first && NumberProblem(timeField).find("not a number") != std::string::npos;
        if (first) {
            first = false;
            if (named && !headerLine) {
                *error = csv.Where() + "--gyro-columns names columns, but the file has no header line";
                return false;
            }
            if (headerLine) {
                // Names and numbers may be mixed: for "t,2,3,4" only t is looked up. With numbers
                // alone the header is just skipped.
                for (int i = 0; named && i < 4; ++i) {
                    int64_t n = 0;
                    if (ParseInt64Field(format.columns[i], &n)) {
                        continue;
                    }
                    const auto it = std::find(f.begin(), f.end(), format.columns[i]);
                    if (it == f.end()) {
                        *error = csv.Where() + "no column named \"" + format.columns[i] + "\" in the header (for the " +
                                 kAxisNames[i] + ", --gyro-columns)";
                        return false;
                    }
                    col[i] = static_cast<size_t>(it - f.begin());
                }
                continue;
            }
        }
        // Columns 1,5,6,7 need at least 7 fields. After this test all four indexes in col are
        // valid for the row.
        const size_t need = 1 + *std::max_element(col, col + 4);
        if (f.size() < need) {
            *error = csv.Where() + "too few columns: " + std::to_string(f.size()) + ", the " +
                     kAxisNames[std::max_element(col, col + 4) - col] + " is in column " + std::to_string(need);
            return false;
        }
        GyroSample s{};
        std::string problem = ParseTime(f[col[0]], format.timeUnitNs, &s.timestampNs);
        double* rate[3] = {&s.x, &s.y, &s.z};
        for (int i = 1; i < 4 && problem.empty(); ++i) {
            problem = NumberProblem(f[col[i]]);
            if (!problem.empty()) {
                problem = std::string(kAxisNames[i]) + " rate " + problem;
            } else {
                *rate[i - 1] = std::strtod(f[col[i]].c_str(), nullptr);
            }
        }
        if (!problem.empty()) {
            *error = csv.Where() + "gyro row refused: " + problem + " (column " + std::to_string(col[0] + 1) +
                     " is the time in " + format.TimeUnitName() + ", columns " + std::to_string(col[1] + 1) + "," +
                     std::to_string(col[2] + 1) + "," + std::to_string(col[3] + 1) + " the rates in rad/s)";
            return false;
        }
        // Equal times are allowed, a step back is not: TakeUntil stops at the first later sample
        // and relies on this order.
        if (!samples_.empty() && s.timestampNs < samples_.back().timestampNs) {
            *error = csv.Where() + "gyro time goes backwards (" + std::to_string(s.timestampNs) + " ns after " +
                     std::to_string(samples_.back().timestampNs) + " ns)";
            return false;
        }
        samples_.push_back(s);
    }
    if (samples_.empty()) {
        *error = path + ": no gyro samples";
        return false;
    }
    return true;
}

void GyroLog::TakeUntil(int64_t to, const AxisMap& axes, std::vector<MdGyroInfo>* out, int64_t shiftNs)
{
    out->clear();
    // The limit is compared with the log's own time; the shift touches only the copy handed out.
    // With samples at 10, 20 and 30, a first call with 20 gives 10 and 20, and the next with 30
    // gives just 30.
    while (cursor_ < samples_.size() && samples_[cursor_].timestampNs <= to) {
        MdGyroInfo g = axes.ToLibrary(samples_[cursor_]);
        g.timestamp += shiftNs;
        out->push_back(g);
        ++cursor_;
    }
}

}  // namespace quorvel_tool

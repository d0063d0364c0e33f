#include "input/gyro_log.h"

#include "input/csv_reader.h"

namespace quorvel_tool {

AxisMap::AxisMap() : axis_{1, 0, 2}, sign_{-1, -1, -1} {}

bool AxisMap::Parse(const std::string& text, std::string* error)
{
    int axis[3];
    int sign[3];
    bool used[3] = {false, false, false};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', pos);
        if ((i < 2) != (comma != std::string::npos)) {
            *error = "--gyro-axes=" + text + ": give three comma-separated axes, e.g. -y,-x,-z";
            return false;
        }
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma + 1;
        sign[i] = 1;
        if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
            sign[i] = item[0] == '-' ? -1 : 1;
            item = item.substr(1);
        }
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

std::string AxisMap::Text() const
{
    std::string s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            s += ",";
        }
        s += sign_[i] < 0 ? "-" : "";
        s += static_cast<char>('x' + axis_[i]);
    }
    return s;
}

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
    g.x = static_cast<float>(-wy);
    g.y = static_cast<float>(-wx);
    g.z = static_cast<float>(-wz);
    g.timestamp = s.timestampNs;
    return g;
}

bool GyroLog::Load(const std::string& path, std::string* error)
{
    samples_.clear();
    cursor_ = 0;
    CsvReader csv;
    if (!csv.Open(path, error)) {
        return false;
    }
    std::vector<std::string> f;
    bool first = true;
    while (csv.Next(&f)) {
        GyroSample s{};
        const bool numeric = f.size() == 4 && ParseInt64Field(f[0], &s.timestampNs) && ParseDoubleField(f[1], &s.x) &&
                             ParseDoubleField(f[2], &s.y) && ParseDoubleField(f[3], &s.z);
        if (!numeric) {
            double ignored = 0;
            if (first && !ParseDoubleField(f[0], &ignored)) {
                first = false;  // a header line
                continue;
            }
            *error = csv.Where() + "malformed gyro row (want timestamp_ns,x,y,z with an integer time and rates in "
                                   "rad/s)";
            return false;
        }
        first = false;
        if (!samples_.empty() && s.timestampNs < samples_.back().timestampNs) {
            *error = csv.Where() + "gyro time goes backwards (" + std::to_string(s.timestampNs) + " after " +
                     std::to_string(samples_.back().timestampNs) + ")";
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

void GyroLog::TakeUntil(int64_t to, const AxisMap& axes, std::vector<MdGyroInfo>* out)
{
    out->clear();
    while (cursor_ < samples_.size() && samples_[cursor_].timestampNs <= to) {
        out->push_back(axes.ToLibrary(samples_[cursor_]));
        ++cursor_;
    }
}

}  // namespace quorvel_tool

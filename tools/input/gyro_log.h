// A gyroscope log: rows of a time and three rates in rad/s on the frames' clock, and the samples each frame brings.
#ifndef QUORVEL_TOOLS_INPUT_GYRO_LOG_H
#define QUORVEL_TOOLS_INPUT_GYRO_LOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "motion_detect_api.h"

namespace quorvel_tool {

struct GyroSample {
    int64_t timestampNs;
    double x;  // rad/s, in the log's own axes
    double y;
    double z;
};

// How a signed permutation of axes is written: "-y,-x,-z" for camera axis i taken from log axis axis[i] (0 x, 1 y,
// 2 z) with sign sign[i] (+1 or -1, "+" not written).
std::string SignedAxesText(const int axis[3], const int sign[3]);
// Item i (0 to 2) of an axes text of three comma-separated items such as "-y,-x,-z", as written (possibly empty),
// read from *pos, which moves past it; false when the text holds fewer or more than three. Callers read the items in
// turn, checking each before they read the next.
bool NextAxesItem(const std::string& text, int i, size_t* pos, std::string* item);

// A signed permutation of the log's axes giving the camera's angular rate in the camera frame (x right, y down,
// z forward, right-handed; a positive rate turns counter-clockwise seen from the axis' tip), written like
// "-y,-x,-z", or one of the named presets: "phone" (-y,-x,-z, the convention the library is built for: the log's
// x, y and z reach the library unchanged) and "camera" (x,y,z, a log already in camera axes).
class AxisMap {
public:
    AxisMap();  // the default, "phone"
    bool Parse(const std::string& text, std::string* error);
    std::string Text() const;
    // The sample the library expects for one log row.
    MdGyroInfo ToLibrary(const GyroSample& s) const;
    // The camera-frame rate (x right, y down, z forward) of one log row.
    void CameraRate(const GyroSample& s, double* wx, double* wy, double* wz) const;

private:
    int axis_[3];  // source axis 0..2 of camera axis i
    int sign_[3];  // +1 or -1
};

// How the rows of a gyro CSV are laid out.
struct GyroCsvFormat {
    // The columns of the time and of the x, y and z rates: a header name each, or a column number counted from 1.
    // Names need a header line; other columns are ignored.
    std::string columns[4] = {"1", "2", "3", "4"};
    // Nanoseconds per unit of the time column: 1 (ns), 1000 (us), 1000000 (ms) or 1000000000 (s).
    int64_t timeUnitNs = 1;

    // "--gyro-columns=t,x,y,z": four names or numbers.
    bool ParseColumns(const std::string& text, std::string* error);
    // "--gyro-time-unit=ns|us|ms|s".
    bool ParseTimeUnit(const std::string& text, std::string* error);
    std::string TimeUnitName() const;
};

class GyroLog {
public:
    // Reads the whole log (logs are small: 412 Hz for a minute is 25,000 rows). A first line whose time field is not
    // numeric is taken as a header. Every refused row is named with its file, line and reason.
    bool Load(const std::string& path, std::string* error) { return Load(path, GyroCsvFormat(), error); }
    bool Load(const std::string& path, const GyroCsvFormat& format, std::string* error);
    void Set(std::vector<GyroSample> samples)
    {
        samples_ = std::move(samples);
        cursor_ = 0;
    }

    // Samples with from < t <= to, in log order, converted for the library and moved `shiftNs` along the clock.
    // Calls must use non-decreasing `to`; each sample is handed out once.
    void TakeUntil(int64_t to, const AxisMap& axes, std::vector<MdGyroInfo>* out, int64_t shiftNs = 0);

    const std::vector<GyroSample>& Samples() const { return samples_; }
    bool Empty() const { return samples_.empty(); }

private:
    std::vector<GyroSample> samples_;
    size_t cursor_ = 0;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_GYRO_LOG_H

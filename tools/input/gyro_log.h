// A gyroscope log: timestamp_ns,x,y,z rows in rad/s on the frames' clock, and the samples each frame brings.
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

// A signed permutation of the log's axes giving the camera's angular rate in the camera frame (x right, y down,
// z forward, right-handed), written like "-y,-x,-z".
class AxisMap {
public:
    AxisMap();  // the default, "-y,-x,-z"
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

class GyroLog {
public:
    // Reads the whole log (logs are small: 412 Hz for a minute is 25,000 rows). A first line that is not numeric is
    // taken as a header. Rows must have four numeric fields and non-decreasing times.
    bool Load(const std::string& path, std::string* error);
    void Set(std::vector<GyroSample> samples) { samples_ = std::move(samples); cursor_ = 0; }

    // Samples with from < t <= to, in log order, converted for the library. Calls must use non-decreasing `to`;
    // each sample is handed out once.
    void TakeUntil(int64_t to, const AxisMap& axes, std::vector<MdGyroInfo>* out);

    const std::vector<GyroSample>& Samples() const { return samples_; }
    bool Empty() const { return samples_.empty(); }

private:
    std::vector<GyroSample> samples_;
    size_t cursor_ = 0;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_GYRO_LOG_H

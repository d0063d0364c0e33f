// The most recent gyro samples in a ring, with their rates integrated into running angles.
#ifndef QUORVEL_CAMERA_MOTION_GYRO_WINDOW_H
#define QUORVEL_CAMERA_MOTION_GYRO_WINDOW_H

#include <cstdint>
#include <vector>

#include "camera_motion/euler.h"
#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

// One slot of the window. x and y are swapped against the sensor sample: the sensor's y rate turns the image
// about its x axis.
struct MdGyroInfoAcc {
    float x;            // rad/s about the image x axis (the sample's y)
    float y;            // rad/s about the image y axis (the sample's x)
    float z;            // rad/s about the optical axis
    int64_t timestamp;  // ms
    int32_t dt;         // ms since the previous slot; 0 when rejected
    float accX;         // integrated angles, rad, since the window started
    float accY;
    float accZ;
};

class GyroWind {
public:
    static constexpr int kSlots = 100;

    // The slots are allocated here, once; Valid() tells whether that worked.
    GyroWind();
    ~GyroWind();
    GyroWind(const GyroWind&) = delete;
    GyroWind& operator=(const GyroWind&) = delete;

    bool Valid() const { return samples != nullptr; }

    // Appends the samples in order, dropping any not strictly later (in whole ms) than the newest stored one.
    void Update(const std::vector<MdGyroInfo>& gyro);
    // Repairs the slot being filled: zeroes a bad dt, and zeroes the rates of an out-of-range, non-finite or
    // (once the window is full) frozen sample.
    void CheckGyroException(MdGyroInfoAcc* cur);
    // Integrated angles at `t` (ms), linear between the two slots around it. After the newest sample, or when no
    // stored sample precedes t, the newest angles are returned; nothing is extrapolated.
    Euler InterpTheta(long t) const;

private:
    friend class GyroWindTestPeer;

    int32_t headPos = 0;
    int32_t validCount = 0;
    MdGyroInfoAcc* samples = nullptr;  // kSlots entries, zeroed at construction

    static int32_t Older(int32_t pos, int32_t steps) { return (pos + kSlots - steps) % kSlots; }
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_GYRO_WINDOW_H

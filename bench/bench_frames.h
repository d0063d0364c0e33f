// Inputs shared by our benchmarks and the peers', so both measure the same bytes.
#ifndef QUORVEL_BENCH_FRAMES_H
#define QUORVEL_BENCH_FRAMES_H

#include <cstdint>
#include <vector>

#include "motion_detect_api.h"

namespace quorvel_bench {

// A smooth random texture (values 0..255) of the given size; `seed` varies the content, `dx`/`dy` shift it.
std::vector<uint8_t> Texture(int width, int height, uint32_t seed, double dx = 0.0, double dy = 0.0);

// f·K·R·K^-1 for a small rotation (radians about x, y, z), K with focal f and the principal point at the centre.
CameraMotionResult SmallRotation(int width, int height, float f, double rx, double ry, double rz);

// A gyro stream at 400 Hz, one frame (14 samples, 35 ms) per call, with every axis changing from sample to sample
// (the library refuses samples that repeat the ones before them as frozen). The clock only moves forward, so one
// stream must serve every run of a benchmark that keeps its environment.
class GyroStream {
public:
    // Fills `samples` with the next samples and returns the time of the frame they end at, in nanoseconds.
    int64_t NextFrame(std::vector<MdGyroInfo>& samples);

private:
    int64_t time_ = 1000000000LL;
    int64_t count_ = 0;
};

// A configuration that every kind accepts.
MDXmlParam Config();

// The motion parameters the host runner uses by default: 32 x 24 blocks on a 192 x 144 flow.
MotionCalculatorParamIn MotionParams();

}  // namespace quorvel_bench

#endif  // QUORVEL_BENCH_FRAMES_H

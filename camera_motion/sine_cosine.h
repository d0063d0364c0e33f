// Sine and cosine of the library's own, so that a rotation, and every homography made from it, has the same bytes
// on every platform: C libraries round sin and cos differently (one result in a few hundred differs by an ulp
// between glibc and musl even for the small angles of one frame), and a compiler may fuse their operations.
#ifndef QUORVEL_CAMERA_MOTION_SINE_COSINE_H
#define QUORVEL_CAMERA_MOTION_SINE_COSINE_H

namespace ZQ_ALGO {

// |x| up to this (2^20 * pi/2, about 1.6e6 rad) is reduced exactly. The rotation angles of the gyro window stay far
// below it: at most 20 rad/s per axis over the 100 samples of at most 299 ms each, about 1036 rad in all.
constexpr double kSinCosMaxArgument = 0x1.921fb54442d18p+20;

// sin(x) and cos(x) within one ulp for |x| <= kSinCosMaxArgument, in double arithmetic only (IEEE operations in a
// fixed order, no fused multiply-add, no table): the same results on every target. NaN, infinity and larger
// magnitudes give NaN for both.
void SinCos(double x, double& sine, double& cosine);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_SINE_COSINE_H

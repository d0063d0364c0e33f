/*
 * Builds the synthetic images, homographies, gyro samples and settings that the benchmarks feed to
 * the code they time. Images and homographies depend only on their arguments, so two benchmarks
 * that pass the same seed, size and angles work on equal data. The gyro stream is the exception:
 * it carries its clock and sample counter from call to call. The settings records are zeroed
 * first, then given their few non-zero values.
 */
#include "bench_frames.h"

#include <cmath>
#include <cstring>
#include <random>

namespace quorvel_bench {

std::vector<uint8_t> Texture(int width, int height, uint32_t seed, double dx, double dy)
{
    // Sum of a few random sinusoids: smooth, textured everywhere, and exactly shiftable.
    std::mt19937 rng(seed);
    // Radians per pixel: along one axis the periods run from about 25 pixels (0.25) to 314 (0.02).
    std::uniform_real_distribution<double> freq(0.02, 0.25);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    struct Wave {
        double fx, fy, ph;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 8; ++i) {
        // Braced initialisers evaluate left to right, so the draws stay in the order fx, fy,
        // phase. The alternating sign of fx makes the waves slope both ways.
        waves.push_back({freq(rng) * (i % 2 ? 1 : -1), freq(rng), phase(rng)});
    }
    std::vector<uint8_t> img(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 0.0;
            for (const Wave& w : waves) {
                // The shift enters only here, after the random draws, so fractional shifts such as
                // 0.7 need no interpolation.
                v += std::sin(w.fx * (x - dx) + w.fy * (y - dy) + w.ph);
            }
            // Eight sines put v within -8..8 and p within -92..348, so the clamp is needed:
            // converting an out-of-range double to uint8_t is undefined.
            const double p = 128.0 + v * 110.0 / 8.0 * 2.0;
            img[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(p < 0.0 ? 0.0 : (p > 255.0 ? 255.0 : p));
        }
    }
    return img;
}

CameraMotionResult SmallRotation(int width, int height, float f, double rx, double ry, double rz)
{
    // Rodrigues in double; the library uses the matrix projectively, so its scale does not matter.
    const double th = std::sqrt(rx * rx + ry * ry + rz * rz);
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A zero rotation has no axis to divide by and keeps the identity.
    if (th > 0) {
        const double kx = rx / th, ky = ry / th, kz = rz / th, c = std::cos(th), s = std::sin(th), t = 1 - c;
        const double m[9] = {c + kx * kx * t,      kx * ky * t - kz * s, kx * kz * t + ky * s,
                             ky * kx * t + kz * s, c + ky * ky * t,      ky * kz * t - kx * s,
                             kz * kx * t - ky * s, kz * ky * t + kx * s, c + kz * kz * t};
        std::memcpy(r, m, sizeof(r));
    }
    const double cx = 0.5 * width, cy = 0.5 * height;
    const double k[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
    const double ki[9] = {1, 0, -cx, 0, 1, -cy, 0, 0, f};  // f * K^-1
    double kr[9], h[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            kr[i * 3 + j] = 0;
            for (int l = 0; l < 3; ++l)
                kr[i * 3 + j] += k[i * 3 + l] * r[l * 3 + j];
        }
    // With no rotation the product is f times the identity, so element 8 is f rather than 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            h[i * 3 + j] = 0;
            for (int l = 0; l < 3; ++l)
                h[i * 3 + j] += kr[i * 3 + l] * ki[l * 3 + j];
        }
    CameraMotionResult res;
    std::memset(&res, 0, sizeof(res));
    res.gyroInTime = true;
    res.homoValid = true;
    for (int i = 0; i < 9; ++i) {
        res.homoMat[i] = static_cast<float>(h[i]);
    }
    return res;
}

int64_t GyroStream::NextFrame(std::vector<MdGyroInfo>& samples)
{
    samples.resize(14);
    for (MdGyroInfo& g : samples) {
        time_ += 2500000;
        // Counted before use, so the first sample has k = 1 and a time of 1.0025 s.
        ++count_;
        // A slow hand shake: incommensurate frequencies, so no axis repeats its value.
        const double k = static_cast<double>(count_);
        g.x = static_cast<float>(0.02 * std::sin(0.37 * k) + 0.003);
        g.y = static_cast<float>(-0.015 * std::cos(0.23 * k));
        g.z = static_cast<float>(0.01 * std::sin(0.11 * k + 1.0) + 0.002);
        g.timestamp = time_;
    }
    return time_;
}

MDXmlParam Config()
{
    MDXmlParam c;
    std::memset(&c, 0, sizeof(c));
    c.fs = 555.5f;
    c.teleZoomRatio = 4.63f;
    c.uiRoiConfirmFrames = 3;
    return c;
}

MotionCalculatorParamIn MotionParams()
{
    MotionCalculatorParamIn p;
    std::memset(&p, 0, sizeof(p));
    p.cameraState = 1;
    p.motionOnFrames = 2;
    p.motionOffFrames = 3;
    p.ofThred = 0.3f;
    // On a 192 x 144 flow each block covers 6 x 6 vectors.
    p.blockCols = 32;
    p.blockRows = 24;
    p.h2mThTinyds = 4.0f;
    p.m2lThTinyds = 2.0f;
    p.l2uThTinyds = 0.5f;
    p.minRegionBlocks = 3;
    p.blurRatioScale = 1.0f;
    p.enableModel = false;
    p.blurMode = false;
    const float table[6] = {1, 2, 4, 8, 16, 32};
    std::memcpy(p.blurTable, table, sizeof(table));
    return p;
}

}  // namespace quorvel_bench

/*
 * Implements the 3x3 arithmetic that builds intrinsics, rotations and homographies, and measures
 * how far a homography moves four symmetric points. The operators return new matrices and leave
 * their operands alone, and CalcCornerShift relies on Sqrtd for its distances.
 */
#include "camera_motion/homo_matrix.h"

#include <cmath>

#include "platform/md_log.h"

namespace ZQ_ALGO {

HomoMatrix::HomoMatrix() : data{0, 0, 0, 0, 0, 0, 0, 0, 0} {}

HomoMatrix::HomoMatrix(bool identity) : HomoMatrix()
{
    if (identity) {
        data[0] = 1.0f;
        data[4] = 1.0f;
        data[8] = 1.0f;
    }
}

// Multiplying K by the inverse form gives f times the identity, not the identity. The extra factor
// cancels in the perspective division: with f = 555.5, both the numerators and d in
// CalcCornerShift are scaled by 555.5.
HomoMatrix::HomoMatrix(float f, float width, float height, bool inverse) : HomoMatrix()
{
    if (!inverse) {
        data[0] = f;
        data[2] = 0.5f * width;
        data[4] = f;
        data[5] = 0.5f * height;
        data[8] = 1.0f;
    } else {
        // f * K^-1: keeps the inverse free of a division by f.
        data[0] = 1.0f;
        data[2] = -0.5f * width;
        data[4] = 1.0f;
        data[5] = -0.5f * height;
        data[8] = f;
    }
}

HomoMatrix& HomoMatrix::operator=(HomoMatrix&& other)
{
    if (this != &other) {
        for (int i = 0; i < 9; ++i) {
            data[i] = other.data[i];
        }
    }
    return *this;
}

HomoMatrix HomoMatrix::operator+(const HomoMatrix& b) const
{
    HomoMatrix r;
    for (int i = 0; i < 9; ++i) {
        r.data[i] = data[i] + b.data[i];
    }
    return r;
}

// The product goes into a separate matrix, so an operand may be multiplied by itself. Float
// addition is not associative, so reordering the three terms could change the result's last bits.
HomoMatrix HomoMatrix::operator*(const HomoMatrix& b) const
{
    HomoMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float acc = 0.0f;
            acc = acc + data[i * 3 + 0] * b.data[0 * 3 + j];
            acc = acc + data[i * 3 + 1] * b.data[1 * 3 + j];
            acc = acc + data[i * 3 + 2] * b.data[2 * 3 + j];
            r.data[i * 3 + j] = acc;
        }
    }
    return r;
}

HomoMatrix HomoMatrix::operator*(float s) const
{
    HomoMatrix r;
    for (int i = 0; i < 9; ++i) {
        r.data[i] = data[i] * s;
    }
    return r;
}

// A matrix that only translates by (3, 4) moves each point by 5, so the mean is about 5.
float HomoMatrix::CalcCornerShift(int x, int y) const
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float points[4][2] = {{fx, fy}, {fx, -fy}, {-fx, fy}, {-fx, -fy}};
    float sum = 0.0f;
    for (const auto& p : points) {
        const float px = p[0];
        const float py = p[1];
        float d = data[8] + (data[6] * px + data[7] * py);
        // A point mapped to infinity would divide by zero; its numerators are used undivided
        // instead.
        if (std::fabs(d) < kTinyF) {
            d = 1.0f;
        }
        const float u = (data[2] + (data[0] * px + data[1] * py)) / d;
        const float v = (data[5] + (data[3] * px + data[4] * py)) / d;
        const float du = u - px;
        const float dv = v - py;
        const float squared = du * du + dv * dv;
        sum = static_cast<float>(static_cast<double>(sum) + Sqrtd(static_cast<double>(squared)));
    }
    return sum * 0.25f;
}

double Sqrtd(double v)
{
    if (v < 0.0) {
        MD_LOGE("Number of square can not be negative");
        return v;
    }
    if (std::isnan(v)) {
        return v;  // a bracket around NaN would converge to 1 and hide it
    }
    // Terminates for every input: the bracket halves until next equals mid or moves by no more than 2^-23; for
    // infinity the first comparison already fails.
    double hi = v > 1.0 ? v : 1.0;
    double lo = 0.0;
    double mid = (hi + lo) * 0.5;
    for (;;) {
        // Each pass keeps the root between lo and hi while halving the distance.
        if (mid * mid > v) {
            hi = mid;
        } else {
            lo = mid;
        }
        const double next = (hi + lo) * 0.5;
        if (std::fabs(next - mid) > kTinyD) {
            mid = next;
        } else {
            return next;
        }
    }
}

}  // namespace ZQ_ALGO

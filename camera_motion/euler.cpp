#include "camera_motion/euler.h"

#include <cmath>

#include "camera_motion/sine_cosine.h"

namespace ZQ_ALGO {

HomoMatrix Euler::GetRotationMat() const
{
    const double theta = Sqrtd(static_cast<double>((x * x + y * y) + z * z));
    // Our own sine and cosine, not the C library's: the homography's bytes must not depend on the platform's libm.
    double s;
    double c;
    SinCos(theta, s, c);
    // The 2^-23 in the divisor keeps the zero vector finite; the axis is then zero and R the identity.
    const double divisor = theta + kTinyD;
    const float kx = static_cast<float>(static_cast<double>(x) / divisor);
    const float ky = static_cast<float>(static_cast<double>(y) / divisor);
    const float kz = static_cast<float>(static_cast<double>(z) / divisor);

    HomoMatrix k;
    k.data[1] = -kz;
    k.data[2] = ky;
    k.data[3] = kz;
    k.data[5] = -kx;
    k.data[6] = -ky;
    k.data[7] = kx;
    return (HomoMatrix(true) + k * static_cast<float>(s)) + (k * k) * static_cast<float>(1.0 - c);
}

bool Euler::IsZero() const { return std::fabs(x) <= kTinyF && std::fabs(y) <= kTinyF && std::fabs(z) <= kTinyF; }

}  // namespace ZQ_ALGO

#include "camera_motion/sine_cosine.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace ZQ_ALGO {
namespace {

// Polynomials in z = x^2 on |x| <= pi/4, Chebyshev fits (degree 6) of (sin x - x) / x^3 and
// (cos x - 1 + x^2/2) / x^4 computed at 60 digits and rounded to double; the fits are good to 1.2e-20 and 6.5e-22,
// far below the rounding of the evaluation, so the error is that of the few roundings below.
constexpr double kS1 = -0x1.5555555555555p-3;
constexpr double kS2 = 0x1.1111111111110p-7;
constexpr double kS3 = -0x1.a01a01a019938p-13;
constexpr double kS4 = 0x1.71de3a546095bp-19;
constexpr double kS5 = -0x1.ae645412c560cp-26;
constexpr double kS6 = 0x1.61217f0b800d5p-33;
constexpr double kS7 = -0x1.ab17d404de5b3p-41;
constexpr double kC1 = 0x1.5555555555555p-5;
constexpr double kC2 = -0x1.6c16c16c16c16p-10;
constexpr double kC3 = 0x1.a01a01a019d0ap-16;
constexpr double kC4 = -0x1.27e4fb7712d65p-22;
constexpr double kC5 = 0x1.1eed8deb97a97p-29;
constexpr double kC6 = -0x1.9394ba0cd6ed5p-37;
constexpr double kC7 = 0x1.ab785b00b4646p-45;

// pi/2 as three 33-bit pieces and their tails (each tail = pi/2 minus the pieces so far, rounded to double): n times
// a piece is exact for n <= 2^20, so the reduction loses nothing but the last tail's rounding.
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPio2Piece1 = 0x1.921fb54400000p+0;
constexpr double kPio2Tail1 = 0x1.0b4611a626331p-34;
constexpr double kPio2Piece2 = 0x1.0b4611a600000p-34;
constexpr double kPio2Tail2 = 0x1.3198a2e037073p-69;
constexpr double kPio2Piece3 = 0x1.3198a2e000000p-69;
constexpr double kPio2Tail3 = 0x1.b839a252049c1p-104;
constexpr double kPiOver4 = 0x1.921fb54442d18p-1;

int BiasedExponent(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return static_cast<int>((bits >> 52) & 0x7ff);
}

// sin(x + y) for |x + y| <= pi/4, y a tail far below x's ulp.
double KernelSin(double x, double y)
{
    const double z = x * x;
    const double v = z * x;
    const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * (kS6 + z * kS7))));
    // x + x^3 (S1 + z r), with the tail's first-order term y (1 - x^2/2) folded in before x is added.
    return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

// cos(x + y) for |x + y| <= pi/4.
double KernelCos(double x, double y)
{
    const double z = x * x;
    const double r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * (kC6 + z * kC7))))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    // 1 - z/2 rounded is w; what that rounding lost, ((1 - w) - hz), is added back with the small terms.
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

}  // namespace

void SinCos(double x, double& sine, double& cosine)
{
    const double ax = x < 0.0 ? -x : x;
    if (!(ax <= kSinCosMaxArgument)) {  // also NaN
        sine = std::numeric_limits<double>::quiet_NaN();
        cosine = sine;
        return;
    }
    double hi = x;
    double lo = 0.0;
    int quadrant = 0;
    if (ax > kPiOver4) {
        // n = nearest integer of |x| 2/pi; |x| - n pi/2 in up to three steps, each taken only when the previous
        // one cancelled so many leading bits that its rounding would show (the steps of the classic Cody-Waite
        // reduction).
        const int32_t n = static_cast<int32_t>(ax * kTwoOverPi + 0.5);
        const double fn = static_cast<double>(n);
        double r = ax - fn * kPio2Piece1;  // exact
        double w = fn * kPio2Tail1;
        double y0 = r - w;
        const int e = BiasedExponent(ax);
        if (e - BiasedExponent(y0) > 16) {
            double t = r;
            w = fn * kPio2Piece2;
            r = t - w;
            w = fn * kPio2Tail2 - ((t - r) - w);
            y0 = r - w;
            if (e - BiasedExponent(y0) > 49) {
                t = r;
                w = fn * kPio2Piece3;
                r = t - w;
                w = fn * kPio2Tail3 - ((t - r) - w);
                y0 = r - w;
            }
        }
        const double y1 = (r - y0) - w;
        hi = x < 0.0 ? -y0 : y0;
        lo = x < 0.0 ? -y1 : y1;
        quadrant = (x < 0.0 ? -n : n) & 3;
    }
    const double s = KernelSin(hi, lo);
    const double c = KernelCos(hi, lo);
    switch (quadrant) {
        case 0:
            sine = s;
            cosine = c;
            break;
        case 1:
            sine = c;
            cosine = -s;
            break;
        case 2:
            sine = -s;
            cosine = -c;
            break;
        default:
            sine = -c;
            cosine = s;
            break;
    }
}

}  // namespace ZQ_ALGO

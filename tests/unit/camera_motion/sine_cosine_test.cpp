// The library's own sine and cosine: within one ulp of the C library over the angles a rotation can have, the same
// bits on every target, and the C library no longer reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "camera_motion/sine_cosine.h"

namespace {

using ZQ_ALGO::SinCos;

// Distance in ulps between two doubles of the same sign region, through their ordered bit patterns.
int64_t UlpDistance(double a, double b)
{
    int64_t ia;
    int64_t ib;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    if (ia < 0) {
        ia = std::numeric_limits<int64_t>::min() - ia;
    }
    if (ib < 0) {
        ib = std::numeric_limits<int64_t>::min() - ib;
    }
    return ia > ib ? ia - ib : ib - ia;
}

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

struct Spread {
    int64_t maxSin = 0;
    int64_t maxCos = 0;
    long differ = 0;
    long count = 0;
    double worst = 0.0;
};

void Compare(double x, Spread& s)
{
    double sine;
    double cosine;
    SinCos(x, sine, cosine);
    const int64_t ds = UlpDistance(sine, std::sin(x));
    const int64_t dc = UlpDistance(cosine, std::cos(x));
    if (ds > s.maxSin || dc > s.maxCos) {
        s.worst = x;
    }
    s.maxSin = ds > s.maxSin ? ds : s.maxSin;
    s.maxCos = dc > s.maxCos ? dc : s.maxCos;
    s.differ += (ds != 0) + (dc != 0);
    ++s.count;
    // Odd and even, bit for bit: the reverse rotation is exactly the transposed one.
    double ns;
    double nc;
    SinCos(-x, ns, nc);
    ASSERT_EQ(Bits(ns), Bits(-sine)) << x;
    ASSERT_EQ(Bits(nc), Bits(cosine)) << x;
}

// The rotation angle is the length of a difference of integrated gyro angles: rates of at most 20 rad/s per axis
// over a window of 100 samples at most 299 ms apart, so below 20 * 29.9 * sqrt(3), about 1036 rad; a frame's
// rotation is typically below 0.05 rad. Each range is sampled at random, with the C library as the oracle.
TEST(SinCos, WithinOneUlpOfTheCLibraryOverTheRotationAngles)
{
    struct Range {
        const char* name;
        double lo;
        double hi;
        bool logarithmic;  // lo and hi are powers of ten of the magnitude
    };
    const Range ranges[] = {
        {"a frame's rotation", 0.0, 0.05, false},
        {"up to 3.2 rad", 0.0, 3.2, false},
        {"the whole window", 0.0, 1040.0, false},
        {"magnitudes 1e-7 to 1e3", -7.0, 3.0, true},
    };
    std::mt19937_64 gen(20261225);
    for (const Range& r : ranges) {
        std::uniform_real_distribution<double> u(r.lo, r.hi);
        Spread s;
        for (int i = 0; i < 250000; ++i) {
            const double v = u(gen);
            Compare(r.logarithmic ? std::pow(10.0, v) : v, s);
        }
        EXPECT_LE(s.maxSin, 1) << r.name << ", at " << s.worst;
        EXPECT_LE(s.maxCos, 1) << r.name << ", at " << s.worst;
        std::printf("%-24s %ld arguments, %ld of the %ld results differ from the C library's, by at most %lld ulp\n",
                    r.name, s.count, s.differ, 2 * s.count, static_cast<long long>(std::max(s.maxSin, s.maxCos)));
    }
}

// Next to every multiple of pi/2 in the window's range the reduction cancels most leading bits: the worst place
// for a reduction that keeps too few bits of pi/2.
TEST(SinCos, WithinOneUlpNextToMultiplesOfHalfPi)
{
    Spread s;
    for (int k = 1; k <= 700; ++k) {
        const double m = static_cast<double>(k) * 1.5707963267948966;
        double x = m;
        for (int j = 0; j < 64; ++j) {
            Compare(x, s);
            x = std::nextafter(x, 0.0);
        }
        x = m;
        for (int j = 0; j < 64; ++j) {
            x = std::nextafter(x, 2000.0);
            Compare(x, s);
        }
    }
    EXPECT_LE(s.maxSin, 1) << "at " << s.worst;
    EXPECT_LE(s.maxCos, 1) << "at " << s.worst;
}

// Recorded on x86-64; every target must give these bits (a fused multiply-add or another reduction would not).
// At -2.5 the sine is one ulp from glibc's.
TEST(SinCos, SameBitsOnEveryTarget)
{
    const struct {
        double x;
        double sine;
        double cosine;
    } cases[] = {
        {0x1p-20, 0x1.ffffffffffaabp-21, 0x1.ffffffffffp-1},
        {0x1.930be0ded288dp-7, 0x1.930946d85ec23p-7, 0x1.fff615ce9704fp-1},
        {0x1.999999999999ap-5, 0x1.996dea2ff643cp-5, 0x1.ff5c31b289258p-1},
        {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
        {0x1p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
        {0x1.999999999999ap+1, -0x1.de33739e82d32p-5, -0x1.ff207e2b9cbb6p-1},
        {-0x1.4p+1, -0x1.326af0dcfcabp-1, -0x1.9a2f7ef858b7dp-1},
        {0x1.9p+6, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
        {0x1.02f999999999ap+10, -0x1.7849d50dfa10dp-1, 0x1.5b3460b2a71ep-1},
    };
    for (const auto& c : cases) {
        double s;
        double co;
        SinCos(c.x, s, co);
        EXPECT_EQ(Bits(s), Bits(c.sine)) << std::hexfloat << c.x << ": " << s;
        EXPECT_EQ(Bits(co), Bits(c.cosine)) << std::hexfloat << c.x << ": " << co;
    }
}

TEST(SinCos, ZeroSignsAndArgumentsOutsideTheReducedRange)
{
    double s;
    double c;
    SinCos(0.0, s, c);
    EXPECT_EQ(Bits(s), Bits(0.0));
    EXPECT_EQ(c, 1.0);
    SinCos(-0.0, s, c);
    EXPECT_EQ(Bits(s), Bits(-0.0));
    EXPECT_EQ(c, 1.0);
    SinCos(ZQ_ALGO::kSinCosMaxArgument, s, c);
    EXPECT_TRUE(std::isfinite(s) && std::isfinite(c));
    EXPECT_LE(UlpDistance(s, std::sin(ZQ_ALGO::kSinCosMaxArgument)), 1);
    const double outside[] = {std::nextafter(ZQ_ALGO::kSinCosMaxArgument, 1e300), 1e300,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double x : outside) {
        SinCos(x, s, c);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
    }
}

}  // namespace

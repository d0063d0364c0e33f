// Results are bit-exact on every architecture only if no target lets the compiler fuse a*b+c into one rounding
// (GCC does by default on aarch64) or apply value-changing float shortcuts. These cases are built from the same
// flags as the library, and fail as soon as someone drops -ffp-contract=off or adds -ffast-math.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __FAST_MATH__
#error "this project must never be built with -ffast-math or -Ofast"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "this project must never be built with -ffinite-math-only"
#endif

namespace {

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

// Volatile so the compiler cannot fold the expression at build time, where it would round the way it likes.
volatile float g_fa = 1.0f + 0x1p-12f;
volatile float g_fb = 1.0f + 0x1p-12f;
volatile float g_fc = -(1.0f + 0x1p-11f);
volatile double g_da = 1.0 + 0x1p-27;
volatile double g_db = 1.0 + 0x1p-27;
volatile double g_dc = -(1.0 + 0x1p-26);

// a*b = 1 + 2^-11 + 2^-24 exactly; rounded to float that is a tie that goes to 1 + 2^-11, so two roundings give
// exactly 0 while a fused multiply-add keeps the 2^-24.
TEST(FpContract, FloatMultiplyAddRoundsTwice)
{
    const float a = g_fa;
    const float b = g_fb;
    const float c = g_fc;
    const float r = a * b + c;
    EXPECT_EQ(Bits(r), Bits(0.0f)) << "a*b+c was fused (got " << r << "): build with -ffp-contract=off";
    // The fused value is distinct, so the case above really tells the two apart.
    EXPECT_EQ(std::fma(a, b, c), 0x1p-24f);
}

TEST(FpContract, DoubleMultiplyAddRoundsTwice)
{
    const double a = g_da;
    const double b = g_db;
    const double c = g_dc;
    const double r = a * b + c;
    EXPECT_EQ(Bits(r), Bits(0.0)) << "a*b+c was fused (got " << r << "): build with -ffp-contract=off";
    EXPECT_EQ(std::fma(a, b, c), 0x1p-54);
}

// The same with the product in its own statement and in the c - a*b form (fmsub on aarch64).
TEST(FpContract, SplitStatementsAndSubtractionStayUnfused)
{
    const float a = g_fa;
    const float b = g_fb;
    const float p = a * b;
    const float r = p + g_fc;
    EXPECT_EQ(Bits(r), Bits(0.0f));
    const float negC = -g_fc;
    const float s = negC - a * b;
    EXPECT_EQ(Bits(s), Bits(0.0f));
}

// -ffast-math would let the compiler assume there are no NaNs and drop this test; the library's checks rely on it.
TEST(FpContract, NanStaysNan)
{
    volatile float zero = 0.0f;
    const float nan = zero / zero;
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_FALSE(nan == nan);
}

}  // namespace

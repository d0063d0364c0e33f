// Matrix constructors and products, the corner-shift measure and the bisection square root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "camera_motion/homo_matrix.h"
#include "support/log_capture.h"

namespace {

using ZQ_ALGO::HomoMatrix;
using ZQ_ALGO::Sqrtd;

// Checks matrix construction and arithmetic, the square root and the corner shift built on it,
// mostly by exact comparison, so that a change in rounding or in the order of operations shows up.
// Make and ExpectBits treat a matrix as nine floats, row after row. The corner-shift expectations
// depend on the square root's: Sqrtd stops within a tolerance, and its small error reappears in
// the distances. Random inputs come from fixed seeds and are compared with references written out
// in the tests.
HomoMatrix Make(std::initializer_list<float> v)
{
    // Starts as the zero matrix, so a list shorter than nine leaves the rest at 0. The length is
    // not checked, and a longer list would write past the array.
    HomoMatrix m;
    int i = 0;
    for (float x : v) {
        m.data[i++] = x;
    }
    return m;
}

// Compares with ==, so 0 and -0 count as equal and a NaN would never match. Only as many elements
// are checked as the list holds.
void ExpectBits(const HomoMatrix& m, std::initializer_list<float> expected)
{
    int i = 0;
    for (float e : expected) {
        EXPECT_EQ(m.data[i], e) << "element " << i;
        ++i;
    }
}

// The arguments are focal length, width, height and whether to build the inverse. The centre is
// half the size, 768 / 2 = 384. The inverse is multiplied through by the focal length, so it needs
// no division and has 555.5 in its last element.
TEST(HomoMatrixTest, ConstructorsBuildZeroIdentityIntrinsicAndScaledInverse)
{
    ExpectBits(HomoMatrix(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
    ExpectBits(HomoMatrix(false), {0, 0, 0, 0, 0, 0, 0, 0, 0});
    ExpectBits(HomoMatrix(true), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    ExpectBits(HomoMatrix(555.5f, 768, 576, false), {555.5f, 0, 384, 0, 555.5f, 288, 0, 0, 1});
    ExpectBits(HomoMatrix(555.5f, 768, 576, true), {1, 0, -384, 0, 1, -288, 0, 0, 555.5f});
    // Odd sizes keep their half pixel.
    ExpectBits(HomoMatrix(2.0f, 7, 5, false), {2, 0, 3.5f, 0, 2, 2.5f, 0, 0, 1});
}

TEST(HomoMatrixTest, IntrinsicTimesItsInverseIsFocalTimesIdentity)
{
    // The last column cancels exactly: 555.5 * -384 + 384 * 555.5 = 0. The scale left over is
    // harmless for a homography, where a common factor divides out.
    HomoMatrix k(555.5f, 768, 576, false);
    HomoMatrix inv(555.5f, 768, 576, true);
    ExpectBits(k * inv, {555.5f, 0, 0, 0, 555.5f, 0, 0, 0, 555.5f});
}

TEST(HomoMatrixTest, OperatorsMatchAPlainReferenceToTheBit)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (int round = 0; round < 200; ++round) {
        HomoMatrix a;
        HomoMatrix b;
        for (int i = 0; i < 9; ++i) {
            a.data[i] = dist(rng);
            b.data[i] = dist(rng);
        }
        const float s = dist(rng);
        HomoMatrix prod = a * b;
        HomoMatrix sum = a + b;
        HomoMatrix scaled = a * s;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Sums from 0, left to right, each step rounded to float.
                volatile float acc = 0.0f;
                // Row i of a times column j of b. Storing to the volatile after each term forces
                // the rounding to float, without which extra precision could change the last bit.
                acc = acc + a.data[i * 3] * b.data[j];
                acc = acc + a.data[i * 3 + 1] * b.data[3 + j];
                acc = acc + a.data[i * 3 + 2] * b.data[6 + j];
                EXPECT_EQ(prod.data[i * 3 + j], acc);
            }
        }
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(sum.data[i], a.data[i] + b.data[i]);
            EXPECT_EQ(scaled.data[i], a.data[i] * s);
        }
    }
}

TEST(HomoMatrixTest, MoveAssignmentCopiesAndSelfAssignmentKeepsTheValues)
{
    HomoMatrix m(3.0f, 10, 20, false);
    m = HomoMatrix(true);
    ExpectBits(m, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    HomoMatrix k(3.0f, 10, 20, false);
    HomoMatrix& self = k;  // through a reference, as a self-assignment happens in real code
    // std::move is only a cast, so source and target are the same object here; an assignment that
    // cleared its source would wipe the values.
    k = std::move(self);
    ExpectBits(k, {3, 0, 5, 0, 3, 10, 0, 0, 1});
}

// The expected values are what the bisection ends on, not the nearest doubles to the roots: 1
// comes out 2^-23 too low and 4 gives 2 plus 2^-23. Changing the starting interval, the stopping
// rule or the returned end would alter them.
TEST(SqrtdTest, BisectionResultsAreExact)
{
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {0.0, 1.1920928955078125e-7},  // never below the tolerance
        {1.0, 0.9999998807907104},
        {4.0, 2.0000001192092896},
        {100.0, 10.000000055879354},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sqrtd(c.in), c.out) << c.in;
    }
}

TEST(SqrtdTest, StaysWithinItsToleranceOverAWideRange)
{
    std::mt19937 rng(11);
    // Drawing the exponent and not the value spreads the samples evenly over magnitudes, with
    // roots from 1e-5 to 1e6.
    std::uniform_real_distribution<double> expo(-10.0, 12.0);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::pow(10.0, expo(rng));
        EXPECT_NEAR(Sqrtd(v), std::sqrt(v), 2.5e-7) << v;
    }
}

TEST(SqrtdTest, NegativeIsLoggedAndReturnedAndNonFiniteComesBack)
{
    quorvel_test::LogCapture log;
    // A negative input comes back unchanged together with an error line, so a caller can tell it
    // from a root by its sign.
    EXPECT_EQ(Sqrtd(-1.0), -1.0);
    EXPECT_THAT(log.Strings(), testing::ElementsAre("E:Number of square can not be negative"));
    EXPECT_TRUE(std::isinf(Sqrtd(INFINITY)));
    EXPECT_TRUE(std::isnan(Sqrtd(NAN)));
    // Doubles near 1e150 lie more than 1e133 apart, so an absolute tolerance around 1e-7 can never
    // be met by narrowing; the search has to end all the same. The allowed error is about 1e-14 of
    // the root.
    EXPECT_NEAR(Sqrtd(1e300), 1e150, 1e136);
}

TEST(CornerShiftTest, KnownMatrices)
{
    struct Case {
        const char* name;
        HomoMatrix m;
        double expected;
        // Zero asks for exact equality; any other value is the allowed difference.
        double tolerance;
    };
    const Case cases[] = {
        // Each of the four distances is Sqrtd(0) = 2^-23.
        {"identity", HomoMatrix(true), 1.1920928955078125e-7, 0.0},
        {"translation", Make({1, 0, 3, 0, 1, 4, 0, 0, 1}), 5.0, 1.3e-7},
        {"vertical shear", Make({1, 0, 0, 0.01f, 1, 0, 0, 0, 1}), 3.84, 1e-5},
        {"scaled identity", Make({2, 0, 0, 0, 2, 0, 0, 0, 2}), 1.1920928955078125e-7, 0.0},
    };
    for (const Case& c : cases) {
        // One corner stands for four, (±384, ±288), and the result is their mean displacement. The
        // shear moves each by 0.01 * 384 = 3.84 vertically, and in the scaled identity the factor
        // 2 cancels in the perspective division.
        const float got = c.m.CalcCornerShift(-384, -288);
        if (c.tolerance == 0.0) {
            EXPECT_EQ(got, static_cast<float>(c.expected)) << c.name;
        } else {
            EXPECT_NEAR(got, c.expected, c.tolerance) << c.name;
        }
    }
}

TEST(CornerShiftTest, VanishingDenominatorIsTakenAsOne)
{
    // Third row zero: every point keeps u = px + 1, v = py, so each distance is 1.
    HomoMatrix m = Make({1, 0, 1, 0, 1, 0, 0, 0, 0});
    // The tolerance is needed because Sqrtd(1) is 0.99999988 and not 1.
    EXPECT_NEAR(m.CalcCornerShift(10, 10), 1.0f, 2e-7);
}

TEST(CornerShiftTest, MatchesReferenceOrderOfOperations)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> small(-0.01f, 0.01f);
    for (int round = 0; round < 100; ++round) {
        HomoMatrix m(true);
        for (int i = 0; i < 9; ++i) {
            m.data[i] += small(rng);
        }
        // Adds a sideways shift of up to 3 pixels, since the noise above moves the translation by
        // 0.01 at most.
        m.data[2] += 3.0f * small(rng) * 100;
        // The order of the corners matters: the running sum is rounded to float after each one, so
        // another order could change the last bit.
        const float px[4] = {-384, -384, 384, 384};
        const float py[4] = {-288, 288, -288, 288};
        volatile float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            volatile float d = m.data[8] + (m.data[6] * px[k] + m.data[7] * py[k]);
            const float u = (m.data[2] + (m.data[0] * px[k] + m.data[1] * py[k])) / d;
            const float v = (m.data[5] + (m.data[3] * px[k] + m.data[4] * py[k])) / d;
            const float sq = (u - px[k]) * (u - px[k]) + (v - py[k]) * (v - py[k]);
            // Calls the library's own Sqrtd, so its bisection error is the same on both sides and
            // the exact comparison below tests only the arithmetic around it. The addition is done
            // in double, then rounded to float.
            sum = static_cast<float>(static_cast<double>(sum) + Sqrtd(static_cast<double>(sq)));
        }
        EXPECT_EQ(m.CalcCornerShift(-384, -288), sum * 0.25f);
    }
}

}  // namespace

// The shared numeric rules at their edges: where a divisor counts as vanished (and the log line it writes), and what
// each integer conversion gives for NaN, out-of-range and negative values.
#include "interface/md_numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/log_capture.h"

namespace {

using quorvel_test::LogCapture;

TEST(GuardedDivisionTest, FloatDivisorVanishesUpToOneMillionthInclusive)
{
    // NaN is kept out of the table because it never equals itself, so EXPECT_EQ could not compare
    // it; it gets its own check with isnan below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float d;
        bool vanished;
    };
    // The float 1e-6f is about 9.99999997e-7, just inside the limit, and the next float up is
    // about 1.00000011e-6, just outside. No float lies between them, so these rows pin the
    // inclusive edge on both signs.
    const Case cases[] = {
        {0.0f, true},
        {-0.0f, true},
        {1e-6f, true},
        {-1e-6f, true},
        {std::nextafter(1e-6f, 1.0f), false},
        {std::nextafter(-1e-6f, -1.0f), false},
        {0.5f, false},
        {std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        // A new capture for each row starts the count at zero, so an earlier row's error line
        // cannot hide a missing one.
        LogCapture log;
        const float got = ZQ_ALGO::FloatDivisorOrOne(c.d);
        EXPECT_EQ(got, c.vanished ? 1.0f : c.d) << c.d;
        EXPECT_EQ(log.Count('E', "dividsion error!"), c.vanished ? 1 : 0) << c.d;
        // The single-precision test is the double test |d| <= 1e-6 of the camera code.
        EXPECT_EQ(c.vanished, std::fabs(static_cast<double>(c.d)) <= 1e-6) << c.d;
    }
    LogCapture log;
    // The test |NaN| <= 1e-6 is false, so NaN passes through as a usable divisor and nothing is
    // logged.
    EXPECT_TRUE(std::isnan(ZQ_ALGO::FloatDivisorOrOne(nan)));
    EXPECT_EQ(log.Count('E', "dividsion error!"), 0);
}

TEST(GuardedDivisionTest, IntegerDivisorsAndQuotients)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    LogCapture log;
    // The multiply rows share the table because the signature is the same; for them den is the
    // second factor, not a divisor.
    const struct {
        const char* what;
        int32_t (*op)(int32_t, int32_t);
        int32_t num;
        int32_t den;
        int32_t expected;
        int errors;
    } cases[] = {
        {"divide 7 / 2", ZQ_ALGO::DivideOrOne, 7, 2, 3, 0},
        {"divide -7 / 2 truncates", ZQ_ALGO::DivideOrOne, -7, 2, -3, 0},
        {"divide by 0 uses 1", ZQ_ALGO::DivideOrOne, 7, 0, 7, 1},
        {"divide saturates", ZQ_ALGO::DivideOrOne, kMin, -1, kMax, 0},
        {"keep 7 / 2", ZQ_ALGO::DivideOrKeep, 7, 2, 3, 0},
        {"keep by 0 keeps", ZQ_ALGO::DivideOrKeep, 7, 0, 7, 1},
        {"keep saturates", ZQ_ALGO::DivideOrKeep, kMin, -1, kMax, 0},
        {"multiply saturates up", ZQ_ALGO::MultiplySat, kMax, 2, kMax, 0},
        {"multiply saturates down", ZQ_ALGO::MultiplySat, kMin, 2, kMin, 0},
    };
    for (const auto& c : cases) {
        // All rows share one capture, so it is emptied before each call to make the error count
        // belong to that row alone.
        log.Clear();
        EXPECT_EQ(c.op(c.num, c.den), c.expected) << c.what;
        EXPECT_EQ(log.Count('E', "dividsion error!"), c.errors) << c.what;
    }
    log.Clear();
    EXPECT_EQ(ZQ_ALGO::IntDivisorOrOne(0), 1);
    EXPECT_EQ(ZQ_ALGO::IntDivisorOrOne(-3), -3);
    EXPECT_EQ(log.Count('E', "dividsion error!"), 1);
}

TEST(ConversionTest, FloatToIntTruncatesAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int32_t toInt;
        uint32_t toUint;
    };
    // Each value goes through both conversions, since their limits differ: 3e9f is above the
    // int32_t range but fits uint32_t exactly, while 5e9f is above both. Negative values give 0 as
    // unsigned.
    const Case cases[] = {
        {1.9f, 1, 1u},
        {-1.9f, -1, 0u},
        {0.0f, 0, 0u},
        {nan, 0, 0u},
        {inf, 2147483647, 4294967295u},
        {-inf, -2147483647 - 1, 0u},
        {3e9f, 2147483647, 3000000000u},
        {5e9f, 2147483647, 4294967295u},
        {-3e9f, -2147483647 - 1, 0u},
        {2147483520.0f, 2147483520, 2147483520u},  // the largest float below 2^31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZQ_ALGO::TruncToInt(c.v), c.toInt) << c.v;
        EXPECT_EQ(ZQ_ALGO::TruncToUint(c.v), c.toUint) << c.v;
    }
    // The 1 is made 64 bits wide before the shift; shifting a plain int by 40 would be undefined.
    EXPECT_EQ(ZQ_ALGO::SaturateInt(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ZQ_ALGO::SaturateInt(-(int64_t{1} << 40)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ZQ_ALGO::SaturateInt(-5), -5);
}

TEST(ConversionTest, NanosecondsToMillisecondsTruncateTowardZero)
{
    // The rows below zero separate truncation from flooring: -1 ns gives 0, where flooring would
    // give -1. The extreme rows show that the range ends divide without overflow,
    // 9223372036854775807 / 1000000 leaving 9223372036854.
    const int64_t cases[][2] = {
        {0, 0},
        {999999, 0},
        {1000000, 1},
        {1999999, 1},
        {-1, 0},
        {-999999, 0},
        {-1000000, -1},
        {-1999999, -1},
        {std::numeric_limits<int64_t>::max(), 9223372036854},
        {std::numeric_limits<int64_t>::min(), -9223372036854},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZQ_ALGO::NsToMs(c[0]), c[1]) << c[0];
    }
}

}  // namespace

// Sample intake, fault repair, trapezoid integration and interpolation of the gyro window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "camera_motion/gyro_window.h"
#include "camera_motion_test_peers.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;

using testing::ElementsAre;
using ZQ_ALGO::Euler;
using ZQ_ALGO::GyroWind;
using ZQ_ALGO::MdGyroInfoAcc;

// Feeds made-up samples to a GyroWind through Update, then checks the slots of its 100-entry ring,
// the lines it logs and the angles InterpTheta reads back. Update may drop a sample because of its
// time, store it with the rates or dt zeroed, or integrate it onto the predecessor's angles;
// InterpTheta then interpolates between those running sums. Each test builds its own window, and a
// log capture is often opened only after the setup samples so that their lines stay out of the
// comparison. Input times are nanoseconds and stored ones milliseconds, hence this factor.
constexpr int64_t kMs = 1000000;

// Builds a raw sample in the sensor's own axis order; the swap of x and y happens inside the
// window. extraNs moves the time within its millisecond: 1010 ms plus 999999 ns is still
// millisecond 1010 once stored.
MdGyroInfo Sample(int64_t ms, float x, float y, float z, int64_t extraNs = 0)
{
    MdGyroInfo s{};
    s.x = x;
    s.y = y;
    s.z = z;
    s.timestamp = ms * kMs + extraNs;
    return s;
}

// Adding 99 steps back one slot without going negative: a head at 0 gives slot 99. The window must
// hold a sample already, and the reference is to the slot itself, so it shows whatever a later
// Update writes there.
const MdGyroInfoAcc& Newest(GyroWind& w) { return Peer(w).Samples()[(Peer(w).HeadPos() + 99) % 100]; }

// Two slots behind the head, so it needs at least two stored samples; a head at 1 gives slot 99.
const MdGyroInfoAcc& BeforeNewest(GyroWind& w) { return Peer(w).Samples()[(Peer(w).HeadPos() + 98) % 100]; }

TEST(GyroWindTest, FirstSampleIsStoredUncheckedWithZeroAngles)
{
    GyroWind w;
    ASSERT_TRUE(w.Valid());
    quorvel_test::LogCapture log;
    w.Update({Sample(1000, 1.0f, 50.0f, 3.0f)});  // out of range, but the first sample is not checked
    EXPECT_THAT(log.Strings(), ElementsAre("D:gyroWindow.headPos=1"));
    const MdGyroInfoAcc& s = Peer(w).Samples()[0];
    EXPECT_EQ(s.x, 50.0f);  // axes swapped
    EXPECT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.z, 3.0f);
    EXPECT_EQ(s.timestamp, 1000);
    // There is no predecessor to measure from, so dt is 0 and the integrated angles start at zero.
    EXPECT_EQ(s.dt, 0);
    EXPECT_EQ(s.accX, 0.0f);
    EXPECT_EQ(s.accY, 0.0f);
    EXPECT_EQ(s.accZ, 0.0f);
    EXPECT_EQ(Peer(w).HeadPos(), 1);
    EXPECT_EQ(Peer(w).ValidCount(), 1);
}

TEST(GyroWindTest, SecondSampleIntegratesWithTheTrapezoidRuleOnSwappedAxes)
{
    GyroWind w;
    w.Update({Sample(1000, 0.0f, 1.0f, 0.0f)});
    // Opened after the first Update, so only the second sample's two lines are compared.
    quorvel_test::LogCapture log;
    w.Update({Sample(1010, 0.0f, 1.0f, 0.0f)});
    const MdGyroInfoAcc& s = Newest(w);
    EXPECT_EQ(s.dt, 10);
    // (1 + 1) * 10 in float, then * 0.5 * float(0.001) in double.
    EXPECT_EQ(s.accX, static_cast<float>(20.0 * 0.5 * 0.0010000000474974513));
    EXPECT_EQ(s.accY, 0.0f);
    EXPECT_EQ(s.accZ, 0.0f);
    EXPECT_THAT(log.Strings(),
                ElementsAre("D:dt=10, accX=0.010000, accY=0.000000, accZ=0.000000", "D:gyroWindow.headPos=2"));
}

TEST(GyroWindTest, IntegrationMatchesAPlainReferenceToTheBit)
{
    std::mt19937 rng(17);
    // Rates within 3 rad/s and steps of at most 12 ms stay clear of the range and gap checks, so
    // it is the plain integration that is compared.
    std::uniform_real_distribution<float> rate(-3.0f, 3.0f);
    std::uniform_int_distribution<int> step(1, 12);
    GyroWind w;
    int64_t ms = 5000;
    float prev[3] = {0, 0, 0};
    float acc[3] = {0, 0, 0};
    bool first = true;
    for (int i = 0; i < 350; ++i) {
        const int dt = step(rng);
        ms += dt;
        const float x = rate(rng);
        const float y = rate(rng);
        const float z = rate(rng);
        w.Update({Sample(ms, x, y, z)});
        // The reference works in the stored axis order, with x and y swapped against the input.
        const float cur[3] = {y, x, z};
        if (!first) {
            for (int a = 0; a < 3; ++a) {
                // The volatile float forces the area to be rounded to float before the double
                // arithmetic, as the window's result requires. With rates 1 and 1 and dt 10 the
                // area is 20, and 20 * 0.5 * 0.001 adds 0.01 rad.
                volatile float area = (prev[a] + cur[a]) * static_cast<float>(dt);
                acc[a] = static_cast<float>(static_cast<double>(area) * 0.5 * static_cast<double>(0.001f) +
                                            static_cast<double>(acc[a]));
            }
        }
        first = false;
        for (int a = 0; a < 3; ++a) {
            prev[a] = cur[a];
        }
        const MdGyroInfoAcc& s = Newest(w);
        // ASSERT and not EXPECT: each sum builds on the one before, so one mismatch would repeat
        // in the samples after it.
        ASSERT_EQ(s.accX, acc[0]) << i;
        ASSERT_EQ(s.accY, acc[1]) << i;
        ASSERT_EQ(s.accZ, acc[2]) << i;
    }
    // After 350 samples the ring has wrapped three times: the count stays at its cap of 100 while
    // the head has moved on to slot 50.
    EXPECT_EQ(Peer(w).ValidCount(), 100);
    EXPECT_EQ(Peer(w).HeadPos(), 350 % 100);
}

TEST(GyroWindTest, SamplesNotLaterThanTheNewestMillisecondAreDropped)
{
    struct Case {
        const char* name;
        MdGyroInfo sample;
    };
    const Case cases[] = {
        {"same millisecond, later nanoseconds", Sample(1010, 1, 1, 1, 999999)},
        {"repeated", Sample(1010, 1, 1, 1)},
        {"out of order", Sample(1005, 1, 1, 1)},
        {"negative", Sample(-5, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        GyroWind w;
        // The newest sample lies 1 ns into millisecond 1010. The first case is later than that in
        // nanoseconds and must still be dropped, which shows that times are compared in whole
        // milliseconds.
        w.Update({Sample(1000, 0, 0, 0), Sample(1010, 0, 0, 0, 1)});
        quorvel_test::LogCapture log;
        w.Update({c.sample});
        // Dropping is silent: not even the head position is logged.
        EXPECT_TRUE(log.Lines().empty()) << c.name;
        EXPECT_EQ(Peer(w).HeadPos(), 2) << c.name;
        EXPECT_EQ(Peer(w).ValidCount(), 2) << c.name;
        // Slot 2 is the next one to be written; its time of 0 shows that it was not touched.
        EXPECT_EQ(Peer(w).Samples()[2].timestamp, 0) << c.name;
    }
    // A fresh window takes nothing at or before time 0.
    GyroWind fresh;
    // 999999 ns is still millisecond 0, so the first sample counts as time 0 and not as later.
    fresh.Update({Sample(0, 1, 1, 1, 999999), Sample(-3, 1, 1, 1)});
    EXPECT_EQ(Peer(fresh).ValidCount(), 0);
    fresh.Update({});
    EXPECT_EQ(Peer(fresh).HeadPos(), 0);
}

TEST(GyroWindTest, BadSampleGapsZeroDtAndKeepThePredecessorsAngles)
{
    struct Case {
        const char* name;
        int64_t nextMs;
        int32_t loggedDt;  // 0: accepted
    };
    const Case cases[] = {
        {"299 ms accepted", 1299, 0},
        {"300 ms refused", 1300, 300},
        // A gap beyond int32 must not wrap into a plausible 10 ms.
        {"2^32 + 10 ms refused", 1000 + 4294967306LL, std::numeric_limits<int32_t>::max()},
        {"largest time refused", std::numeric_limits<int64_t>::max() / kMs, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        GyroWind w;
        // Two samples give the predecessor a nonzero accX of about 0.01, so keeping the angles can
        // be told apart from resetting them.
        w.Update({Sample(990, 0, 1, 0), Sample(1000, 0, 1, 0)});
        const float before = Newest(w).accX;
        quorvel_test::LogCapture log;
        w.Update({Sample(c.nextMs, 0, 1, 0)});
        const MdGyroInfoAcc& s = Newest(w);
        // The slot takes the sample's real time even when the gap is refused; only dt is cleared,
        // so the sample can still be found by time.
        EXPECT_EQ(s.timestamp, c.nextMs) << c.name;
        if (c.loggedDt == 0) {
            EXPECT_EQ(s.dt, 299) << c.name;
            EXPECT_GT(s.accX, before) << c.name;
            EXPECT_EQ(log.Lines("E").size(), 0u) << c.name;
        } else {
            EXPECT_EQ(s.dt, 0) << c.name;
            EXPECT_EQ(s.accX, before) << c.name;
            EXPECT_EQ(s.y, 0.0f) << c.name;
            EXPECT_THAT(log.Strings("E"), ElementsAre("E:exception of gyro sample time " + std::to_string(c.loggedDt)))
                << c.name;
        }
    }
}

TEST(GyroWindTest, OutOfRangeAndNonFiniteRatesZeroTheWholeSample)
{
    struct Case {
        const char* name;
        float x, y, z;
        bool refused;
    };
    const Case cases[] = {
        {"20 passes", 20.0f, -20.0f, 20.0f, false},
        {"-20.5 on x", -20.5f, 0.5f, 0.5f, true},
        {"20.5 on y", 0.5f, 20.5f, 0.5f, true},
        {"-20.5 on z", 0.5f, 0.5f, -20.5f, true},
        {"NaN", 0.5f, NAN, 0.5f, true},
        {"infinity", -INFINITY, 0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        GyroWind w;
        // The predecessor's rates are all zero, so once a refused sample is zeroed its integral is
        // exactly zero too.
        w.Update({Sample(1000, 0, 0, 0)});
        quorvel_test::LogCapture log;
        w.Update({Sample(1010, c.x, c.y, c.z)});
        const MdGyroInfoAcc& s = Newest(w);
        if (c.refused) {
            EXPECT_THAT(log.Strings("E"), ElementsAre("E:encounter too large gyro value")) << c.name;
            EXPECT_EQ(s.x, 0.0f) << c.name;
            EXPECT_EQ(s.y, 0.0f) << c.name;
            EXPECT_EQ(s.z, 0.0f) << c.name;
            EXPECT_EQ(s.accX, 0.0f) << c.name;
            // Unlike a refused gap, a refused rate leaves dt alone: the time step was good, only
            // the rates were not.
            EXPECT_EQ(s.dt, 10) << c.name;
        } else {
            EXPECT_TRUE(log.Strings("E").empty()) << c.name;
            // An accepted sample shows the axis swap: in the first case the stored x is the
            // input's y, -20.
            EXPECT_EQ(s.x, c.y) << c.name;
        }
        // Later samples integrate from finite angles.
        w.Update({Sample(1020, 0.5f, 0.5f, 0.5f)});
        // A single NaN or infinity in an angle would be carried into the sums that follow, since
        // each one starts from its predecessor.
        EXPECT_TRUE(std::isfinite(Newest(w).accX) && std::isfinite(Newest(w).accY) && std::isfinite(Newest(w).accZ))
            << c.name;
    }
}

TEST(GyroWindTest, FrozenSamplesAreDetectedOnlyOnceTheWindowIsFull)
{
    GyroWind w;
    quorvel_test::LogCapture log;
    for (int i = 0; i < 100; ++i) {
        w.Update({Sample(1000 + 10 * i, 0.1f, 0.2f, 0.3f)});
    }
    EXPECT_EQ(Peer(w).ValidCount(), 100);
    // The samples have been identical from the start, yet nothing is reported while the window is
    // filling.
    EXPECT_EQ(log.Count('E', "encounter frozen gyro value"), 0);
    // The 101st identical sample repeats both predecessors.
    w.Update({Sample(2000, 0.1f, 0.2f, 0.3f)});
    EXPECT_EQ(log.Count('E', "encounter frozen gyro value"), 1);
    EXPECT_EQ(Newest(w).x, 0.0f);
    EXPECT_EQ(Newest(w).y, 0.0f);
    EXPECT_EQ(Newest(w).z, 0.0f);
    // Differs in every component from the (zeroed) previous one: not frozen.
    w.Update({Sample(2010, 0.1f, 0.2f, 0.3f)});
    EXPECT_EQ(log.Count('E', "encounter frozen gyro value"), 1);
    EXPECT_EQ(Newest(w).x, 0.2f);

    // Only whole samples repeating both predecessors are frozen; repeats of single axes are what a quantised sensor
    // gives all the time.
    struct Case {
        const char* name;
        // p2 is the sample two before the current one and p1 the one just before it, both in the
        // input's axis order.
        float p2[3], p1[3], cur[3];
        bool frozen;
    };
    // Floats near 0.4 lie about 3e-8 apart and near 0.6 about 6e-8, so the 5e-8 offsets do change
    // the stored values and the tolerance is really exercised.
    const Case cases[] = {
        {"three identical", {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.6f}, true},
        {"within the tolerance", {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.6f}, {0.4f + 5e-8f, 0.5f, 0.6f - 5e-8f}, true},
        {"one axis off the one before", {0.4f, 0.5f, 0.7f}, {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.6f}, false},
        {"one axis off the previous", {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.7f}, {0.4f, 0.5f, 0.6f}, false},
        {"two axes constant", {0.4f, 0.5f, 0.1f}, {0.4f, 0.5f, 0.2f}, {0.4f, 0.5f, 0.3f}, false},
        {"one axis each way", {0.7f, 0.8f, 0.9f}, {0.4f, 0.5f, 0.6f}, {0.4f, 0.8f, 0.1f}, false},
        {"only the previous", {0.1f, 0.2f, 0.3f}, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, false},
    };
    // This is 990 ms after the last sample, so the very first one below also trips the gap check.
    // That logs a different message and leaves the count of frozen ones alone.
    int64_t t = 3000;
    for (const Case& c : cases) {
        // The log is never cleared in this loop, so a case is judged by the increase. That covers
        // all four of its samples, and thus also shows that the three leading ones are not
        // reported.
        const int before = log.Count('E', "encounter frozen gyro value");
        // A sample unlike every other first, so that the case's own three are the ones compared.
        w.Update({Sample(t, -0.9f, -0.8f, -0.7f)});
        w.Update({Sample(t + 10, c.p2[0], c.p2[1], c.p2[2])});
        w.Update({Sample(t + 20, c.p1[0], c.p1[1], c.p1[2])});
        w.Update({Sample(t + 30, c.cur[0], c.cur[1], c.cur[2])});
        t += 40;
        EXPECT_EQ(log.Count('E', "encounter frozen gyro value") - before, c.frozen ? 1 : 0) << c.name;
        if (c.frozen) {
            EXPECT_EQ(Newest(w).x, 0.0f) << c.name;
            EXPECT_EQ(Newest(w).y, 0.0f) << c.name;
            EXPECT_EQ(Newest(w).z, 0.0f) << c.name;
        } else {
            // The stored x is cur[1], which is nonzero in each case, so a zero here could only
            // come from the repair.
            EXPECT_NE(Newest(w).x, 0.0f) << c.name;
        }
    }
}

// A window holding samples every 10 ms from 1000 ms with rate 1 rad/s about x, so accX grows 0.01 per slot.
GyroWind& Ramp(GyroWind& w, int count)
{
    // The first sample has no predecessor and starts at angle 0, so slot i holds about 0.01 * i as
    // long as count is at most 100. Beyond that the oldest slots are overwritten.
    std::vector<MdGyroInfo> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(Sample(1000 + 10 * i, 0.0f, 1.0f, 0.0f));
    }
    w.Update(v);
    return w;
}

TEST(GyroWindTest, InterpolatesLinearlyBetweenTheBracketingSlots)
{
    GyroWind w;
    Ramp(w, 20);
    quorvel_test::LogCapture log;
    // Exactly at a stored time: that slot's angles, exactly.
    EXPECT_EQ(w.InterpTheta(1050).x, Peer(w).Samples()[5].accX);
    // Slots 5 and 6 hold 1050 and 1060 ms, the neighbours of the 1053 ms looked up below.
    const float a = Peer(w).Samples()[5].accX;
    const float b = Peer(w).Samples()[6].accX;
    const float r = 3.0f / 10.0f;
    // The weight is (1053 - 1050) / 10 = 0.3, giving about 0.06 * 0.3 + 0.05 * 0.7 = 0.053. The
    // comparison is exact, so the order of the float operations matters as well.
    EXPECT_EQ(w.InterpTheta(1053).x, b * r + a * (1.0f - r));
    EXPECT_EQ(w.InterpTheta(1053).y, 0.0f);
    EXPECT_TRUE(log.Strings("E").empty());
    log.Clear();
    // After the newest sample: the newest angles, no extrapolation.
    const Euler late = w.InterpTheta(5000);
    EXPECT_EQ(late.x, Peer(w).Samples()[19].accX);
    EXPECT_THAT(log.Strings(), ElementsAre("D:searchPos=19,headPos=20,gyro=1190,frame=5000",
                                           "D:theta.x=0.190000,theta.y=0.000000,theta.z=0.000000"));
    // Before the first sample of a window that is not full: the search stops at an empty slot.
    log.Clear();
    // The expected 0 is the first slot's own angle. No error is logged here, in contrast to a full
    // window asked for a time before its oldest sample.
    EXPECT_EQ(w.InterpTheta(900).x, 0.0f);
    EXPECT_EQ(log.Count('E', "Fail to InterpTheta"), 0);
}

TEST(GyroWindTest, FullWindowFailsLookupsAtOrBeforeItsOldestSample)
{
    GyroWind w;
    // 130 samples leave the head at 30, so the oldest is in slot 30 and the newest in slot 29,
    // across the wrap.
    Ramp(w, 130);  // slots hold 1300 .. 2290 ms
    quorvel_test::LogCapture log;
    // The oldest time itself fails too, as there is no earlier slot to bracket it. The smallest
    // long makes sure that extreme times take the same path.
    for (long t : {1300L, 1000L, -5L, std::numeric_limits<long>::min()}) {
        log.Clear();
        // A failed lookup still returns usable angles, the newest ones, and reports the failure
        // through the log alone.
        EXPECT_EQ(w.InterpTheta(t).x, Newest(w).accX) << t;
        EXPECT_EQ(log.Count('E', "Fail to InterpTheta"), 1) << t;
    }
    EXPECT_EQ(w.InterpTheta(std::numeric_limits<long>::max()).x, Newest(w).accX);
    // Just after the oldest sample the ring's wrap-around is followed.
    log.Clear();
    EXPECT_EQ(w.InterpTheta(1310).x, Peer(w).Samples()[31].accX);
    // 2285 lies halfway between slots 28 and 29 at 2280 and 2290 ms, so both weights are 0.5.
    EXPECT_EQ(w.InterpTheta(2285).x, BeforeNewest(w).accX * 0.5f + Newest(w).accX * 0.5f);
    EXPECT_TRUE(log.Strings("E").empty());
}

TEST(GyroWindTest, SuccessorWithZeroDtGivesItsOwnAngles)
{
    GyroWind w;
    w.Update({Sample(1000, 0, 1, 0), Sample(1010, 0, 1, 0), Sample(1400, 0, 1, 0)});  // 390 ms: dt zeroed
    ASSERT_EQ(Newest(w).dt, 0);
    // 1200 falls between 1010 and 1400, but the later slot's dt is 0 and cannot serve as the
    // divisor for a weight, so that slot's angles are taken as they are.
    EXPECT_EQ(w.InterpTheta(1200).x, Newest(w).accX);
    // The refused gap added nothing to the integral, so these are also the angles of the sample at
    // 1010 ms.
    EXPECT_EQ(Newest(w).accX, Peer(w).Samples()[1].accX);
}

}  // namespace

#include "camera_motion/gyro_window.h"

#include <cmath>
#include <new>

#include "interface/md_numeric.h"
#include "platform/md_log.h"

namespace ZQ_ALGO {
namespace {

constexpr int32_t kMaxSampleGapMs = 299;
constexpr float kMaxRate = 20.0f;                       // rad/s; beyond this the sensor is saturated or faulty
constexpr double kMsToS = static_cast<double>(0.001f);  // 0.0010000000474974513, the float 0.001 widened

// A rate is usable when it is a number within the sensor range; NaN and infinity count as too large.
bool RateInRange(float v) { return std::fabs(v) <= kMaxRate; }

bool Near(float a, float b) { return std::fabs(a - b) < kTinyF; }

float Integrate(float acc, float ratePrev, float rateCur, int32_t dt)
{
    const float area = (ratePrev + rateCur) * static_cast<float>(dt);
    return static_cast<float>(static_cast<double>(area) * 0.5 * kMsToS + static_cast<double>(acc));
}

}  // namespace

GyroWind::GyroWind() : samples(new (std::nothrow) MdGyroInfoAcc[kSlots]()) {}

GyroWind::~GyroWind() { delete[] samples; }

void GyroWind::Update(const std::vector<MdGyroInfo>& gyro)
{
    if (samples == nullptr) {
        return;
    }
    for (const MdGyroInfo& s : gyro) {
        const int64_t t = NsToMs(s.timestamp);
        const MdGyroInfoAcc& last = samples[Older(headPos, 1)];
        if (t <= last.timestamp) {
            continue;
        }
        MdGyroInfoAcc& cur = samples[headPos];
        cur.x = s.y;
        cur.y = s.x;
        cur.z = s.z;
        cur.timestamp = t;
        if (last.timestamp >= 1) {
            // t > last.timestamp, so the gap is positive; a gap beyond int32 is clamped (not wrapped) so that it
            // still takes the too-far-apart path below.
            cur.dt = SaturateInt(t - last.timestamp);
            CheckGyroException(&cur);
            cur.accX = Integrate(last.accX, last.x, cur.x, cur.dt);
            cur.accY = Integrate(last.accY, last.y, cur.y, cur.dt);
            cur.accZ = Integrate(last.accZ, last.z, cur.z, cur.dt);
            MD_LOGD("dt=%d, accX=%f, accY=%f, accZ=%f", cur.dt, static_cast<double>(cur.accX),
                    static_cast<double>(cur.accY), static_cast<double>(cur.accZ));
        }
        headPos = (headPos + 1) % kSlots;
        if (validCount < kSlots) {
            ++validCount;
        }
        MD_LOGD("gyroWindow.headPos=%d", headPos);
    }
}

void GyroWind::CheckGyroException(MdGyroInfoAcc* cur)
{
    if (cur->dt < 1 || cur->dt > kMaxSampleGapMs) {
        MD_LOGE("exception of gyro sample time %d", cur->dt);
        cur->dt = 0;
    }
    if (!RateInRange(cur->x) || !RateInRange(cur->y) || !RateInRange(cur->z)) {
        MD_LOGE("encounter too large gyro value");
        cur->x = 0.0f;
        cur->y = 0.0f;
        cur->z = 0.0f;
        return;
    }
    // Only a full window has two real predecessors in every slot.
    if (validCount != kSlots) {
        return;
    }
    const MdGyroInfoAcc& p1 = samples[Older(headPos, 1)];
    const MdGyroInfoAcc& p2 = samples[Older(headPos, 2)];
    // A stuck sensor repeats whole samples. A quantised one repeats single axes all the time (a steady axis, or a
    // log with one axis constant, would otherwise lose every sample), so only a sample that repeats both
    // predecessors in all three components counts as frozen.
    if (!(Near(cur->x, p1.x) && Near(cur->y, p1.y) && Near(cur->z, p1.z))) {
        return;
    }
    if (Near(cur->x, p2.x) && Near(cur->y, p2.y) && Near(cur->z, p2.z)) {
        MD_LOGE("encounter frozen gyro value");
        cur->x = 0.0f;
        cur->y = 0.0f;
        cur->z = 0.0f;
    }
}

Euler GyroWind::InterpTheta(long t) const
{
    if (samples == nullptr) {
        return Euler();
    }
    const int32_t newest = Older(headPos, 1);
    int32_t pos = newest;
    while (samples[pos].timestamp >= t) {
        pos = Older(pos, 1);
        if (pos == newest) {
            MD_LOGE("Fail to InterpTheta");
            break;
        }
    }
    Euler theta;
    if (pos == newest) {
        const MdGyroInfoAcc& n = samples[newest];
        MD_LOGD("searchPos=%d,headPos=%d,gyro=%ld,frame=%ld", pos, headPos, static_cast<long>(n.timestamp), t);
        theta.x = n.accX;
        theta.y = n.accY;
        theta.z = n.accZ;
    } else {
        const MdGyroInfoAcc& before = samples[pos];
        const MdGyroInfoAcc& after = samples[(pos + 1) % kSlots];
        // Stored times are never negative and before.timestamp < t, so the difference cannot overflow.
        float r = static_cast<float>(t - before.timestamp) / static_cast<float>(after.dt);
        if (r > 1.0f || r < 0.0f || std::isnan(r)) {
            r = 1.0f;
        }
        theta.x = after.accX * r + before.accX * (1.0f - r);
        theta.y = after.accY * r + before.accY * (1.0f - r);
        theta.z = after.accZ * r + before.accZ * (1.0f - r);
    }
    MD_LOGD("theta.x=%f,theta.y=%f,theta.z=%f", static_cast<double>(theta.x), static_cast<double>(theta.y),
            static_cast<double>(theta.z));
    return theta;
}

}  // namespace ZQ_ALGO

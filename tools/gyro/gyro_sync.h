// Finds a gyro log's clock offset, axis mapping and (optionally) the focal length from a clip: the rotation the
// gyro predicts between consecutive frames is compared with the global image motion measured in them, over every
// candidate mapping and a range of offsets. Works on measured motion only, so it needs no image library.
#ifndef QUORVEL_TOOLS_GYRO_GYRO_SYNC_H
#define QUORVEL_TOOLS_GYRO_GYRO_SYNC_H

#include <cstdint>
#include <string>
#include <vector>

#include "gyro/signed_axes.h"
#include "input/gyro_log.h"

namespace quorvel_tool {

// The global motion from one frame to the next, from a homography fitted robustly to tracked points and read at the
// image centre: the centre's displacement, the picture's turn and its scale there (the camera's own forward motion,
// which a rotation does not explain and the comparison ignores).
struct PairMotion {
    long number0 = 0;  // frame numbers of the two frames
    long number1 = 0;
    int64_t t0Ns = 0;  // their times on the frames' clock
    int64_t t1Ns = 0;
    bool ok = false;  // a fit was found; otherwise `why` says what was missing
    std::string why;
    double dx = 0;    // pixels of the measured frame, right
    double dy = 0;    // pixels, down
    double roll = 0;  // radians, atan2(m10, m00) with y down
    double scale = 1;
    double radius = 0;  // RMS distance of the fit's inliers from the centre, pixels: converts the turn to pixels
    int tracks = 0;
    int inliers = 0;
};

struct SyncConfig {
    double baseOffsetMs = 0;             // the search is centred here
    double rangeMs = 300;                // and reaches this far either way
    double stepMs = 1;                   // coarse grid; the best offset is then refined continuously
    std::vector<SignedAxes> candidates;  // empty: all 48
    double focalPx = 0;                  // > 0: known; otherwise estimated (pixels of the measured frame)
    double frameWidth = 0;               // bounds the focal-length estimate to [0.2, 5] x the width
    double minMotionPx = 0.5;            // a pair that moves less than this does not help decide
    int minInformativePairs = 8;         // fewer moving pairs than this: too little motion to decide
    double lossScalePx = 1.0;            // scale of the robust loss: residuals beyond it count less and less
    double ambiguityRatio = 1.1;         // a rival within this factor of the best cost is a tie
};

struct MappingScore {
    SignedAxes axes;
    double cost = 0;
    double offsetMs = 0;
    double focalPx = 0;
};

// Measured against predicted motion of one pair after the sync, for the plot and sync.json.
struct PairFit {
    long number0 = 0;
    long number1 = 0;
    double measured[3] = {0, 0, 0};  // dx, dy, roll x radius, pixels
    double predicted[3] = {0, 0, 0};
};

struct SyncResult {
    bool decided = false;
    std::vector<std::string> doubts;  // why it is not decided, or what is weak
    SignedAxes axes;
    double offsetMs = 0;
    double focalPx = 0;
    bool focalEstimated = false;
    double confidence = 0;         // 0..1
    double cost = 0;               // robust cost at the result, px^2 scale
    double residualRmsPx = 0;      // measured minus predicted motion, RMS over the pairs used
    double biasPx[3] = {0, 0, 0};  // steady motion per pair the turn does not explain: dx, dy, turn x radius
    double motionRmsPx = 0;        // measured motion, RMS (what is left with no compensation)
    double residualMedianPx = 0;   // the same two, medians over the pairs
    double motionMedianPx = 0;
    int poorPairs = 0;                  // pairs off by more than three loss scales (moving objects, failed fits)
    double baseResidualRmsPx = 0;       // with the found mapping and focal length at the base offset
    double mappingMargin = 0;           // 1 - best cost / runner-up's cost
    double offsetMargin = 0;            // 1 - best cost / the best cost of a clearly different offset
    std::vector<MappingScore> ranking;  // every candidate, best first
    std::vector<double> curveOffsetMs;  // the best mapping's cost over the offsets tried (bias and focal length
                                        // fitted at each)
    std::vector<double> curveCost;
    std::vector<double> curveRmsPx;
    std::vector<PairFit> pairs;
    int pairsMeasured = 0;
    int pairsUsed = 0;         // measured, and covered by the log over the whole range
    int pairsInformative = 0;  // used, and moving more than minMotionPx
};

// Running integral of a log's rates (trapezoid rule, double), in the log's own axes: the turn between two times is
// the difference of two lookups, whatever the mapping.
class GyroIntegral {
public:
    explicit GyroIntegral(const std::vector<GyroSample>& samples);
    bool Covers(int64_t tNs) const;
    void At(double tNs, double out[3]) const;  // linear between samples, clamped at the ends
    double FirstNs() const { return t_.empty() ? 0.0 : t_.front(); }
    double LastNs() const { return t_.empty() ? 0.0 : t_.back(); }

private:
    std::vector<double> t_;
    std::vector<double> acc_;  // 3 per sample
};

bool SyncGyro(const std::vector<GyroSample>& gyro, const std::vector<PairMotion>& pairs, const SyncConfig& config,
              SyncResult* result, std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_GYRO_SYNC_H

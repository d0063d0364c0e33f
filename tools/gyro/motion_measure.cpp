/*
 * Turns a run of luma frames into one motion record per consecutive pair: how far the picture's
 * centre moved, how much the picture turned and zoomed, and how far from the centre the tracked
 * points lay. Each call to Add compares the new frame with the one kept in State and then replaces
 * it, so frames must be passed in order. The path is corners, tracking forward and back, a RANSAC
 * homography, and its value and derivative at the centre. A pair that cannot be measured is still
 * reported, with the reason in why. Without OpenCV the same pairing is kept, but each pair carries
 * just a reason.
 */
#include "gyro/motion_measure.h"

#include <cmath>
#include <vector>

#if QUORVEL_TOOL_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace quorvel_tool {

#if QUORVEL_TOOL_HAVE_OPENCV

struct MotionMeasurer::State {
    MeasureConfig config;
    bool havePrev = false;
    long prevNumber = 0;
    int64_t prevTime = 0;
    int width = 0;
    int height = 0;
    double scale = 1;  // frame pixels per measured pixel
    // Held until the next call, so it must own its pixels and not point into a caller's frame.
    cv::Mat prev;
    std::vector<cv::Mat> prevPyramid;
};

bool MotionMeasureAvailable() { return true; }

MotionMeasurer::MotionMeasurer(const MeasureConfig& config) : state_(new State)
{
    state_->config = config;
    // A process-wide OpenCV setting: creating a measurer also limits OpenCV calls elsewhere in the
    // program.
    cv::setNumThreads(1);
}

MotionMeasurer::~MotionMeasurer() = default;

bool MotionMeasurer::Add(const LumaFrame& frame, long number, int64_t timeNs, PairMotion* pair)
{
    State& s = *state_;
    // Wraps the caller's pixels without copying, as tightly packed rows, so at least width *
    // height bytes are needed. The const_cast just satisfies the constructor; the wrapped image is
    // only read.
    cv::Mat wrapped(frame.height, frame.width, CV_8UC1, const_cast<uint8_t*>(frame.pixels.data()));
    cv::Mat cur;
    double scale = 1;
    // Halved at most once: a 1920 px wide frame is measured at 960, a 3840 px one at 1920.
    if (frame.width > s.config.maxWidth) {
        cv::pyrDown(wrapped, cur);
        scale = 2;
    } else {
        // A copy is needed because this image outlives the call as s.prev, while the caller may
        // reuse its buffer.
        cur = wrapped.clone();
    }
    const cv::Size win(21, 21);
    const int levels = 3;
    std::vector<cv::Mat> pyramid;
    // Kept for the next call, so each frame's pyramid is built once. Window and level count must
    // match those passed to the tracker below.
    cv::buildOpticalFlowPyramid(cur, pyramid, win, levels);
    const bool sameSize = s.havePrev && frame.width == s.width && frame.height == s.height;
    bool formed = false;
    if (s.havePrev) {
        formed = true;
        *pair = PairMotion();
        pair->number0 = s.prevNumber;
        pair->number1 = number;
        pair->t0Ns = s.prevTime;
        pair->t1Ns = timeNs;
        // The pair is reported as failed, but the state below still moves on to the new size, so
        // the next pair can be measured.
        if (!sameSize) {
            pair->why = "frame size changed";
        } else {
            std::vector<cv::Point2f> p0;
            // Spreads the corners over the picture: 24 px apart at 960 px wide, with a floor of 4
            // px below 160.
            const double minDistance = std::max(4.0, s.prev.cols / 40.0);
            cv::goodFeaturesToTrack(s.prev, p0, s.config.maxCorners, 0.01, minDistance, cv::noArray(), 7);
            std::vector<cv::Point2f> p1;
            std::vector<cv::Point2f> back;
            std::vector<uchar> st1;
            std::vector<uchar> st2;
            std::vector<float> err;
            const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
            // With no corners the other lists stay empty too, the loop below does nothing, and the
            // pair fails with 0 tracks.
            if (!p0.empty()) {
                cv::calcOpticalFlowPyrLK(s.prevPyramid, pyramid, p0, p1, st1, err, win, levels, term);
                cv::calcOpticalFlowPyrLK(pyramid, s.prevPyramid, p1, back, st2, err, win, levels, term);
            }
            std::vector<cv::Point2f> a;
            std::vector<cv::Point2f> b;
            // Limits are given in frame pixels but tracking runs on the measured image: 0.5 px
            // becomes 0.25 on a halved frame.
            const double backTrack = s.config.backTrackPx / s.scale;
            for (size_t i = 0; i < p0.size(); ++i) {
                const double dbx = back[i].x - p0[i].x;
                const double dby = back[i].y - p0[i].y;
                if (st1[i] != 0 && st2[i] != 0 && dbx * dbx + dby * dby <= backTrack * backTrack) {
                    a.push_back(p0[i]);
                    b.push_back(p1[i]);
                }
            }
            pair->tracks = static_cast<int>(a.size());
            if (static_cast<int>(a.size()) < s.config.minInliers) {
                pair->why = "too few tracked points (" + std::to_string(a.size()) + ")";
            } else {
                // A homography, not a similarity: a turn moves the picture's edges farther than its centre (by
                // (u^2 / f) theta at a distance u), and a similarity would spread that over its translation and so
                // overstate the centre's motion by several per cent. The homography keeps the centre's own.
                std::vector<uchar> inl;
                const cv::Mat h = cv::findHomography(a, b, cv::RANSAC, s.config.ransacPx / s.scale, inl, 2000, 0.995);
                int n = 0;
                double r2 = 0;
                const double cx = 0.5 * (s.prev.cols - 1);
                const double cy = 0.5 * (s.prev.rows - 1);
                for (size_t i = 0; i < inl.size(); ++i) {
                    if (inl[i] != 0) {
                        ++n;
                        const double ux = a[i].x - cx;
                        const double uy = a[i].y - cy;
                        r2 += ux * ux + uy * uy;
                    }
                }
                pair->inliers = n;
                if (h.empty() || n < s.config.minInliers) {
                    pair->why = "no homography fits enough tracked points (" + std::to_string(n) + " of " +
                                std::to_string(a.size()) + ")";
                } else {
                    const double* m = h.ptr<double>(0);
                    // The projective divisor at the centre; px and py are where the centre lands.
                    const double w = m[6] * cx + m[7] * cy + m[8];
                    const double px = (m[0] * cx + m[1] * cy + m[2]) / w;
                    const double py = (m[3] * cx + m[4] * cy + m[5]) / w;
                    // The map's derivative at the centre: its turn and scale there.
                    const double j00 = (m[0] - px * m[6]) / w;
                    // Quotient rule on the projective map, with px and py standing for the already
                    // divided numerators.
                    const double j01 = (m[1] - px * m[7]) / w;
                    const double j10 = (m[3] - py * m[6]) / w;
                    const double j11 = (m[4] - py * m[7]) / w;
                    // The figures below are filled in even when this is false, so callers must
                    // test ok before using them.
                    pair->ok = std::isfinite(px) && std::isfinite(py) && std::fabs(w) > 1e-9;
                    if (!pair->ok) {
                        pair->why = "degenerate homography";
                    }
                    pair->dx = (px - cx) * s.scale;
                    pair->dy = (py - cy) * s.scale;
                    // For a turn by t with zoom k the arguments are 2k sin t and 2k cos t, so the
                    // zoom cancels.
                    pair->roll = std::atan2(j10 - j01, j00 + j11);
                    // Root of the area change: a uniform zoom of 1.02 has determinant 1.0404 and
                    // gives 1.02.
                    pair->scale = std::sqrt(std::fabs(j00 * j11 - j01 * j10));
                    // RMS distance of the inliers from the centre. Multiplying roll by it
                    // expresses the turn in pixels.
                    pair->radius = std::sqrt(r2 / n) * s.scale;
                }
            }
        }
    }
    // Runs after failed pairs as well, so one bad frame spoils just the pairs it belongs to.
    s.prev = cur;
    s.prevPyramid = pyramid;
    s.havePrev = true;
    s.prevNumber = number;
    s.prevTime = timeNs;
    s.width = frame.width;
    s.height = frame.height;
    s.scale = scale;
    return formed;
}

#else  // no OpenCV in this build

struct MotionMeasurer::State {
    bool havePrev = false;
    long prevNumber = 0;
    int64_t prevTime = 0;
};

bool MotionMeasureAvailable() { return false; }

MotionMeasurer::MotionMeasurer(const MeasureConfig&) : state_(new State) {}
MotionMeasurer::~MotionMeasurer() = default;

bool MotionMeasurer::Add(const LumaFrame&, long number, int64_t timeNs, PairMotion* pair)
{
    State& s = *state_;
    const bool formed = s.havePrev;
    if (formed) {
        *pair = PairMotion();
        pair->number0 = s.prevNumber;
        pair->number1 = number;
        pair->t0Ns = s.prevTime;
        pair->t1Ns = timeNs;
        pair->why = "this build of quorvel has no OpenCV";
    }
    s.havePrev = true;
    s.prevNumber = number;
    s.prevTime = timeNs;
    return formed;
}

#endif

}  // namespace quorvel_tool

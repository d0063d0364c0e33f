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
    cv::Mat prev;
    std::vector<cv::Mat> prevPyramid;
};

bool MotionMeasureAvailable() { return true; }

MotionMeasurer::MotionMeasurer(const MeasureConfig& config) : state_(new State)
{
    state_->config = config;
    cv::setNumThreads(1);
}

MotionMeasurer::~MotionMeasurer() = default;

bool MotionMeasurer::Add(const LumaFrame& frame, long number, int64_t timeNs, PairMotion* pair)
{
    State& s = *state_;
    cv::Mat wrapped(frame.height, frame.width, CV_8UC1, const_cast<uint8_t*>(frame.pixels.data()));
    cv::Mat cur;
    double scale = 1;
    if (frame.width > s.config.maxWidth) {
        cv::pyrDown(wrapped, cur);
        scale = 2;
    } else {
        cur = wrapped.clone();
    }
    const cv::Size win(21, 21);
    const int levels = 3;
    std::vector<cv::Mat> pyramid;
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
        if (!sameSize) {
            pair->why = "frame size changed";
        } else {
            std::vector<cv::Point2f> p0;
            const double minDistance = std::max(4.0, s.prev.cols / 40.0);
            cv::goodFeaturesToTrack(s.prev, p0, s.config.maxCorners, 0.01, minDistance, cv::noArray(), 7);
            std::vector<cv::Point2f> p1;
            std::vector<cv::Point2f> back;
            std::vector<uchar> st1;
            std::vector<uchar> st2;
            std::vector<float> err;
            const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
            if (!p0.empty()) {
                cv::calcOpticalFlowPyrLK(s.prevPyramid, pyramid, p0, p1, st1, err, win, levels, term);
                cv::calcOpticalFlowPyrLK(pyramid, s.prevPyramid, p1, back, st2, err, win, levels, term);
            }
            std::vector<cv::Point2f> a;
            std::vector<cv::Point2f> b;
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
                std::vector<uchar> inl;
                const cv::Mat m = cv::estimateAffinePartial2D(a, b, inl, cv::RANSAC, s.config.ransacPx / s.scale,
                                                              2000, 0.995, 10);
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
                if (m.empty() || n < s.config.minInliers) {
                    pair->why = "no similarity fits enough tracked points (" + std::to_string(n) + " of " +
                                std::to_string(a.size()) + ")";
                } else {
                    const double m00 = m.at<double>(0, 0);
                    const double m01 = m.at<double>(0, 1);
                    const double m10 = m.at<double>(1, 0);
                    const double m11 = m.at<double>(1, 1);
                    const double tx = m.at<double>(0, 2);
                    const double ty = m.at<double>(1, 2);
                    pair->ok = true;
                    pair->dx = (m00 * cx + m01 * cy + tx - cx) * s.scale;
                    pair->dy = (m10 * cx + m11 * cy + ty - cy) * s.scale;
                    pair->roll = std::atan2(m10, m00);
                    pair->scale = std::sqrt(m00 * m00 + m10 * m10);
                    pair->radius = std::sqrt(r2 / n) * s.scale;
                }
            }
        }
    }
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

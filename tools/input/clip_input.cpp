/*
 * Turns either files on disk or the built-in scene into one stream of frames, each with its time,
 * its gyro samples and a verdict on how well the log covers it. For files, opening settles what
 * stays constant over the clip: the frame clock, the shift between the user's clock and the
 * library's, and the shifted sample times used for the coverage check. Each Next call then builds
 * on the frame before it, so frames come in order and there is no way back. The scene needs no
 * shift and also fills in the truth.
 */
#include "input/clip_input.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvel_tool {
namespace {

int64_t MsToNs(double ms) { return static_cast<int64_t>(std::llround(ms * 1e6)); }

// The library reads a time at or below 0 ms as "no time" (no previous frame, an empty gyro window), so the earliest
// frame or gyro time is brought to 1 s when it lies below that: in whole milliseconds, so that the library's
// truncation to milliseconds gives the same steps.
int64_t ClockShiftFor(int64_t earliestFrameNs, int64_t firstGyroNs)
{
    constexpr int64_t kEarliest = 1000000000;
    constexpr int64_t kMs = 1000000;
    // Without a log the caller passes INT64_MAX as the gyro time, so the frame time alone decides.
    const int64_t earliest = std::min(earliestFrameNs, firstGyroNs);
    if (earliest >= kEarliest) {
        return 0;
    }
    const int64_t need = kEarliest - earliest;
    // Rounds up, never down, so the earliest time cannot end below 1 s. An earliest time of
    // 250,400,000 ns needs 749,600,000; the shift becomes 750,000,000 and that time lands on
    // 1,000,400,000.
    return (need + kMs - 1) / kMs * kMs;
}

class FileInput : public ClipInput {
public:
    bool Open(const FileInputConfig& c, std::string* error)
    {
        config_ = c;
        // The source is opened first because its own frame rate may be needed for the frame clock
        // below.
        source_ = OpenFrameSource(c.input, error);
        if (!source_) {
            return false;
        }
        if (!c.gyroPath.empty() && !gyro_.Load(c.gyroPath, c.gyroFormat, error)) {
            return false;
        }
        if (!c.frameTimesPath.empty()) {
            if (!times_.Load(c.frameTimesPath, error)) {
                return false;
            }
        } else {
            double fps = c.fps;
            // The rate is chosen in this order: the user's fps, the source's rate, then 30. With a
            // frame times file none of this runs and fps_ stays 0.
            if (fps <= 0 && source_->RateNum() > 0 && source_->RateDen() > 0) {
                fps = static_cast<double>(source_->RateNum()) / source_->RateDen();
            }
            fps_ = fps > 0 ? fps : 30.0;
            times_.SetRate(fps_, c.startNs);
        }
        // The clock offset is included here because Next adds it to every frame time; a negative
        // offset could otherwise push the first frame below 1 s again. The first sample stands for
        // the earliest gyro time, so the log has to be in time order.
        shiftNs_ = ClockShiftFor(times_.EarliestNs() + MsToNs(c.clockOffsetMs),
                                 gyro_.Empty() ? INT64_MAX : gyro_.Samples().front().timestampNs);
        std::vector<int64_t> shifted;
        shifted.reserve(gyro_.Samples().size());
        for (const GyroSample& g : gyro_.Samples()) {
            shifted.push_back(g.timestampNs + shiftNs_);
        }
        coverage_.SetSamples(shifted);
        return true;
    }

    ReadStatus Next(InputFrame* f, std::string* error) override
    {
        const ReadStatus s = source_->Next(&f->frame, &f->number, error);
        if (s != ReadStatus::kFrame) {
            return s;
        }
        int64_t t = 0;
        // Lookup gets both the count of frames delivered so far and the source's own number for
        // this frame. The count goes up only after the lookup, so it starts at 0.
        if (!times_.Lookup(index_, f->number, &t, error)) {
            return ReadStatus::kError;
        }
        ++index_;
        f->timeNs = t + MsToNs(config_.clockOffsetMs);
        f->libraryTimeNs = f->timeNs + shiftNs_;
        f->truth = FrameTruth();
        // Samples slightly later than the frame count as arrived with it. This limit is still on
        // the user's clock; the shift is passed separately to TakeUntil.
        const int64_t arrived = f->timeNs + MsToNs(config_.gyroLookaheadMs);
        gyro_.TakeUntil(arrived, config_.axes, &f->gyro, shiftNs_);
        if (gyro_.Empty()) {
            // The count was already raised, so 1 means the first frame, which has no earlier frame
            // to form an interval with.
            f->cover = GyroCover::kNoLog;
        } else if (index_ == 1) {
            f->cover = GyroCover::kFirstFrame;
        } else {
            // The coverage object was filled with shifted sample times, so all three arguments
            // have to be on the library's clock, hence the shift added to the arrival limit.
            f->cover = coverage_.Check(prevLibraryNs_, f->libraryTimeNs, arrived + shiftNs_);
        }
        prevLibraryNs_ = f->libraryTimeNs;
        return ReadStatus::kFrame;
    }
    int64_t ClockShiftNs() const override { return shiftNs_; }
    bool GyroRangeNs(int64_t* first, int64_t* last) const override
    {
        if (gyro_.Empty()) {
            return false;
        }
        *first = gyro_.Samples().front().timestampNs;
        *last = gyro_.Samples().back().timestampNs;
        return true;
    }
    long FrameCount() const override { return source_->FrameCount(); }
    std::string FrameName(long number) const override { return source_->FrameName(number); }

    bool HasGyro() const override { return !gyro_.Empty(); }
    int RateNum() const override
    {
        // RateNum and RateDen must test the same condition, or the numerator of one rate would be
        // paired with the denominator of another. The fallback is in thousandths: 29.97 fps gives
        // 29970 over 1000.
        if (source_->RateNum() > 0 && config_.fps <= 0) {
            return source_->RateNum();
        }
        return static_cast<int>(std::lround((fps_ > 0 ? fps_ : 30.0) * 1000));
    }
    int RateDen() const override { return source_->RateNum() > 0 && config_.fps <= 0 ? source_->RateDen() : 1000; }
    std::string Describe() const override { return config_.input + " (" + source_->Describe() + ")"; }

private:
    FileInputConfig config_;
    std::unique_ptr<FrameSource> source_;
    GyroLog gyro_;
    FrameTimes times_;
    double fps_ = 0;
    long index_ = 0;
    int64_t shiftNs_ = 0;
    int64_t prevLibraryNs_ = 0;
    GyroCoverage coverage_;
};

class DemoInput : public ClipInput {
public:
    // scene_ is declared before gyro_, so the scene and its trace are complete when the log is
    // filled from it.
    explicit DemoInput(const DemoConfig& c) : scene_(c) { gyro_.Set(scene_.Gyro()); }

    ReadStatus Next(InputFrame* f, std::string*) override
    {
        if (next_ >= scene_.Frames()) {
            return ReadStatus::kEnd;
        }
        scene_.Render(next_, &f->frame, &f->truth);
        f->number = next_;
        f->timeNs = scene_.FrameTimeNs(next_);
        // The samples up to a few milliseconds past the frame time have arrived when the frame is processed.
        f->libraryTimeNs = f->timeNs;
        gyro_.TakeUntil(f->timeNs + 10000000, axes_, &f->gyro);
        // No check is needed after the first frame: the trace starts with the clip and runs about
        // 0.1 s past its end, well beyond the 10 ms taken here.
        f->cover = next_ == 0 ? GyroCover::kFirstFrame : GyroCover::kCovered;
        ++next_;
        return ReadStatus::kFrame;
    }
    bool HasGyro() const override { return true; }
    bool GyroRangeNs(int64_t* first, int64_t* last) const override
    {
        if (gyro_.Empty()) {
            return false;
        }
        *first = gyro_.Samples().front().timestampNs;
        *last = gyro_.Samples().back().timestampNs;
        return true;
    }
    long FrameCount() const override { return scene_.Frames(); }
    int RateNum() const override { return static_cast<int>(std::lround(scene_.Config().fps * 1000)); }
    int RateDen() const override { return 1000; }
    std::string Describe() const override
    {
        return std::string("built-in scene \"") + DemoKindName(scene_.Config().kind) + "\", " +
               std::to_string(scene_.Frames()) + " frames";
    }

private:
    DemoScene scene_;
    GyroLog gyro_;
    AxisMap axes_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<ClipInput> OpenFileInput(const FileInputConfig& config, std::string* error)
{
    auto in = std::make_unique<FileInput>();
    if (!in->Open(config, error)) {
        return nullptr;
    }
    return in;
}

std::unique_ptr<ClipInput> OpenDemoInput(const DemoConfig& config) { return std::make_unique<DemoInput>(config); }

}  // namespace quorvel_tool

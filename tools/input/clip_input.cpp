#include "input/clip_input.h"

#include <cmath>

namespace quorvel_tool {
namespace {

int64_t MsToNs(double ms) { return static_cast<int64_t>(std::llround(ms * 1e6)); }

class FileInput : public ClipInput {
public:
    bool Open(const FileInputConfig& c, std::string* error)
    {
        config_ = c;
        source_ = OpenFrameSource(c.input, error);
        if (!source_) {
            return false;
        }
        if (!c.gyroPath.empty() && !gyro_.Load(c.gyroPath, error)) {
            return false;
        }
        if (!c.frameTimesPath.empty()) {
            if (!times_.Load(c.frameTimesPath, error)) {
                return false;
            }
        } else {
            double fps = c.fps;
            if (fps <= 0 && source_->RateNum() > 0 && source_->RateDen() > 0) {
                fps = static_cast<double>(source_->RateNum()) / source_->RateDen();
            }
            fps_ = fps > 0 ? fps : 30.0;
            times_.SetRate(fps_, c.startNs);
        }
        return true;
    }

    ReadStatus Next(InputFrame* f, std::string* error) override
    {
        const ReadStatus s = source_->Next(&f->frame, &f->number, error);
        if (s != ReadStatus::kFrame) {
            return s;
        }
        int64_t t = 0;
        if (!times_.Lookup(index_, f->number, &t, error)) {
            return ReadStatus::kError;
        }
        ++index_;
        f->timeNs = t + MsToNs(config_.clockOffsetMs);
        f->truth = FrameTruth();
        gyro_.TakeUntil(f->timeNs + MsToNs(config_.gyroLookaheadMs), config_.axes, &f->gyro);
        return ReadStatus::kFrame;
    }

    bool HasGyro() const override { return !gyro_.Empty(); }
    int RateNum() const override
    {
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
};

class DemoInput : public ClipInput {
public:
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
        gyro_.TakeUntil(f->timeNs + 10000000, axes_, &f->gyro);
        ++next_;
        return ReadStatus::kFrame;
    }
    bool HasGyro() const override { return true; }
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

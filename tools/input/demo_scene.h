// The built-in scene of `quorvel demo`: a textured background seen by a camera that turns (a synthetic gyro trace,
// the frames rendered through the same rotations), optionally with a textured object that enters, crosses and
// leaves. Because it is made here, the truth is known: when the object moves and where its box is.
#ifndef QUORVEL_TOOLS_INPUT_DEMO_SCENE_H
#define QUORVEL_TOOLS_INPUT_DEMO_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/luma_frame.h"
#include "input/gyro_log.h"
#include "output/frame_record.h"

namespace quorvel_tool {

enum class DemoKind {
    kObject,       // shaking camera, an object crosses
    kStill,        // still camera, nothing moves
    kShake,        // shaking camera, nothing moves in the scene
    kStillObject,  // still camera, an object crosses
};

bool ParseDemoKind(const std::string& text, DemoKind* kind);
const char* DemoKindName(DemoKind kind);

struct DemoConfig {
    DemoKind kind = DemoKind::kObject;
    int frames = 150;
    double fps = 30.0;
    int width = 768;
    int height = 576;
    double focal = 555.5;     // pixels, for the width above; the library's reference camera
    double shakeRate = 0.15;  // rad/s, peak angular rate of each shaking axis (a hand-held phone)
    double gyroHz = 400.0;
    int64_t startNs = 1000000000;
    int objectSize = 96;        // pixels, square
    double objectSpeed = 9.6;   // pixels per frame, left to right
    int objectEnterFrame = 20;  // first frame in which the object enters at the left edge
    uint32_t seed = 1;
};

class DemoScene {
public:
    explicit DemoScene(const DemoConfig& config);

    int Frames() const { return config_.frames; }
    int64_t FrameTimeNs(int k) const;
    // The gyro trace in the log axes that the default --gyro-axes maps to the library unchanged.
    const std::vector<GyroSample>& Gyro() const { return gyro_; }
    void Render(int k, LumaFrame* frame, FrameTruth* truth) const;
    const DemoConfig& Config() const { return config_; }

    // Camera orientation at frame k (row-major 3x3): a pixel q of the reference view appears at K M K^-1 q.
    const double* Orientation(int k) const { return &orientation_[9 * static_cast<size_t>(k)]; }

private:
    bool Shakes() const { return config_.kind == DemoKind::kObject || config_.kind == DemoKind::kShake; }
    bool HasObject() const { return config_.kind == DemoKind::kObject || config_.kind == DemoKind::kStillObject; }
    // Library-frame angular rate (about image x, image y, optical axis) at time t seconds after the start.
    void Rate(double t, double w[3]) const;
    double ObjectLeft(int k) const;  // reference-view x of the object's left edge in frame k

    // The textures, sampled once on a pixel grid: the background over the reference view and a margin wider than
    // any shake turns it, the object over its own square. Rendering then interpolates instead of re-evaluating.
    double Background(double x, double y) const;
    double ObjectTexture(double x, double y) const;

    DemoConfig config_;
    std::vector<float> background_;
    int bgLeft_ = 0;
    int bgTop_ = 0;
    int bgWidth_ = 0;
    int bgHeight_ = 0;
    std::vector<float> object_;
    std::vector<GyroSample> gyro_;
    std::vector<double> orientation_;
    double phase_[6];
};

// Procedural texture in [0, 255], smooth at the scale of a few pixels, defined everywhere.
double DemoTexture(double x, double y, uint32_t seed, double cell);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_DEMO_SCENE_H

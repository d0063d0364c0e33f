/*
 * Builds a synthetic clip whose gyro trace and pictures come from the same angular rate function,
 * so the two agree by construction. The constructor does the lasting work in order: textures,
 * random phases, gyro samples, then one camera orientation per frame. Rendering only reads these
 * results, so frames can be drawn in any order and repeated with the same outcome. For each pixel
 * it turns the view ray back into the reference view and samples the object or the background
 * there; the object's box goes the opposite way to become the truth.
 */
#include "input/demo_scene.h"

#include <algorithm>
#include <cmath>

namespace quorvel_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates, which the background
    // margin uses, hash as well as positive ones.
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Keeps 24 bits and divides by 2^24, giving a value from 0 up to but not including 1.
double Lattice(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / 16777216.0; }

double ValueNoise(double x, double y, uint32_t seed)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx);
    const int32_t iy = static_cast<int32_t>(fy);
    double tx = x - fx;
    double ty = y - fy;
    // Smooths the position within the cell so the slope is zero at both ends and no crease shows
    // at cell borders. A position of 0.25 becomes 0.0625 * 2.5 = 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = Lattice(ix, iy, seed);
    const double b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed);
    const double d = Lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Rodrigues: rotation matrix of rotation vector v.
void RotationOf(const double v[3], double r[9])
{
    const double th = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector gets a zero axis instead of a division by zero; with cosine 1 and sine 0 the
    // result is the identity. The still camera depends on this.
    const double kx = th > 0 ? v[0] / th : 0;
    const double ky = th > 0 ? v[1] / th : 0;
    const double kz = th > 0 ? v[2] / th : 0;
    const double c = std::cos(th);
    const double s = std::sin(th);
    const double t = 1 - c;
    r[0] = c + kx * kx * t;
    r[1] = kx * ky * t - kz * s;
    r[2] = kx * kz * t + ky * s;
    r[3] = ky * kx * t + kz * s;
    r[4] = c + ky * ky * t;
    r[5] = ky * kz * t - kx * s;
    r[6] = kz * kx * t - ky * s;
    r[7] = kz * ky * t + kx * s;
    r[8] = c + kz * kz * t;
}

void Multiply(const double a[9], const double b[9], double out[9])
{
    // The product is built in a local array so that out may be one of the inputs, as in the
    // integration loop where m is both.
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    std::copy(r, r + 9, out);
}

}  // namespace

bool ParseDemoKind(const std::string& text, DemoKind* kind)
{
    if (text == "object") {
        *kind = DemoKind::kObject;
    } else if (text == "still") {
        *kind = DemoKind::kStill;
    } else if (text == "shake") {
        *kind = DemoKind::kShake;
    } else if (text == "still-object") {
        *kind = DemoKind::kStillObject;
    } else {
        // An unknown name leaves *kind as it was. The names accepted here must match those
        // DemoKindName returns.
        return false;
    }
    return true;
}

const char* DemoKindName(DemoKind kind)
{
    switch (kind) {
        case DemoKind::kObject: return "object";
        case DemoKind::kStill: return "still";
        case DemoKind::kShake: return "shake";
        case DemoKind::kStillObject: return "still-object";
    }
    return "?";
}

double DemoTexture(double x, double y, uint32_t seed, double cell)
{
    // Three octaves: broad shading, mid-size blobs, and fine grain that survives the quarter-size reduction.
    const double v = 0.45 * ValueNoise(x / (4 * cell), y / (4 * cell), seed) +
                     0.35 * ValueNoise(x / (1.7 * cell), y / (1.7 * cell), seed + 101) +
                     0.20 * ValueNoise(x / (0.8 * cell), y / (0.8 * cell), seed + 202);
    // The weights above add up to 1, so v averages around 0.5 and maps to about 128. The gain
    // raises contrast: 0.9 becomes about 240, and values beyond roughly 0.04 and 0.95 are cut to 0
    // and 255.
    return std::clamp((v - 0.5) * 2.2 * 127.0 + 128.0, 0.0, 255.0);
}

double Bilinear(const std::vector<float>& img, int w, int h, double x, double y)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double tx = x - fx;
    const double ty = y - fy;
    // Only the right and lower neighbours are limited to the image. The caller must keep x within
    // 0 to w - 1 and y within 0 to h - 1; at exactly w - 1 the fraction is 0 and the last column
    // is used alone.
    const int x1 = std::min(ix + 1, w - 1);
    const int y1 = std::min(iy + 1, h - 1);
    const float* r0 = &img[static_cast<size_t>(iy) * w];
    const float* r1 = &img[static_cast<size_t>(y1) * w];
    const double top = r0[ix] + (r0[x1] - r0[ix]) * tx;
    const double bottom = r1[ix] + (r1[x1] - r1[ix]) * tx;
    return top + (bottom - top) * ty;
}

DemoScene::DemoScene(const DemoConfig& config) : config_(config)
{
    const int margin = 256;
    // Grid cell (0, 0) holds the texture at (-256, -256) of the reference view. With the default
    // size the grid is 1280 by 1088.
    bgLeft_ = -margin;
    bgTop_ = -margin;
    bgWidth_ = config.width + 2 * margin;
    bgHeight_ = config.height + 2 * margin;
    background_.resize(static_cast<size_t>(bgWidth_) * bgHeight_);
    for (int y = 0; y < bgHeight_; ++y) {
        for (int x = 0; x < bgWidth_; ++x) {
            background_[static_cast<size_t>(y) * bgWidth_ + x] =
                static_cast<float>(DemoTexture(x + bgLeft_, y + bgTop_, config.seed, 12.0));
        }
    }
    // One sample more than the object's width, so interpolation just inside the right and bottom
    // edges still has a neighbour.
    const int os = std::max(config.objectSize, 1) + 1;
    object_.resize(static_cast<size_t>(os) * os);
    for (int y = 0; y < os; ++y) {
        for (int x = 0; x < os; ++x) {
            object_[static_cast<size_t>(y) * os + x] = static_cast<float>(DemoTexture(x, y, config.seed + 7, 5.0));
        }
    }

    // A small generator seeded from the config gives six phases from 0 to below 2 pi, so a seed
    // always yields the same shake. This must come before the first call of Rate, which reads
    // them.
    uint32_t s = config.seed * 2654435761u + 12345u;
    for (double& p : phase_) {
        s = s * 1664525u + 1013904223u;
        p = (s >> 8) / 16777216.0 * 2 * kPi;
    }
    // Gyro samples over the whole clip and a little beyond, so the last frame's time is bracketed.
    const double duration = config.frames / config.fps + 0.1;
    // With the defaults this covers 5.1 s at 2.5 ms per sample, about 2040 samples.
    const int samples = static_cast<int>(duration * config.gyroHz) + 1;
    gyro_.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = i / config.gyroHz;
        double w[3];
        Rate(t, w);
        GyroSample g{};
        g.timestampNs = config.startNs + static_cast<int64_t>(std::llround(t * 1e9));
        // Log axes x, y, z go to the library unchanged; it integrates y as the turn about the image x axis.
        g.x = w[1];
        g.y = w[0];
        g.z = w[2];
        gyro_.push_back(g);
    }
    // Orientation at each frame: M' = [w]x M integrated in small exact rotation steps.
    orientation_.assign(9 * static_cast<size_t>(std::max(config.frames, 1)), 0.0);
    // Starts from the identity, so frame 0 is exactly the reference view. Both m and t carry on
    // from frame to frame.
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t = 0;
    const double step = 0.0002;
    for (int k = 0; k < config.frames; ++k) {
        const double tk = k / config.fps;
        // Takes as many full steps as fit before the frame time. At 30 fps, frame 1 lies at
        // 0.03333 s: 166 steps reach 0.0332 s and about 0.00013 s is left over.
        while (t + step <= tk) {
            double w[3];
            // The rate is taken in the middle of the step, which follows a changing rate more
            // closely than its value at the start.
            Rate(t + step / 2, w);
            const double v[3] = {w[0] * step, w[1] * step, w[2] * step};
            double r[9];
            RotationOf(v, r);
            // The new turn goes on the left because the rate is given in the camera's own current
            // axes; swapping the factors would turn about the reference axes instead.
            Multiply(r, m, m);
            t += step;
        }
        // The leftover goes into a copy, mk, and not into m, so the running integration stays on
        // its even steps whatever the frame rate is.
        const double rest = tk - t;
        double w[3];
        Rate(t + rest / 2, w);
        const double v[3] = {w[0] * rest, w[1] * rest, w[2] * rest};
        double r[9];
        RotationOf(v, r);
        double mk[9];
        Multiply(r, m, mk);
        std::copy(mk, mk + 9, &orientation_[9 * static_cast<size_t>(k)]);
    }
}

void DemoScene::Rate(double t, double w[3]) const
{
    if (!Shakes()) {
        w[0] = w[1] = w[2] = 0;
        return;
    }
    // The weights of each pair add up to 1, so no axis exceeds its peak: the rate itself for the
    // first two, 0.3 of it for the optical axis. With 0.15 rad/s that is 0.045.
    const double a = config_.shakeRate;
    w[0] = a * (0.6 * std::sin(2 * kPi * 1.3 * t + phase_[0]) + 0.4 * std::sin(2 * kPi * 3.7 * t + phase_[1]));
    w[1] = a * (0.6 * std::sin(2 * kPi * 1.1 * t + phase_[2]) + 0.4 * std::sin(2 * kPi * 4.3 * t + phase_[3]));
    w[2] = 0.3 * a * (0.7 * std::sin(2 * kPi * 0.9 * t + phase_[4]) + 0.3 * std::sin(2 * kPi * 2.9 * t + phase_[5]));
}

double DemoScene::Background(double x, double y) const
{
    const double gx = x - bgLeft_;
    const double gy = y - bgTop_;
    // Stops one sample short of the far edges so that Bilinear has all four neighbours. Positions
    // outside fall through to the direct formula, which must use the same seed and cell size as
    // the grid or a seam would show.
    if (gx >= 0 && gy >= 0 && gx < bgWidth_ - 1 && gy < bgHeight_ - 1) {
        return Bilinear(background_, bgWidth_, bgHeight_, gx, gy);
    }
    return DemoTexture(x, y, config_.seed, 12.0);
}

double DemoScene::ObjectTexture(double x, double y) const
{
    const int os = config_.objectSize + 1;
    // The clamp keeps the position inside what Bilinear may index, even if rounding puts it
    // slightly outside.
    return Bilinear(object_, os, os, std::clamp(x, 0.0, os - 1.0), std::clamp(y, 0.0, os - 1.0));
}

int64_t DemoScene::FrameTimeNs(int k) const
{
    // Computed from k each time and not summed, so rounding does not build up: at 30 fps, frames 1
    // and 2 lie 33,333,333 and 66,666,667 ns after the start.
    return config_.startNs + static_cast<int64_t>(std::llround(k / config_.fps * 1e9));
}

double DemoScene::ObjectLeft(int k) const
{
    // At the entry frame the right edge just touches x = 0. With the defaults the left edge is at
    // -96 in frame 20, at -86.4 in frame 21, and reaches 768 in frame 110.
    return -config_.objectSize + (k - config_.objectEnterFrame) * config_.objectSpeed;
}

void DemoScene::Render(int k, LumaFrame* frame, FrameTruth* truth) const
{
    const int W = config_.width;
    const int H = config_.height;
    const double f = config_.focal;
    const double cx = W / 2.0;
    const double cy = H / 2.0;
    const double* m = Orientation(k);
    frame->Resize(W, H);
    // The object lives in the reference view, on a horizontal path through the middle.
    const double objLeft = ObjectLeft(k);
    // The object's centre lies 20 pixels below the middle: with the defaults it spans rows 260 to
    // 356.
    const double objTop = H / 2.0 - config_.objectSize / 2.0 + 20;
    const double objRight = objLeft + config_.objectSize;
    const double objBottom = objTop + config_.objectSize;
    const bool object = HasObject();
    for (int y = 0; y < H; ++y) {
        uint8_t* row = frame->Row(y);
        for (int x = 0; x < W; ++x) {
            // Reference-view position of this pixel: q = K M^T K^-1 p.
            const double rx = (x - cx) / f;
            const double ry = (y - cy) / f;
            // Reads m by columns, which is its transpose and, for a rotation, its inverse. Going
            // from output pixel to source gives each pixel exactly one value, so no holes appear.
            const double dx = m[0] * rx + m[3] * ry + m[6];
            const double dy = m[1] * rx + m[4] * ry + m[7];
            const double dz = m[2] * rx + m[5] * ry + m[8];
            const double qx = f * dx / dz + cx;
            const double qy = f * dy / dz + cy;
            double v;
            if (object && qx >= objLeft && qx < objRight && qy >= objTop && qy < objBottom) {
                v = ObjectTexture(qx - objLeft, qy - objTop);
            } else {
                v = Background(qx, qy);
            }
            // Both textures stay within 0 to 255 and interpolation cannot leave that range, so the
            // cast does not wrap.
            row[x] = static_cast<uint8_t>(std::lround(v));
        }
    }
    *truth = FrameTruth();
    // Set before the early return: in a scene without an object, the absence of motion is itself
    // known.
    truth->known = true;
    if (!object) {
        return;
    }
    // The object's box in this frame: its corners carried through K M K^-1, clipped to the picture.
    const double corners[4][2] = {{objLeft, objTop}, {objRight, objTop}, {objLeft, objBottom}, {objRight, objBottom}};
    double l = 1e9;
    double t = 1e9;
    double r = -1e9;
    double b = -1e9;
    for (const auto& c : corners) {
        const double rx = (c[0] - cx) / f;
        const double ry = (c[1] - cy) / f;
        // Reads m by rows, the forward direction, because these points go from the reference view
        // into the frame.
        const double dx = m[0] * rx + m[1] * ry + m[2];
        const double dy = m[3] * rx + m[4] * ry + m[5];
        const double dz = m[6] * rx + m[7] * ry + m[8];
        l = std::min(l, f * dx / dz + cx);
        r = std::max(r, f * dx / dz + cx);
        t = std::min(t, f * dy / dz + cy);
        b = std::max(b, f * dy / dz + cy);
    }
    // Rounds outward so partly covered pixels belong to the box, then clips. Right and bottom are
    // exclusive: with a still camera, edges at -86.4 and 9.6 give 0 and 10, which is columns 0 to
    // 9.
    const int il = std::clamp(static_cast<int>(std::floor(l)), 0, W);
    const int ir = std::clamp(static_cast<int>(std::ceil(r)), 0, W);
    const int it = std::clamp(static_cast<int>(std::floor(t)), 0, H);
    const int ib = std::clamp(static_cast<int>(std::ceil(b)), 0, H);
    // A box wholly outside collapses in the clip: edges at -192 and -96 both become 0, and the
    // zero width means not visible.
    truth->objectVisible = ir > il && ib > it;
    // The object's path has no pause in it, so being visible is enough to count as moving.
    truth->objectMoving = truth->objectVisible;
    if (truth->objectVisible) {
        truth->box[0] = il;
        truth->box[1] = it;
        truth->box[2] = ir;
        truth->box[3] = ib;
    }
}

}  // namespace quorvel_tool

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "input/demo_scene.h"

namespace quorvel_tool {
namespace {

DemoConfig Small(DemoKind kind)
{
    DemoConfig c;
    c.kind = kind;
    c.frames = 60;
    return c;
}

TEST(DemoScene, StillSceneIsTheSamePictureEveryFrame)
{
    DemoScene scene(Small(DemoKind::kStill));
    LumaFrame first;
    LumaFrame f;
    FrameTruth truth;
    scene.Render(0, &first, &truth);
    EXPECT_TRUE(truth.known);
    EXPECT_FALSE(truth.objectVisible);
    for (int k : {1, 30, 59}) {
        scene.Render(k, &f, &truth);
        EXPECT_EQ(f.pixels, first.pixels) << "frame " << k;
        EXPECT_FALSE(truth.objectMoving);
    }
    for (const GyroSample& g : scene.Gyro()) {
        ASSERT_EQ(g.x, 0.0);
        ASSERT_EQ(g.y, 0.0);
        ASSERT_EQ(g.z, 0.0);
    }
}

TEST(DemoScene, TextureHasContrastAtTheFlowScale)
{
    // The flow runs at a quarter of the size; the texture must still vary over 4 x 4 pixel cells there.
    DemoScene scene(Small(DemoKind::kStill));
    LumaFrame f;
    FrameTruth truth;
    scene.Render(0, &f, &truth);
    double sum = 0;
    double sum2 = 0;
    for (uint8_t v : f.pixels) {
        sum += v;
        sum2 += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(f.pixels.size());
    const double sd = std::sqrt(sum2 / n - (sum / n) * (sum / n));
    EXPECT_GT(sd, 30.0);
    long steps = 0;
    for (int y = 0; y < f.height; y += 16) {
        for (int x = 16; x < f.width; x += 16) {
            steps += std::abs(f.Row(y)[x] - f.Row(y)[x - 16]) > 10;
        }
    }
    EXPECT_GT(steps, (f.width / 16) * (f.height / 16) / 2);
}

// With a still camera only the object changes the picture: every changed pixel lies in its box of this frame or
// of the one before, so the truth box is where the motion is.
TEST(DemoScene, ObjectBoxHoldsEveryChangedPixel)
{
    DemoConfig c = Small(DemoKind::kStillObject);
    c.frames = 150;
    DemoScene scene(c);
    LumaFrame prev;
    LumaFrame cur;
    FrameTruth prevTruth;
    FrameTruth truth;
    scene.Render(0, &prev, &prevTruth);
    int visible = 0;
    int firstVisible = -1;
    int lastVisible = -1;
    for (int k = 1; k < c.frames; ++k) {
        scene.Render(k, &cur, &truth);
        long changed = 0;
        for (int y = 0; y < cur.height; ++y) {
            for (int x = 0; x < cur.width; ++x) {
                if (cur.Row(y)[x] == prev.Row(y)[x]) {
                    continue;
                }
                ++changed;
                auto inside = [&](const FrameTruth& t) {
                    return t.objectVisible && x >= t.box[0] && x < t.box[2] && y >= t.box[1] && y < t.box[3];
                };
                ASSERT_TRUE(inside(truth) || inside(prevTruth)) << "frame " << k << " pixel " << x << "," << y;
            }
        }
        if (truth.objectVisible) {
            ++visible;
            firstVisible = firstVisible < 0 ? k : firstVisible;
            lastVisible = k;
            EXPECT_TRUE(truth.objectMoving);
            EXPECT_GT(changed, 0) << "frame " << k;
        }
        prev = cur;
        prevTruth = truth;
    }
    // Enters at frame 20 from the left edge, crosses 768 + 96 pixels at 9.6 pixels per frame, and is gone well
    // before the end, so the empty frames after it test the release of the motion flag.
    EXPECT_EQ(firstVisible, 21);
    EXPECT_GE(lastVisible, 105);
    EXPECT_LE(lastVisible, 115);
    EXPECT_EQ(visible, lastVisible - firstVisible + 1);
}

// The gyro trace and the rendered rotation agree: integrating the samples between two frame times gives the
// rotation that carries one frame's orientation to the next.
TEST(DemoScene, GyroTraceIntegratesToTheRenderedRotation)
{
    DemoScene scene(Small(DemoKind::kShake));
    const auto& gyro = scene.Gyro();
    ASSERT_GT(gyro.size(), 100u);
    EXPECT_NEAR((gyro[1].timestampNs - gyro[0].timestampNs) * 1e-9, 1.0 / 400, 1e-9);
    double peak = 0;
    for (int k = 10; k < 50; k += 7) {
        const int64_t t0 = scene.FrameTimeNs(k - 1);
        const int64_t t1 = scene.FrameTimeNs(k);
        // Trapezoid over the samples, in the library's axes: about image x is the log's y, about image y its x.
        double v[3] = {0, 0, 0};
        for (size_t i = 1; i < gyro.size(); ++i) {
            const int64_t a = std::max(gyro[i - 1].timestampNs, t0);
            const int64_t b = std::min(gyro[i].timestampNs, t1);
            if (b <= a) {
                continue;
            }
            const double dt = (b - a) * 1e-9;
            v[0] += 0.5 * (gyro[i - 1].y + gyro[i].y) * dt;
            v[1] += 0.5 * (gyro[i - 1].x + gyro[i].x) * dt;
            v[2] += 0.5 * (gyro[i - 1].z + gyro[i].z) * dt;
        }
        // M_k M_{k-1}^T is the frame-to-frame rotation; for these small angles its skew part is the rotation vector.
        const double* a = scene.Orientation(k);
        const double* b = scene.Orientation(k - 1);
        double r[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r[3 * i + j] = a[3 * i] * b[3 * j] + a[3 * i + 1] * b[3 * j + 1] + a[3 * i + 2] * b[3 * j + 2];
            }
        }
        const double w[3] = {(r[7] - r[5]) / 2, (r[2] - r[6]) / 2, (r[3] - r[1]) / 2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(w[i], v[i], 2e-5) << "frame " << k << " axis " << i;
            peak = std::max(peak, std::fabs(v[i]));
        }
    }
    // A hand-held shake: a few pixels per frame at f = 555.5, not a whip pan.
    EXPECT_GT(peak * 555.5, 0.5);
    EXPECT_LT(peak * 555.5, 8.0);
}

TEST(DemoScene, SameSeedSameBytes)
{
    DemoScene a(Small(DemoKind::kObject));
    DemoScene b(Small(DemoKind::kObject));
    DemoConfig other = Small(DemoKind::kObject);
    other.seed = 2;
    DemoScene c(other);
    LumaFrame fa;
    LumaFrame fb;
    LumaFrame fc;
    FrameTruth t;
    a.Render(30, &fa, &t);
    b.Render(30, &fb, &t);
    c.Render(30, &fc, &t);
    EXPECT_EQ(fa.pixels, fb.pixels);
    EXPECT_NE(fa.pixels, fc.pixels);
}

TEST(DemoScene, SceneNames)
{
    for (DemoKind k : {DemoKind::kObject, DemoKind::kStill, DemoKind::kShake, DemoKind::kStillObject}) {
        DemoKind parsed = DemoKind::kStill;
        ASSERT_TRUE(ParseDemoKind(DemoKindName(k), &parsed));
        EXPECT_EQ(parsed, k);
    }
    DemoKind parsed = DemoKind::kStill;
    EXPECT_FALSE(ParseDemoKind("walkers", &parsed));
}

}  // namespace
}  // namespace quorvel_tool

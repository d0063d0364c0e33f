// Rodrigues' formula on rotation vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "camera_motion/euler.h"

namespace {

using ZQ_ALGO::Euler;
using ZQ_ALGO::HomoMatrix;

// Rotation matrix of the vector (x, y, z) in double, from the axis-angle formula written out element by element.
void ReferenceRotation(double x, double y, double z, double r[9])
{
    // The vector's length is the rotation angle in radians and its direction is the axis.
    const double t = std::sqrt(x * x + y * y + z * z);
    const double c = std::cos(t);
    const double s = std::sin(t);
    // The guard avoids 0/0 for the zero vector. The axis is then zero, and with c = 1, s = 0 and v
    // = 0 the formula gives the identity.
    const double kx = t > 0 ? x / t : 0;
    const double ky = t > 0 ? y / t : 0;
    const double kz = t > 0 ? z / t : 0;
    const double v = 1 - c;
    r[0] = c + kx * kx * v;
    r[1] = kx * ky * v - kz * s;
    r[2] = kx * kz * v + ky * s;
    r[3] = ky * kx * v + kz * s;
    r[4] = c + ky * ky * v;
    r[5] = ky * kz * v - kx * s;
    r[6] = kz * kx * v - ky * s;
    r[7] = kz * ky * v + kx * s;
    r[8] = c + kz * kz * v;
}

TEST(EulerTest, ZeroVectorGivesExactlyTheIdentity)
{
    HomoMatrix r = Euler().GetRotationMat();
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.data[i], id[i]) << i;
    }
    EXPECT_TRUE(Euler().IsZero());
    // The largest component here is FLT_EPSILON and still counts as zero, whatever the signs of
    // the others; 1.2e-7, just above it, does not.
    EXPECT_TRUE(Euler(1e-7f, -1e-7f, 1.1920929e-7f).IsZero());
    EXPECT_FALSE(Euler(0, 0, 1.2e-7f).IsZero());
}

TEST(EulerTest, KnownRotationsAboutEachAxis)
{
    struct Case {
        // Same order as the Euler constructor, z first, while ReferenceRotation takes x first. The
        // first case is therefore a quarter turn about z.
        float z, y, x;
    };
    const Case cases[] = {
        {static_cast<float>(M_PI / 2), 0, 0},
        {0, 0, 0.1f},
        {0, -0.3f, 0},
        {0.02f, -0.01f, 0.005f},
    };
    for (const Case& c : cases) {
        HomoMatrix r = Euler(c.z, c.y, c.x).GetRotationMat();
        double ref[9];
        ReferenceRotation(c.x, c.y, c.z, ref);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(r.data[i], ref[i], 2e-6)
                << "element " << i << " of (" << c.x << "," << c.y << "," << c.z << ")";
        }
    }
    // The z-only quarter turn: [[0, -1, 0], [1, 0, 0], [0, 0, 1]].
    HomoMatrix q = Euler(static_cast<float>(M_PI / 2), 0, 0).GetRotationMat();
    // Unlike the symmetric terms, these two elements carry the sign of the sine, so swapping them
    // would mean a turn the other way.
    EXPECT_NEAR(q.data[1], -1.0f, 1e-6);
    EXPECT_NEAR(q.data[3], 1.0f, 1e-6);
    EXPECT_NEAR(q.data[0], 0.0f, 1e-6);
}

TEST(EulerTest, RandomVectorsAreOrthonormalRotations)
{
    std::mt19937 rng(5);
    // With components up to 0.5 the angle stays below sqrt(0.75), about 0.87 rad.
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (int i = 0; i < 300; ++i) {
        const float x = d(rng);
        const float y = d(rng);
        const float z = d(rng);
        HomoMatrix r = Euler(z, y, x).GetRotationMat();
        double ref[9];
        ReferenceRotation(x, y, z, ref);
        // Orthonormality is not computed separately; it follows, within the tolerance, from each
        // element being close to the reference rotation.
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(r.data[k], ref[k], 2e-6);
        }
    }
}

}  // namespace

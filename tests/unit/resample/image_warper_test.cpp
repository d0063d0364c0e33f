// The image warper: per-pixel reference with column-by-column accumulation, the exact cases of the motions it
// serves, the division guard, extreme homographies and its capacity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "resample/image_warper.h"
#include "support/alloc_fail.h"
#include "support/homography.h"
#include "support/log_capture.h"
#include "unit/resample/image_warper_test_peer.h"
#include "unit/resample/resample_reference.h"

namespace {

using quorvel_test::LogCapture;
using resample_ref::Plane;
using ZQ_ALGO::ImageWarper;

using quorvel_test::Motion;

// Each test starts from a fresh warper: the output pointer must be null until AllocateBuffer
// succeeds. These are EXPECT checks, so a failure is recorded and the warper is still returned to
// the caller.
std::unique_ptr<ImageWarper> MakeWarper()
{
    auto w = std::make_unique<ImageWarper>();
    EXPECT_EQ(Peer(*w).dst(), nullptr);
    EXPECT_TRUE(w->AllocateBuffer());
    return w;
}

// Returns a packed copy of the output, height * width bytes without stride padding, so a result
// kept from one call stays valid when the next call writes to the same buffer. The copy reads
// through the returned pointer, so sizes that GetWarp refuses with null must not go through here;
// the capacity test calls GetWarp directly for those.
Plane Warp(ImageWarper& w, const Plane& src, int height, int width, int stride, const CameraMotionResult& m)
{
    unsigned char* out = w.GetWarp(src.data(), height, width, stride, m);
    EXPECT_EQ(out, Peer(w).dst());
    return Plane(out, out + static_cast<size_t>(height) * width);
}

TEST(ImageWarper, AllocationFailureIsReportedSilently)
{
    ImageWarper w;
    LogCapture log;
    quorvel_test::ScopedAllocFailure fail(1);
    EXPECT_FALSE(w.AllocateBuffer());
    EXPECT_EQ(Peer(w).dst(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ImageWarper, IdentityCopiesAndPacksTheSource)
{
    auto w = MakeWarper();
    const CameraMotionResult identity = Motion({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // Height, width, stride. In the last entry the stride is smaller than the width, so source
    // rows overlap: row 1 starts at byte 20, inside row 0, and the whole source is 4 * 20 + 40 =
    // 120 bytes.
    const int sizes[][3] = {{1, 1, 1}, {3, 7, 9}, {48, 64, 64}, {17, 33, 40}, {5, 40, 20}};
    for (const auto& s : sizes) {
        const int h = s[0], wd = s[1], stride = s[2];
        // The last row carries no padding: 3 x 7 with stride 9 takes 2 * 9 + 7 = 25 bytes, not 27.
        const Plane src = resample_ref::RandomPlane(static_cast<size_t>(h - 1) * stride + wd, h * 7 + wd);
        const Plane out = Warp(*w, src, h, wd, stride, identity);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < wd; ++x) {
                ASSERT_EQ(out[static_cast<size_t>(y) * wd + x], src[static_cast<size_t>(y) * stride + x])
                    << h << " x " << wd << " stride " << stride << " at " << x << ", " << y;
            }
        }
    }
}

// Equality is exact, so the warper has to round as the reference does. That one adds h[0], h[3]
// and h[6] once per column; computing h[0] * x instead can differ in the last bits and pick a
// neighbouring pixel.
TEST(ImageWarper, MatchesTheAccumulatingReference)
{
    auto w = MakeWarper();
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> small(-0.05f, 0.05f);
    std::uniform_real_distribution<float> shift(-20.0f, 20.0f);
    // Small enough to keep the denominator clear of the division guard: at the far corner of the
    // 64 x 80 plane it moves by at most 0.0005 * (79 + 63) = 0.071, from a start of at least 0.95.
    std::uniform_real_distribution<float> persp(-0.0005f, 0.0005f);
    const int sizes[][3] = {{1, 1, 1}, {2, 3, 3}, {31, 45, 50}, {64, 80, 80}, {100, 17, 17}};
    for (int i = 0; i < 60; ++i) {
        const CameraMotionResult m = Motion({1 + small(rng), small(rng), shift(rng), small(rng), 1 + small(rng),
                                             shift(rng), persp(rng), persp(rng), 1 + small(rng)});
        for (const auto& s : sizes) {
            const Plane src = resample_ref::RandomPlane(static_cast<size_t>(s[0] - 1) * s[2] + s[1], i);
            const Plane expected = resample_ref::WarpNearest(src.data(), s[0], s[1], s[2], m.homoMat);
            ASSERT_EQ(Warp(*w, src, s[0], s[1], s[2], m), expected) << "homography " << i;
        }
    }
}

// A homography is defined up to scale, and a power of two changes only the exponent of each float.
// All sums therefore round alike and the factor cancels in the division, also when it is negative.
// Other factors could round differently.
TEST(ImageWarper, ScalingByAPowerOfTwoChangesNothing)
{
    auto w = MakeWarper();
    const CameraMotionResult base = Motion({0.99f, 0.02f, 3.3f, -0.015f, 1.01f, -2.7f, 0.0002f, -0.0001f, 1.0f});
    const Plane src = resample_ref::RandomPlane(60 * 90, 11);
    const Plane expected = Warp(*w, src, 60, 90, 90, base);
    // Even at 0.0625 the denominator stays near 0.062, far above the 1e-6 guard, which does not
    // scale with the matrix.
    for (float factor : {2.0f, 0.5f, -1.0f, -4.0f, 0.125f, 1024.0f, -0.0625f}) {
        CameraMotionResult scaled = base;
        for (float& v : scaled.homoMat) {
            v *= factor;
        }
        EXPECT_EQ(Warp(*w, src, 60, 90, 90, scaled), expected) << factor;
    }
}

TEST(ImageWarper, SubPixelTranslationsRoundAndTruncate)
{
    auto w = MakeWarper();
    const int h = 8;
    const int wd = 64;
    const Plane src = resample_ref::RandomPlane(h * wd, 6);
    // u = x + 0.6 rounds to x + 1: the last column falls outside.
    const Plane right = Warp(*w, src, h, wd, wd, Motion({1, 0, 0.6f, 0, 1, 0, 0, 0, 1}));
    // u = x - 0.6 gives x - 1, and at x = 0 truncates -0.1 to column 0.
    const Plane left = Warp(*w, src, h, wd, wd, Motion({1, 0, -0.6f, 0, 1, 0, 0, 0, 1}));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < wd; ++x) {
            const size_t i = static_cast<size_t>(y) * wd + x;
            // At x = 63, 63.6 + 0.5 = 64.1 truncates to column 64, one past the end, so the pixel
            // is 0.
            EXPECT_EQ(right[i], x + 1 < wd ? src[i + 1] : 0) << x << ", " << y;
            EXPECT_EQ(left[i], x >= 1 ? src[i - 1] : src[i]) << x << ", " << y;
        }
    }
    // The same along the rows; u = x - 1.5 selects x - 1, and -1.5 itself (at x = 0) leaves the plane.
    const Plane down = Warp(*w, src, h, wd, wd, Motion({1, 0, 0, 0, 1, 0.6f, 0, 0, 1}));
    const Plane farLeft = Warp(*w, src, h, wd, wd, Motion({1, 0, -1.5f, 0, 1, 0, 0, 0, 1}));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < wd; ++x) {
            const size_t i = static_cast<size_t>(y) * wd + x;
            EXPECT_EQ(down[i], y + 1 < h ? src[i + wd] : 0) << x << ", " << y;
            // At x = 1, -0.5 + 0.5 = 0 selects column 0.
            EXPECT_EQ(farLeft[i], x >= 1 ? src[i - 1] : 0) << x << ", " << y;
        }
    }
}

// The denominator is 0 at every pixel, so both coordinates are used as they are and each logs one
// message: 2 * 6 * 10 = 120. Comparing the total line count as well shows that nothing else is
// logged.
TEST(ImageWarper, ZeroThirdRowSamplesUndividedAndLogsTwicePerPixel)
{
    auto w = MakeWarper();
    const int h = 6;
    const int wd = 10;
    const Plane src = resample_ref::RandomPlane(h * wd, 8);
    const CameraMotionResult m = Motion({1, 0, 2, 0, 0.5f, 1, 0, 0, 0});
    LogCapture log;
    const Plane out = Warp(*w, src, h, wd, wd, m);
    EXPECT_EQ(log.Count('E', "dividsion error!"), 2 * h * wd);
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(2 * h * wd));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < wd; ++x) {
            // (x + 2, 0.5 y + 1): exact in float, rounded through trunc(p + 0.5).
            const int sx = x + 2;
            // Rows 0 to 5 read source rows 1, 2, 2, 3, 3, 4, so only the last two columns fall
            // outside.
            const int sy = static_cast<int>(0.5 * y + 1 + 0.5);
            const uint8_t expected = (sx < wd && sy < h) ? src[sy * wd + sx] : 0;
            EXPECT_EQ(out[y * wd + x], expected) << x << ", " << y;
        }
    }
    // A tiny but nonzero denominator is guarded the same way; one just above 1e-6 is divided.
    log.Clear();
    // As a float, 1e-6f lies slightly below the double 1e-6, so it falls on the guarded side of
    // the limit.
    Warp(*w, src, 1, 1, 1, Motion({1, 0, 0, 0, 1, 0, 0, 0, 1e-6f}));
    EXPECT_EQ(log.Count('E', "dividsion error!"), 2);
    log.Clear();
    Warp(*w, src, 1, 1, 1, Motion({1, 0, 0, 0, 1, 0, 0, 0, 2e-6f}));
    EXPECT_TRUE(log.Lines().empty());
}

// NaN, infinite and huge positions select no pixel, with no undefined conversion and no read outside the source
// (the source ends at the end of its allocation).
TEST(ImageWarper, ExtremeHomographiesGiveZeroOrThePixelTheyName)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Not all of these give an empty plane. The infinite h[0] keeps column 0, where nothing has
    // been added yet; the infinite h[8] divides every position to 0 and repeats the first source
    // pixel; the 1e-20 and 1e-30 denominators are guarded and leave a plain copy. The -1 entries
    // turn the 21 x 11 plane by 180 degrees, and in the last entry the denominator changes sign
    // near x + y = 10.
    const CameraMotionResult motions[] = {
        Motion({nan, nan, nan, nan, nan, nan, nan, nan, nan}),
        Motion({1, 0, nan, 0, 1, 0, 0, 0, 1}),
        Motion({inf, 0, 0, 0, 1, 0, 0, 0, 1}),
        Motion({1, 0, -inf, 0, 1, inf, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, 0, 0, inf}),
        Motion({3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 0, 0, 1}),
        Motion({1, 0, 3e9f, 0, 1, -3e9f, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, 1e-20f, 0, 1e-30f}),
        Motion({-1, 0, 20, 0, -1, 10, 0, 0, 1}),
        Motion({1, 0, 0, 0, 1, 0, -0.1f, -0.1f, 1}),
    };
    auto w = MakeWarper();
    const int h = 11;
    const int wd = 21;
    std::unique_ptr<uint8_t[]> tight(new uint8_t[h * wd]);
    const Plane content = resample_ref::RandomPlane(h * wd, 13);
    std::copy(content.begin(), content.end(), tight.get());
    for (size_t i = 0; i < sizeof(motions) / sizeof(motions[0]); ++i) {
        LogCapture log;
        unsigned char* out = w->GetWarp(tight.get(), h, wd, wd, motions[i]);
        // Must stop the test on failure, since the next line reads h * wd bytes through this
        // pointer.
        ASSERT_EQ(out, Peer(*w).dst());
        EXPECT_EQ(Plane(out, out + h * wd), resample_ref::WarpNearest(content.data(), h, wd, wd, motions[i].homoMat))
            << "homography " << i;
    }
    // All-NaN selects nothing anywhere.
    unsigned char* out = w->GetWarp(tight.get(), h, wd, wd, motions[0]);
    EXPECT_EQ(Plane(out, out + h * wd), Plane(h * wd, 0));
}

// The limit is on the area, not on either side: 768 * 1440 = 1105920 bytes fit, while 1106 x 1000
// is only 80 bytes over and is refused although its width is well below 1440.
TEST(ImageWarper, LargestPlaneFillsTheBufferAndLargerIsRefusedUntouched)
{
    auto w = MakeWarper();
    const CameraMotionResult identity = Motion({1, 0, 0, 0, 1, 0, 0, 0, 1});
    const Plane src = resample_ref::RandomPlane(ImageWarper::kDstBytes, 1);
    {
        LogCapture log;
        EXPECT_EQ(Warp(*w, src, 768, 1440, 1440, identity), src);
        EXPECT_TRUE(log.Lines().empty());
    }
    // Past the capacity nothing is written (the plane is refused whole) and the call reports failure.
    std::memset(Peer(*w).dst(), 0x77, ImageWarper::kDstBytes);
    // Sized for the largest of the refused shapes, 769 * 1440 bytes, so it covers the other two as
    // well.
    const Plane big(769 * 1440, 1);
    for (const auto& s :
         {std::pair<int, int>{769, 1440}, std::pair<int, int>{768, 1441}, std::pair<int, int>{1106, 1000}}) {
        LogCapture log;
        EXPECT_EQ(w->GetWarp(big.data(), s.first, s.second, s.second, identity), nullptr);
        EXPECT_THAT(log.Strings(), testing::ElementsAre("E:No enough space for warp!"));
    }
    // The accepted warp left image data in the buffer, so the 0x77 filler is what makes a stray
    // write visible. ASSERT ends the loop at the first changed byte instead of reporting up to a
    // million.
    for (size_t i = 0; i < ImageWarper::kDstBytes; ++i) {
        ASSERT_EQ(Peer(*w).dst()[i], 0x77) << i;
    }
}

}  // namespace

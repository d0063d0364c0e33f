// The flow of whole frames, computed with the library's row kernels, against a plain statement of the same
// single-precision operations pixel by pixel: the terms with their border weights, the 5 x 5 running box sums with
// repeated edges and the solve. The comparison is of the bytes of every float of the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "optical_flow/gaussian_convolution.h"
#include "optical_flow/optical_flow.h"
#include "unit/optical_flow/optical_flow_test_peer.h"

namespace {

using namespace ZQ_ALGO;

// The five terms of pixel (x, y) from the two expansions.
void Terms(const float* e0, const float* e1, int height, int width, int x, int y, float m[TERM_COUNT])
{
    // Indexed by distance from the border: 0.14 for the outer two pixels, 0.4472 for the next
    // three.
    const float weights[5] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};
    const float* r0 = e0 + EXP_CHANNELS * (static_cast<size_t>(y) * width + x);
    const float* r1 = e1 + EXP_CHANNELS * (static_cast<size_t>(y) * width + x);
    float a11, a22, a12, by, bx;
    // Inside the frame both expansions contribute. The last column and row use the first expansion
    // alone, at full weight for the quadratic terms and half for the linear ones.
    if (x < width - 1 && y < height - 1) {
        a11 = (r0[EXP_YY] + r1[EXP_YY]) * 0.5f;
        a22 = (r0[EXP_XX] + r1[EXP_XX]) * 0.5f;
        // The mean of the two cross coefficients, halved again because the symmetric matrix holds
        // half of it in each off-diagonal place.
        a12 = (r0[EXP_XY] + r1[EXP_XY]) * 0.25f;
        by = (r0[EXP_Y] - r1[EXP_Y]) * 0.5f;
        bx = (r0[EXP_X] - r1[EXP_X]) * 0.5f;
    } else {
        a11 = r0[EXP_YY];
        a22 = r0[EXP_XX];
        a12 = r0[EXP_XY] * 0.5f;
        by = r0[EXP_Y] * 0.5f;
        bx = r0[EXP_X] * 0.5f;
    }
    // Unsigned wrap folds two tests into one: x below 5 becomes huge, and x from width - 5 up also
    // passes. Below 10 the right side wraps as well: for height 9 the row test holds at y = 4
    // alone, so a signed rewrite would change small frames.
    const bool band = static_cast<uint32_t>(x - 5) >= static_cast<uint32_t>(width - 10) ||
                      static_cast<uint32_t>(y - 5) >= static_cast<uint32_t>(height - 10);
    if (band) {
        const float wl = x <= 4 ? weights[x] : 1.0f;
        const float wr = x >= width - 5 ? weights[width - 1 - x] : 1.0f;
        const float wt = y <= 4 ? weights[y] : 1.0f;
        const float wb = y >= height - 5 ? weights[height - 1 - y] : 1.0f;
        // Corner weights multiply, giving 0.14 * 0.14 = 0.0196 at (0, 0). The order of the factors
        // is part of the result, since each product rounds.
        const float w = wl * wr * wt * wb;
        a11 *= w;
        a22 *= w;
        a12 *= w;
        by *= w;
        bx *= w;
    }
    // With A = [a11 a12; a12 a22] and b = (by, bx), these are the entries of A * A and A * b, the
    // normal equations that the solve inverts after summing.
    m[TERM_G11] = a11 * a11 + a12 * a12;
    m[TERM_G12] = (a11 + a22) * a12;
    m[TERM_G22] = a22 * a22 + a12 * a12;
    m[TERM_H1] = a11 * by + a12 * bx;
    m[TERM_H2] = a12 * by + a22 * bx;
}

std::vector<float> ExpectedFlow(const float* e0, const float* e1, int height, int width)
{
    std::vector<float> terms(static_cast<size_t>(TERM_COUNT) * width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Terms(e0, e1, height, width, x, y, &terms[TERM_COUNT * (static_cast<size_t>(y) * width + x)]);
        }
    }
    // Only rows are clamped here; columns are clamped later, when the row sums are read.
    auto M = [&](int r, int x, int c) {
        r = std::min(std::max(r, 0), height - 1);
        return terms[TERM_COUNT * (static_cast<size_t>(r) * width + x) + c];
    };
    std::vector<float> flow(static_cast<size_t>(2) * width * height);
    std::vector<float> S(static_cast<size_t>(TERM_COUNT) * width);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < TERM_COUNT; ++c) {
            // The window of the imaginary row -1: rows -3 to 0 all clamp to row 0, plus row 1. The
            // first slide then yields three times row 0 plus rows 1 and 2.
            S[TERM_COUNT * x + c] = 4.0f * M(0, x, c) + M(1, x, c);
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < TERM_COUNT; ++c) {
                // Adds the entering row before subtracting the leaving one. The grouping matters
                // because these sums carry their rounding down the whole frame.
                S[TERM_COUNT * x + c] = (S[TERM_COUNT * x + c] + M(y + 2, x, c)) - M(y - 3, x, c);
            }
        }
        auto Sx = [&](int x, int c) { return S[TERM_COUNT * std::min(std::max(x, 0), width - 1) + c]; };
        float T[TERM_COUNT];
        for (int c = 0; c < TERM_COUNT; ++c) {
            T[c] = 4.0f * Sx(0, c) + Sx(1, c);
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < TERM_COUNT; ++c) {
                // Here the difference is formed first and then added, unlike the vertical slide;
                // exchanging the two forms would change the last bits.
                T[c] += Sx(x + 2, c) - Sx(x - 3, c);
            }
            float det = T[TERM_G11] * T[TERM_G22] - T[TERM_G12] * T[TERM_G12];
            // Rounding can push the determinant below zero. With the clamp the divisor is at least
            // 0.625, so the factor is at most 1.6.
            if (det < 0.0f) {
                det = 0.0f;
            }
            const float inv = 1.0f / (det + 0.625f);
            // Cramer's rule on the 2 x 2 system. The x component is stored first, although the
            // equations list y first.
            flow[2 * (static_cast<size_t>(y) * width + x)] = inv * (T[TERM_G11] * T[TERM_H2] - T[TERM_G12] * T[TERM_H1]);
            flow[2 * (static_cast<size_t>(y) * width + x) + 1] =
                inv * (T[TERM_G22] * T[TERM_H1] - T[TERM_G12] * T[TERM_H2]);
        }
    }
    return flow;
}

TEST(FlowPlanes, FieldsEqualThePerPixelFormula)
{
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Size {
        int height, width;
    };
    // Includes 10 x 10, where every pixel is in the border band, and sizes under 10, where
    // opposite borders overlap.
    for (const Size s : {Size{144, 192}, Size{12, 14}, Size{11, 12}, Size{10, 10}, Size{9, 22}, Size{30, 2},
                         Size{2, 190}, Size{360, 192}}) {
        std::vector<uint8_t> a(static_cast<size_t>(s.height) * s.width), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint8_t>(byte(rng));
            // The second frame: the first moved a little, plus noise, so that the terms are of every sign.
            b[i] = static_cast<uint8_t>(std::min(255, std::max(0, a[(i + 1) % a.size()] + byte(rng) / 16 - 8)));
        }
        // A new object for each size, so no state carries over from the previous frame size.
        OpticalFlow of;
        ASSERT_TRUE(of.AllocateBuffer());
        OpticalFlowResult r;
        std::memset(&r, 0, sizeof(r));
        r.flowHeight = s.height;
        r.flowWidth = static_cast<uint32_t>(s.width);
        of.SetInput(a.data(), r);
        of.Process(FRAME_FIRST);
        of.SetInput(b.data(), r);
        of.Process(FRAME_SECOND);
        // The expansions are read back from the object, so this comparison isolates the terms, the
        // box sums and the solve; an error in the expansion itself would not show here.
        const std::vector<float> want = ExpectedFlow(Peer(of).prevExpansion(), Peer(of).currExpansion(), s.height, s.width);
        ASSERT_EQ(std::memcmp(want.data(), Peer(of).flowBuf(), want.size() * sizeof(float)), 0)
            << s.height << "x" << s.width;
    }
}

}  // namespace

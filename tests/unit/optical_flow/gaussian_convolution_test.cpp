// The polynomial expansion against a direct weighted least-squares fit, on surfaces whose coefficients are known, and
// on whole frames against a plain per-pixel statement of the same single-precision operations.
#include "optical_flow/gaussian_convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace ZQ_ALGO;

// Expands a whole frame by calling GaussianConvolution once per row. Each call gets the full
// output array and places its row itself, so no row offset is added here.
std::vector<float> Expand(const std::vector<uint8_t>& frame, int height, int width)
{
    // The -999 fill stands far from the values compared in the tests, so a float that no row call
    // wrote fails the comparison.
    std::vector<float> out(static_cast<size_t>(EXP_CHANNELS) * width * height, -999.0f);
    for (int y = 0; y < height; ++y) {
        GaussianConvolution(PackFrameSize(height, width), y, frame.data(), out.data());
    }
    return out;
}

// The cast keeps only the low eight bits, so f must stay within 0..255 or the surface gets a jump
// that no polynomial describes. The callers' sizes respect this: 10x over 24 columns ends at 230.
std::vector<uint8_t> Surface(int height, int width, const std::function<int(int x, int y)>& f)
{
    std::vector<uint8_t> frame(static_cast<size_t>(height) * width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(f(x, y));
        }
    }
    return frame;
}

// Channels are interleaved per pixel and rows follow without padding. With five channels and width
// 24, channel 3 of pixel (2, 1) is float 5 * (1 * 24 + 2) + 3 = 133.
float At(const std::vector<float>& e, int width, int x, int y, int channel)
{
    return e[static_cast<size_t>(EXP_CHANNELS) * (static_cast<size_t>(y) * width + x) + channel];
}

// Weighted least-squares fit of r1 + r2 x + r3 y + r4 x^2 + r5 y^2 + r6 xy over the 11 x 11 window, in double, with
// the Gaussian computed from its definition and coordinates clamped into the frame. Returns the expansion's channel
// order (r3, r2, r5, r4, r6).
class DirectFit {
public:
    // Prepares what does not depend on the pixel: the normalised weights and the inverse of the 6
    // x 6 Gram matrix. Clamping at the frame edge changes the sampled values but not the offsets
    // or weights, so one inverse serves every position.
    DirectFit()
    {
        double sum = 0.0;
        for (int k = -5; k <= 5; ++k) {
            g_[k + 5] = std::exp(-k * k / (2.0 * 1.1 * 1.1));
            sum += g_[k + 5];
        }
        for (double& v : g_) {
            v /= sum;
        }
        // The left six columns collect the weighted Gram matrix, and the right six start as the
        // identity and end as its inverse.
        double gram[6][12] = {};
        for (int j = -5; j <= 5; ++j) {
            for (int i = -5; i <= 5; ++i) {
                double b[6];
                Basis(i, j, b);
                for (int r = 0; r < 6; ++r) {
                    for (int c = 0; c < 6; ++c) {
                        gram[r][c] += g_[i + 5] * g_[j + 5] * b[r] * b[c];
                    }
                }
            }
        }
        for (int r = 0; r < 6; ++r) {
            gram[r][6 + r] = 1.0;
        }
        // Gauss-Jordan elimination with partial pivoting. When the pivot is already on the
        // diagonal the swap exchanges a row with itself and changes nothing.
        for (int col = 0; col < 6; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 6; ++r) {
                if (std::fabs(gram[r][col]) > std::fabs(gram[pivot][col])) {
                    pivot = r;
                }
            }
            for (int c = 0; c < 12; ++c) {
                std::swap(gram[col][c], gram[pivot][c]);
            }
            // Copied first because the loop overwrites the diagonal entry with 1 when c reaches
            // col. Dividing by the live entry would leave the later columns unscaled.
            const double p = gram[col][col];
            for (int c = 0; c < 12; ++c) {
                gram[col][c] /= p;
            }
            for (int r = 0; r < 6; ++r) {
                if (r != col) {
                    // Saved for the same reason as the pivot: this entry becomes 0 at c == col,
                    // and the columns after it still need the old factor.
                    const double f = gram[r][col];
                    for (int c = 0; c < 12; ++c) {
                        gram[r][c] -= f * gram[col][c];
                    }
                }
            }
        }
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 6; ++c) {
                inv_[r][c] = gram[r][6 + c];
            }
        }
    }

    // Projects the weighted window onto the six basis functions and multiplies by the stored
    // inverse, which solves the normal equations for this pixel. The constant term is computed but
    // not returned.
    void Fit(const std::vector<uint8_t>& frame, int height, int width, int x, int y, double out[5]) const
    {
        double moments[6] = {};
        for (int j = -5; j <= 5; ++j) {
            // Only the sample position is clamped. Basis and the weights still use the unclamped
            // offset, so a repeated edge pixel counts as if it lay outside the frame.
            const int yy = std::min(std::max(y + j, 0), height - 1);
            for (int i = -5; i <= 5; ++i) {
                const int xx = std::min(std::max(x + i, 0), width - 1);
                const double v = frame[static_cast<size_t>(yy) * width + xx] * g_[i + 5] * g_[j + 5];
                double b[6];
                Basis(i, j, b);
                for (int r = 0; r < 6; ++r) {
                    moments[r] += v * b[r];
                }
            }
        }
        double coef[6] = {};
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 6; ++c) {
                coef[r] += inv_[r][c] * moments[c];
            }
        }
        // Basis puts x before y, while the output wants y first, so the linear pair and the square
        // pair are both swapped here.
        out[0] = coef[2];
        out[1] = coef[1];
        out[2] = coef[4];
        out[3] = coef[3];
        out[4] = coef[5];
    }

private:
    // Takes offsets from the window centre, not frame coordinates, so the fitted coefficients are
    // those of an expansion about the pixel itself.
    static void Basis(int x, int y, double b[6])
    {
        b[0] = 1.0;
        b[1] = x;
        b[2] = y;
        b[3] = static_cast<double>(x) * x;
        b[4] = static_cast<double>(y) * y;
        b[5] = static_cast<double>(x) * y;
    }
    // Indexed by offset + 5 and scaled to sum to 1; the 2-D weight is the product of two entries.
    double g_[11];
    double inv_[6][6];
};

// Compares the single-precision result with the double fit, hence a tolerance instead of equality.
// In the 1 x 2 and 3 x 4 frames every window runs past both ends of both axes, which exercises
// clamping on two sides at once.
TEST(GaussianConvolution, MatchesDirectFitOnRandomFramesIncludingBorders)
{
    const DirectFit fit;
    std::mt19937 rng(7);
    struct Size {
        int height;
        int width;
    };
    for (const Size s : {Size{1, 2}, Size{3, 4}, Size{12, 2}, Size{17, 24}, Size{9, 192}}) {
        std::vector<uint8_t> frame(static_cast<size_t>(s.height) * s.width);
        for (uint8_t& v : frame) {
            // Raw generator output is used because the standard fixes the sequence of mt19937, so
            // the frames are the same with any standard library.
            v = static_cast<uint8_t>(rng() & 0xFF);
        }
        const std::vector<float> e = Expand(frame, s.height, s.width);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                double ref[5];
                fit.Fit(frame, s.height, s.width, x, y, ref);
                for (int c = 0; c < EXP_CHANNELS; ++c) {
                    ASSERT_NEAR(At(e, s.width, x, y, c), ref[c], 2e-3)
                        << s.width << "x" << s.height << " at (" << x << "," << y << ") channel " << c;
                }
            }
        }
    }
}

// The slopes and the mixed term are built from differences of equal values, so they must be
// exactly zero. The two curvatures are sums of positive and negative parts that cancel only up to
// rounding, so their bound grows with the grey value; at 0 it demands an exact zero.
TEST(GaussianConvolution, ConstantFrameHasNoSlopeAndNoCurvature)
{
    for (int value : {0, 1, 128, 255}) {
        const int h = 12;
        const int w = 20;
        const std::vector<float> e = Expand(Surface(h, w, [value](int, int) { return value; }), h, w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(At(e, w, x, y, 0), 0.0f);
                EXPECT_EQ(At(e, w, x, y, 1), 0.0f);
                EXPECT_EQ(At(e, w, x, y, 4), 0.0f);
                EXPECT_LE(std::fabs(At(e, w, x, y, 2)), 1e-6f * value);
                EXPECT_LE(std::fabs(At(e, w, x, y, 3)), 1e-6f * value);
            }
        }
    }
}

// Surfaces whose Taylor coefficients about every pixel (x0, y0) are known, checked at least 5 pixels from every edge.
TEST(GaussianConvolution, RecoversTheCoefficientsOfPolynomialSurfaces)
{
    // Members stand in channel order, y before x, because the cases fill them by position.
    struct Coefs {
        float y, x, yy, xx, xy;
    };
    struct Case {
        const char* name;
        int height;
        int width;
        std::function<int(int, int)> f;
        std::function<Coefs(int x0, int y0)> expected;
    };
    // Sizes keep the values inside a byte: x ends at 191, the squares and x*y at 225, and the
    // tilted plane runs from 22 to 157. About x0, x^2 is x0^2 + 2 x0 dx + dx^2, so at x0 = 7 the
    // slope is 14 and the square coefficient is 1, not 2.
    const Case cases[] = {
        {"x", 16, 192, [](int x, int) { return x; },
         [](int, int) {
             return Coefs{0, 1, 0, 0, 0};
         }},
        {"y", 192, 16, [](int, int y) { return y; },
         [](int, int) {
             return Coefs{1, 0, 0, 0, 0};
         }},
        {"x^2", 16, 16, [](int x, int) { return x * x; },
         [](int x0, int) {
             return Coefs{0, 2.0f * x0, 0, 1, 0};
         }},
        {"y^2", 16, 16, [](int, int y) { return y * y; },
         [](int, int y0) {
             return Coefs{2.0f * y0, 0, 1, 0, 0};
         }},
        {"x*y", 16, 16, [](int x, int y) { return x * y; },
         [](int x0, int y0) {
             return Coefs{static_cast<float>(x0), static_cast<float>(y0), 0, 0, 1};
         }},
        {"3y - 2x + 100", 20, 40, [](int x, int y) { return 3 * y - 2 * x + 100; },
         [](int, int) {
             return Coefs{3, -2, 0, 0, 0};
         }},
    };
    for (const Case& c : cases) {
        const std::vector<float> e = Expand(Surface(c.height, c.width, c.f), c.height, c.width);
        // A margin of 5 keeps the 11-wide window inside the frame. Closer to an edge the repeated
        // pixels bend the surface and the coefficients no longer hold.
        for (int y = 5; y < c.height - 5; ++y) {
            for (int x = 5; x < c.width - 5; ++x) {
                const Coefs k = c.expected(x, y);
                const float expected[EXP_CHANNELS] = {k.y, k.x, k.yy, k.xx, k.xy};
                for (int ch = 0; ch < EXP_CHANNELS; ++ch) {
                    ASSERT_NEAR(At(e, c.width, x, y, ch), expected[ch], 2e-3)
                        << c.name << " at (" << x << "," << y << ") channel " << ch;
                }
            }
        }
    }
}

// At column 0 the window sees 10 * max(dx, 0), which is 5 dx + 5 |dx|. The even part adds nothing
// to the x slope, so 5 remains; the right edge mirrors this. Column 12 sees columns 7 to 17, all
// real, and keeps the full 10.
TEST(GaussianConvolution, RepeatedEdgeColumnsHalveTheSlopeAtTheBorder)
{
    const int h = 12;
    const int w = 24;
    const std::vector<float> e = Expand(Surface(h, w, [](int x, int) { return 10 * x; }), h, w);
    for (int y = 0; y < h; ++y) {
        EXPECT_NEAR(At(e, w, 0, y, 1), 5.0f, 1e-4f) << y;
        EXPECT_NEAR(At(e, w, 12, y, 1), 10.0f, 1e-4f) << y;
        EXPECT_NEAR(At(e, w, w - 1, y, 1), 5.0f, 1e-4f) << y;
    }
}

// Covers a width above the limit, empty sizes, and rows just past each end. The arrays hold 800
// pixels, enough for the 776 of the 4 x 194 case, so a write there would land inside the array and
// be seen.
TEST(GaussianConvolution, LeavesTheOutputAloneForSizesItCannotHold)
{
    const std::vector<uint8_t> frame(200 * 4, 50);
    struct Case {
        int height;
        int width;
        int y;
    };
    for (const Case c : {Case{4, 194, 0}, Case{4, 0, 0}, Case{0, 8, 0}, Case{4, 8, 4}, Case{4, 8, -1}}) {
        std::vector<float> out(5 * 200 * 4, -7.0f);
        GaussianConvolution(PackFrameSize(c.height, c.width), c.y, frame.data(), out.data());
        for (float v : out) {
            ASSERT_EQ(v, -7.0f) << c.width << "x" << c.height << " row " << c.y;
        }
    }
}

TEST(GaussianConvolution, WritesOnlyItsOwnRow)
{
    const int h = 6;
    const int w = 10;
    const std::vector<uint8_t> frame = Surface(h, w, [](int x, int y) { return (x * 37 + y * 11) & 0xFF; });
    std::vector<float> out(static_cast<size_t>(EXP_CHANNELS) * w * h, -7.0f);
    GaussianConvolution(PackFrameSize(h, w), 3, frame.data(), out.data());
    for (size_t i = 0; i < out.size(); ++i) {
        // Integer division turns a float index into a row: with five channels and 10 columns,
        // floats 150 to 199 belong to row 3. The check works both ways, so an unwritten float
        // inside the row fails too.
        const bool inRow3 = i / (EXP_CHANNELS * w) == 3;
        EXPECT_EQ(out[i] == -7.0f, !inRow3) << i;
    }
}

// Stricter than ==, since +0 and -0 differ here while identical NaN patterns match.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// The expansion of one pixel exactly as its formula reads: vertical sums in tap order with the top and bottom rows
// repeated, the edge columns repeated, then the horizontal sums in tap order, all in single precision.
void ExpandPixel(const std::vector<uint8_t>& f, int height, int width, int x, int y, float out[EXP_CHANNELS])
{
    // Gives the smoothed value, the first-moment sum and the second-moment sum of one column. The
    // centre row enters only the first of these, as its offset is zero in the other two.
    auto vertical = [&](int col, float v[3]) {
        col = std::min(std::max(col, 0), width - 1);
        auto at = [&](int row) { return f[static_cast<size_t>(std::min(std::max(row, 0), height - 1)) * width + col]; };
        v[0] = kGauss[0] * static_cast<float>(at(y));
        v[1] = 0.0f;
        v[2] = 0.0f;
        for (int k = 1; k <= kExpansionRadius; ++k) {
            // The bytes are promoted to int, so s can reach 510 and d can be negative without
            // wrapping, and both convert to float exactly. Rounding starts with the products.
            const int s = at(y + k) + at(y - k);
            const int d = at(y + k) - at(y - k);
            v[0] += kGauss[k] * static_cast<float>(s);
            v[1] += kGaussX[k] * static_cast<float>(d);
            v[2] += kGaussXX[k] * static_cast<float>(s);
        }
    };
    float c[3], r[3], l[3];
    vertical(x, c);
    float ch0 = kExpandC0[0] * c[1];
    float ch1 = 0.0f;
    float e = kExpandA[0] * c[0];
    float quadY = kExpandB[0] * c[2];
    float quadX = 0.0f;
    float ch4 = 0.0f;
    // Left and right columns are combined before the multiplication, and taps are added from the
    // centre outwards. Float addition is not associative, so another grouping can change the last
    // bits and break the bitwise test below.
    for (int k = 1; k <= kExpansionRadius; ++k) {
        vertical(x + k, r);
        vertical(x - k, l);
        ch0 += kExpandC0[k] * (r[1] + l[1]);
        ch1 += kExpandC1[k] * (r[0] - l[0]);
        e += kExpandA[k] * (r[0] + l[0]);
        quadY += kExpandB[k] * (r[2] + l[2]);
        quadX += kExpandC3[k] * (r[0] + l[0]);
        ch4 += kExpandC4[k] * (r[1] - l[1]);
    }
    out[EXP_Y] = ch0;
    out[EXP_X] = ch1;
    out[EXP_YY] = e + quadY;
    out[EXP_XX] = e + quadX;
    out[EXP_XY] = ch4;
}

// Checks exact bits, so reordering or fusing operations on one side only can fail it even when the
// result is numerically as good. The small sizes make both side columns clamp at once; 190 and 192
// lie at the top of the width range.
TEST(GaussianConvolution, ExpandedFramesEqualThePerPixelFormula)
{
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Size {
        int height, width;
    };
    for (const Size s : {Size{144, 192}, Size{1, 2}, Size{3, 6}, Size{11, 14}, Size{12, 190}, Size{7, 10}}) {
        std::vector<uint8_t> frame(static_cast<size_t>(s.height) * s.width);
        for (auto& v : frame) {
            v = static_cast<uint8_t>(byte(rng));
        }
        std::vector<float> got(static_cast<size_t>(EXP_CHANNELS) * s.width * s.height);
        for (int y = 0; y < s.height; ++y) {
            GaussianConvolution(PackFrameSize(s.height, s.width), y, frame.data(), got.data());
        }
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                float want[EXP_CHANNELS];
                ExpandPixel(frame, s.height, s.width, x, y, want);
                const float* have =
                    got.data() + static_cast<size_t>(EXP_CHANNELS) * (static_cast<size_t>(y) * s.width + x);
                ASSERT_TRUE(SameBits(want, have, EXP_CHANNELS))
                    << s.height << "x" << s.width << " pixel (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace

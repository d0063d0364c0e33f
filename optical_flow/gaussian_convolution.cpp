#include "optical_flow/gaussian_convolution.h"

#include <cstddef>

namespace ZQ_ALGO {

// g(k) = exp(-k^2 / (2 * 1.1^2)) normalised over -5..5, with its first and second moments k*g(k), k^2*g(k).
const float kGauss[kExpansionRadius + 1] = {0.362674892f,  0.239914775f,   0.0694505051f,
                                            0.00879777316f, 0.000487695972f, 1.18305388e-05f};
const float kGaussX[kExpansionRadius + 1] = {0.0f,           0.239914775f,   0.13890101f,
                                             0.0263933204f,  0.00195078389f, 5.9152695e-05f};
const float kGaussXX[kExpansionRadius + 1] = {0.0f,           0.239914775f,   0.27780202f,
                                              0.0791799575f,  0.00780313555f, 0.000295763457f};

namespace {

// The horizontal taps fold in the four entries of the inverse Gram matrix that matter:
// ig11 = 0.826452 (linear), ig03 = -0.413263 (constant into quadratic), ig33 = 0.341542 (quadratic),
// ig55 = 0.683023 (cross). Index 0 of the odd tables is never used.
const float kC0[kExpansionRadius + 1] = {0.29973349f,    0.198278114f,    0.0573975295f,
                                         0.00727094011f, 0.000403057464f, 9.77737636e-06f};  // ig11 * g
const float kC1[kExpansionRadius + 1] = {0.0f,           0.198278114f,   0.114795059f,
                                         0.0218128208f,  0.00161222985f, 4.88868827e-05f};  // ig11 * xg
const float kA[kExpansionRadius + 1] = {-0.149880216f,   -0.099147968f,    -0.0287013445f,
                                        -0.00363579672f, -0.000201546849f, -4.88912747e-06f};  // ig03 * g
const float kB[kExpansionRadius + 1] = {0.123868853f,   0.0819410682f,   0.0237202924f,
                                        0.0030048124f,  0.000166568847f, 4.04063076e-06f};  // ig33 * g
const float kC3[kExpansionRadius + 1] = {0.0f,          0.0819410682f,  0.0948811695f,
                                         0.0270433128f, 0.00266510155f, 0.000101015758f};  // ig33 * xxg
const float kC4[kExpansionRadius + 1] = {0.0f,          0.163867399f,   0.0948726386f,
                                         0.0180272553f, 0.00133243098f, 4.04026759e-05f};  // ig55 * xg

// Floats per pixel of the vertical row: sum, first moment, second moment.
constexpr int kVertChannels = 3;
constexpr int kMarginFloats = kExpansionRadius * kVertChannels;
constexpr int kRowFloats = kMarginFloats + kMaxExpansionWidth * kVertChannels + kMarginFloats;
static_assert(kRowFloats == 606, "vertical row: 5 margin pixels on each side of 192");

// Vertical pass of row y: out[3x] = vertical Gaussian sum, out[3x+1] = first moment, out[3x+2] = second moment,
// the top and bottom rows repeated beyond the frame. Channels 1 and 2 must be zero on entry.
void VertialConv(unsigned size, int y, const unsigned char* src, float* out)
{
    const int width = static_cast<int>(size & 0xFFFFu);
    const int height = static_cast<int>(size >> 16);
    const unsigned char* centre = src + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
        out[kVertChannels * x] = kGauss[0] * static_cast<float>(centre[x]);
    }
    for (int k = 1; k <= kExpansionRadius; ++k) {
        const int up = (y + k < height - 1) ? y + k : height - 1;
        const int dn = (y - k > 0) ? y - k : 0;
        const unsigned char* rowUp = src + static_cast<ptrdiff_t>(up) * width;
        const unsigned char* rowDn = src + static_cast<ptrdiff_t>(dn) * width;
        for (int x = 0; x < width; ++x) {
            const int sum = rowUp[x] + rowDn[x];
            const int diff = rowUp[x] - rowDn[x];
            float* p = out + kVertChannels * x;
            p[0] += kGauss[k] * static_cast<float>(sum);
            p[1] += kGaussX[k] * static_cast<float>(diff);
            p[2] += kGaussXX[k] * static_cast<float>(sum);
        }
    }
}

// Horizontal pass over one vertical row whose margins already repeat the edge pixels.
void HorizontalConvRow_C(const float* row, int width, float* dst)
{
    for (int x = 0; x < width; ++x) {
        const float* c = row + kVertChannels * x;
        float ch0 = kC0[0] * c[1];
        float ch1 = 0.0f;
        float e = kA[0] * c[0];
        float quadY = kB[0] * c[2];
        float quadX = 0.0f;
        float ch4 = 0.0f;
        for (int k = 1; k <= kExpansionRadius; ++k) {
            const float* r = c + kVertChannels * k;
            const float* l = c - kVertChannels * k;
            ch0 += kC0[k] * (r[1] + l[1]);
            ch1 += kC1[k] * (r[0] - l[0]);
            e += kA[k] * (r[0] + l[0]);
            quadY += kB[k] * (r[2] + l[2]);
            quadX += kC3[k] * (r[0] + l[0]);
            ch4 += kC4[k] * (r[1] - l[1]);
        }
        float* out = dst + EXP_CHANNELS * x;
        out[EXP_Y] = ch0;
        out[EXP_X] = ch1;
        out[EXP_YY] = e + quadY;
        out[EXP_XX] = e + quadX;
        out[EXP_XY] = ch4;
    }
}

}  // namespace

void GaussianConvolution(unsigned size, int y, const unsigned char* src, float* dst)
{
    const int width = static_cast<int>(size & 0xFFFFu);
    const int height = static_cast<int>(size >> 16);
    if (width <= 0 || width > kMaxExpansionWidth || y < 0 || y >= height) {
        return;
    }
    float row[kRowFloats] = {};
    float* pixels = row + kMarginFloats;
    VertialConv(size, y, src, pixels);
    for (int m = 1; m <= kExpansionRadius; ++m) {
        for (int c = 0; c < kVertChannels; ++c) {
            pixels[-kVertChannels * m + c] = pixels[c];
            pixels[kVertChannels * (width - 1 + m) + c] = pixels[kVertChannels * (width - 1) + c];
        }
    }
    HorizontalConvRow_C(pixels, width, dst + static_cast<ptrdiff_t>(EXP_CHANNELS) * width * y);
}

}  // namespace ZQ_ALGO

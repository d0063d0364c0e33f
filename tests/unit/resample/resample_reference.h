// Plain per-pixel references of the resampling formulas, shared by the unit and API tests. They are written for
// clarity, one output pixel at a time, and depend on nothing but the standard library.
#ifndef QUORVEL_TESTS_RESAMPLE_REFERENCE_H
#define QUORVEL_TESTS_RESAMPLE_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace resample_ref {

using Plane = std::vector<uint8_t>;

// Index reflected into 0 .. n - 1 with the edge sample repeated.
inline int Reflect(int r, int n)
{
    if (r < 0) {
        return -r - 1;
    }
    if (r >= n) {
        return 2 * n - 1 - r;
    }
    return r;
}

// floor(v * w / sum + 1/2) with the three caps that keep a white sum at 254.
inline int Term4(int k, int v)
{
    if (k == 3 && v >= 254) {
        return 55;
    }
    return static_cast<int>(std::floor(v * (2.0 * k + 1.0) / 32.0 + 0.5));
}

inline int Term2(int k, int v)
{
    if (k == 1 && v == 255) {
        return 95;
    }
    return static_cast<int>(std::floor(v * (k == 0 ? 1.0 : 3.0) / 8.0 + 0.5));
}

inline int TapRow4(int p) { return p < 4 ? p : 7 - p; }           // 0 1 2 3 3 2 1 0
inline int TapRow2(int p) { return (p == 1 || p == 2) ? 1 : 0; }  // 0 1 1 0

// out(i) = sum over taps p of T[k(p)][in(R(f * i - o + p))] mod 256, applied along one dimension.
inline int FilterAt(const std::vector<int>& samples, int i, int f, int o, int taps)
{
    const int n = static_cast<int>(samples.size());
    int sum = 0;
    for (int p = 0; p < taps; ++p) {
        const int v = samples[Reflect(f * i - o + p, n)];
        sum += taps == 8 ? Term4(TapRow4(p), v) : Term2(TapRow2(p), v);
    }
    return sum % 256;
}

// Row reduction of a rows x cols plane to outRows x cols.
inline Plane RowPass(const uint8_t* in, int rows, int cols, int outRows, int f, int o, int taps)
{
    Plane out(static_cast<size_t>(outRows) * cols);
    std::vector<int> column(rows);
    for (int j = 0; j < cols; ++j) {
        for (int r = 0; r < rows; ++r) {
            column[r] = in[static_cast<size_t>(r) * cols + j];
        }
        for (int i = 0; i < outRows; ++i) {
            out[static_cast<size_t>(i) * cols + j] = static_cast<uint8_t>(FilterAt(column, i, f, o, taps));
        }
    }
    return out;
}

// Column reduction of a rows x cols plane to rows x outCols.
inline Plane ColPass(const uint8_t* in, int rows, int cols, int outCols, int f, int o, int taps)
{
    Plane out(static_cast<size_t>(rows) * outCols);
    std::vector<int> row(cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            row[c] = in[static_cast<size_t>(r) * cols + c];
        }
        for (int j = 0; j < outCols; ++j) {
            out[static_cast<size_t>(r) * outCols + j] = static_cast<uint8_t>(FilterAt(row, j, f, o, taps));
        }
    }
    return out;
}

// 2 x 2 box average into `half` (halfWidth = width >> 1, packed): only whole groups of 8 half-size columns are
// written, and only when width >= 16; the other bytes of `half` are left as they are.
inline void BoxAverage(const uint8_t* src, int height, int width, int stride, Plane& half)
{
    const int halfWidth = width >> 1;
    if (width < 16) {
        return;
    }
    const int written = halfWidth / 8 * 8;
    for (int i = 0; i < (height >> 1); ++i) {
        for (int c = 0; c < written; ++c) {
            auto s = [&](int r, int col) { return static_cast<int>(src[static_cast<size_t>(r) * stride + col]); };
            const int sum = s(2 * i, 2 * c) + s(2 * i, 2 * c + 1) + s(2 * i + 1, 2 * c) + s(2 * i + 1, 2 * c + 1);
            half[static_cast<size_t>(i) * halfWidth + c] = static_cast<uint8_t>(sum >> 2);
        }
    }
}

// Ratio 4 of a half-size plane: by-two rows then by-two columns.
inline Plane Downsample4(const uint8_t* halfPlane, int height, int width)
{
    const int rows = height >> 1;
    const int cols = width >> 1;
    const Plane hor = RowPass(halfPlane, rows, cols, height / 4, 2, 1, 4);
    return ColPass(hor.data(), height / 4, cols, width / 4, 2, 1, 4);
}

// Ratio 8 of a full-size plane, given what the half-size buffer held before (its unwritten columns stay).
inline Plane Downsample8(const uint8_t* src, int height, int width, int stride, Plane half)
{
    BoxAverage(src, height, width, stride, half);
    const int rows = height >> 1;
    const int cols = width >> 1;
    const Plane hor = RowPass(half.data(), rows, cols, height / 8, 4, 2, 8);
    return ColPass(hor.data(), height / 8, cols, width / 8, 4, 2, 8);
}

// The image warper, one pixel at a time, with the running values accumulated column by column. `divisionGuards`
// counts the pixels whose denominator was at most 1e-6.
inline Plane WarpNearest(const uint8_t* src, int height, int width, int stride, const float h[9],
                         int* divisionGuards = nullptr)
{
    Plane out(static_cast<size_t>(height) * width);
    int guards = 0;
    for (int y = 0; y < height; ++y) {
        const float yf = static_cast<float>(y);
        float un = h[1] * yf + h[2];
        float vn = h[4] * yf + h[5];
        float den = h[7] * yf + h[8];
        for (int x = 0; x < width; ++x) {
            float u = un;
            float v = vn;
            if (std::fabs(static_cast<double>(den)) <= 1e-6) {
                ++guards;
            } else {
                u = un / den;
                v = vn / den;
            }
            const double tu = static_cast<double>(u) + 0.5;
            const double tv = static_cast<double>(v) + 0.5;
            uint8_t pixel = 0;
            // trunc(t) lies in 0 .. size - 1 exactly when -1 < t < size.
            if (tu > -1.0 && tu < width && tv > -1.0 && tv < height) {
                pixel = src[static_cast<size_t>(std::trunc(tv)) * stride + static_cast<size_t>(std::trunc(tu))];
            }
            out[static_cast<size_t>(y) * width + x] = pixel;
            un += h[0];
            vn += h[3];
            den += h[6];
        }
    }
    if (divisionGuards != nullptr) {
        *divisionGuards = guards;
    }
    return out;
}

// ---- the fast quarter-size warp, transcribed step by step ----------------------------------------------------------

inline int32_t SatInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

inline int32_t Shrink(int32_t p) { return (p < -100000000 || p > 100000000) ? p / 4 : p; }

// What each (case, position) pair does to the row: 0 nothing, 1 row empty, 2 rowBegin = P, 3 rowEnd = P + 1.
constexpr int kClipEffect[8][3] = {
    {0, 2, 1}, {1, 3, 0}, {0, 2, 1}, {1, 3, 0}, {1, 3, 0}, {0, 2, 1}, {1, 3, 0}, {0, 2, 1},
};

// Crossing of an edge parallel to the row (zero denominator): before the row when the row is inside for a trailing
// edge or outside for a leading one, beyond it otherwise.
inline int32_t Crossing(float num, float den, bool leading, int cols)
{
    if (den == 0.0f) {
        const bool inside = leading ? (num <= 0.0f) : (num >= 0.0f);
        return (inside == leading) ? cols : -1;
    }
    const float q = num / den;
    if (leading) {
        return Shrink(SatInt(std::ceil(q)));
    }
    int32_t p = SatInt(std::floor(q));
    p = (p == std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::min() : p + 1;
    return Shrink(p);
}

// `out` must hold rows * cols bytes; returns false (out untouched) when the homography is refused.
inline bool FastWarp(const uint8_t* src, uint8_t* out, int rows, int cols, const float h[9])
{
    const float m[9] = {h[0], h[1], h[2] * 0.5f, h[3], h[4], h[5] * 0.5f, h[6] + h[6], h[7] + h[7], h[8]};
    if (h[0] <= 0.0f || h[4] <= 0.0f || h[8] <= 0.0f) {
        return false;
    }
    for (int i = 0; i < rows * cols; ++i) {
        out[i] = 0;
    }
    const float C = cols - 0.5f;
    const float R = rows - 0.5f;
    const int cases[4] = {m[0] + m[6] * 0.5f > 0 ? 1 : 2, m[3] + m[6] * 0.5f > 0 ? 3 : 4, m[0] - C * m[6] > 0 ? 5 : 6,
                          m[3] - R * m[6] > 0 ? 7 : 8};
    const float eps = 1.1920929e-7f;
    for (int y = 0; y < rows; ++y) {
        const float yf = static_cast<float>(y);
        const float s = m[7] * yf + m[8];
        const int32_t P[4] = {
            Crossing(((-0.5f * s) - m[1] * yf) - m[2], m[0] + 0.5f * m[6], true, cols),
            Crossing(((-0.5f * s) - m[4] * yf) - m[5], m[3] + 0.5f * m[6], true, cols),
            Crossing(((C * s) - m[1] * yf) - m[2], m[0] - C * m[6], false, cols),
            Crossing(((R * s) - m[4] * yf) - m[5], m[3] - R * m[6], false, cols),
        };
        int begin = 0;
        int end = cols;
        bool empty = false;
        for (int e = 0; e < 4; ++e) {
            const int b = P[e] < begin ? 0 : (P[e] < end ? 1 : 2);
            switch (kClipEffect[cases[e] - 1][b]) {
                case 1: empty = true; break;
                case 2: begin = P[e]; break;
                case 3: end = P[e] + 1; break;
                default: break;
            }
        }
        if (empty || end - 1 <= begin) {
            continue;
        }
        const int last = end - 1;
        int x = begin;
        while (x < last) {
            const float vn = m[5] + (m[3] * x + m[4] * yf);
            const float d = m[8] + (m[6] * x + m[7] * yf);
            const float v = vn / d;
            const float dv = (m[3] + vn) / (m[6] + d) - v;
            int64_t n = 64;
            if (dv > eps) {
                n = SatInt(std::floor((std::round(v) + 0.5f - v) / dv));
            } else if (dv < -eps) {
                n = SatInt(std::floor((std::round(v) - 0.5f - v) / dv));
            }
            n = std::min<int64_t>(std::min<int64_t>(n, 64), last - x);
            const int next = static_cast<int>(x + n + 1);
            const int segEnd = std::min(last, next);
            while (x < segEnd) {
                const float un = m[2] + (m[0] * x + m[1] * yf);
                const float dx = m[8] + (m[6] * x + m[7] * yf);
                const float u = un / dx;
                const float du = (m[0] + un) / (m[6] + dx) - u;
                const float ru = std::round(u);
                int64_t k = 32;
                if (du > 1.0f + eps) {
                    k = SatInt(std::ceil(((double)(ru - u) + 0.5) / (double)(du - 1.0f)));
                } else if (du < 1.0f - eps) {
                    k = SatInt(std::floor(((double)(ru - u) - 0.5) / (double)(du - 1.0f)));
                }
                if (x + k > segEnd) {
                    k = segEnd - x;
                }
                const int64_t iv = SatInt(std::round((m[5] + (m[3] * x + m[4] * yf)) / dx));
                const int64_t col0 = SatInt(ru);
                for (int64_t i = 0; i <= k; ++i) {
                    const int64_t col = col0 + i;
                    if (iv >= 0 && iv < rows && col >= 0 && col < cols) {
                        out[static_cast<size_t>(y) * cols + x + i] = src[iv * cols + col];
                    }
                }
                x = static_cast<int>(x + k + 1);
            }
            x = next;
        }
    }
    return true;
}

inline Plane RandomPlane(size_t bytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    Plane p(bytes);
    for (auto& b : p) {
        b = static_cast<uint8_t>(rng() & 0xFF);
    }
    return p;
}

}  // namespace resample_ref

#endif  // QUORVEL_TESTS_RESAMPLE_REFERENCE_H

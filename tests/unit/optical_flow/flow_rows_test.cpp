// The flow row kernels: every instruction-set twin against its plain reference bit for bit (floats compared as
// their bytes), at every width the expansion accepts, on unaligned data that ends exactly at its allocation; and the
// expansion of whole frames against a plain per-pixel statement of the same single-precision operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "optical_flow/flow_rows.h"
#include "optical_flow/gaussian_convolution.h"

namespace {

using namespace ZQ_ALGO;

// Tests whichever set the flow really runs on. In a build that selects the reference kernels, the
// comparisons below set the reference against itself.
const FlowRows& Twins() { return ActiveFlowRows(); }

// `count` values starting `misalign` elements into their allocation and ending exactly at its end.
template <typename T>
class Tight {
public:
    // The trailing parentheses zero the elements. Ending at the allocation's end lets a memory
    // checker notice a kernel that reads or writes even one element too far.
    Tight(size_t count, int misalign) : storage_(new T[count + misalign]()), data_(storage_.get() + misalign) {}
    T* data() { return data_; }

private:
    // Must stay declared before data_, whose initializer reads it; members are initialized in
    // declaration order.
    std::unique_ptr<T[]> storage_;
    T* data_;
};

// Stricter than ==: 0.0 and -0.0 count as different, while NaNs with the same bits count as equal.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Index of the first float that differs in its bits, for the failure message.
size_t FirstDifference(const float* a, const float* b, size_t n)
{
    // Compares bytes like SameBits, so the two agree on what a difference is; n means there is
    // none.
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0) {
            return i;
        }
    }
    return n;
}

// Running every width from 1 up covers each possible remainder after a kernel's full vectors, and
// rows too short for even one vector.
TEST(FlowRowTwins, VerticalPassEqualsTheReference)
{
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int width = 1; width <= kMaxExpansionWidth; ++width) {
        const int misalign = width % 4;
        // Eleven tap rows, each its own tight allocation; some taps share a row, as at the frame's edges.
        std::vector<std::unique_ptr<Tight<uint8_t>>> rows;
        const uint8_t* taps[kExpansionTaps];
        for (int t = 0; t < kExpansionTaps; ++t) {
            // At widths divisible by 3, taps 1 and 10 repeat the pointer of the tap before them,
            // so the kernel has to accept aliased input rows.
            if (t > 0 && (t == 1 || t == 10) && width % 3 == 0) {
                taps[t] = taps[t - 1];
                continue;
            }
            // The offset changes with the tap, so the rows of one call do not share an alignment.
            rows.emplace_back(new Tight<uint8_t>(width, (misalign + t) % 4));
            for (int x = 0; x < width; ++x) {
                rows.back()->data()[x] = static_cast<uint8_t>(byte(rng));
            }
            taps[t] = rows.back()->data();
        }
        // The three outputs start at different offsets, so no common alignment can be assumed for
        // them either.
        Tight<float> a0(width, 1), a1(width, 2), a2(width, 3);
        Tight<float> b0(width, 1), b1(width, 2), b2(width, 3);
        ExpandVerticalRow_C(taps, width, a0.data(), a1.data(), a2.data());
        Twins().expandVertical(taps, width, b0.data(), b1.data(), b2.data());
        ASSERT_TRUE(SameBits(a0.data(), b0.data(), width)) << "v0, width " << width;
        ASSERT_TRUE(SameBits(a1.data(), b1.data(), width)) << "v1, width " << width;
        ASSERT_TRUE(SameBits(a2.data(), b2.data(), width)) << "v2, width " << width;
    }
}

TEST(FlowRowTwins, VerticalPassOfExtremeRows)
{
    // Black above, white below and the reverse: the largest sums and the largest differences of either sign.
    const int width = 64;
    std::vector<uint8_t> black(width, 0), white(width, 255);
    const uint8_t* taps[kExpansionTaps];
    for (int flip = 0; flip < 2; ++flip) {
        for (int t = 0; t < kExpansionTaps; ++t) {
            // Flip 0 makes taps 0 to 4 black and 5 to 10 white, flip 1 the opposite. Each pair
            // around the centre therefore differs by 255, once with each sign.
            taps[t] = ((t < kExpansionRadius) != (flip == 1)) ? black.data() : white.data();
        }
        std::vector<float> a(3 * width), b(3 * width);
        ExpandVerticalRow_C(taps, width, a.data(), a.data() + width, a.data() + 2 * width);
        Twins().expandVertical(taps, width, b.data(), b.data() + width, b.data() + 2 * width);
        EXPECT_TRUE(SameBits(a.data(), b.data(), a.size())) << "flip " << flip;
    }
}

// Three planes of `width` floats with five floats of margin on each side, the whole in one tight allocation.
struct Planes {
    // When wild is set, about one value in ten is replaced by a special one.
    Planes(int width, int misalign, std::mt19937& rng, bool wild)
        : stride(width + 2 * kExpansionRadius), buffer(static_cast<size_t>(3) * stride, misalign)
    {
        std::uniform_real_distribution<float> ordinary(-300.0f, 300.0f);
        std::uniform_int_distribution<int> pick(0, 9);
        // Signed zeros and the denormal reveal a lost sign or a flush to zero. The huge values
        // beside ordinary ones make a changed order of additions visible.
        const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-30f, 3e37f, -3e37f,
                                  1.0f, 0.1f};
        // The margins are filled too, since the horizontal sums read five floats beyond either end
        // of the row.
        for (int i = 0; i < 3 * stride; ++i) {
            buffer.data()[i] = (wild && pick(rng) == 0) ? specials[pick(rng) % 8] : ordinary(rng);
        }
    }
    // Skips the left margin. For width 8 the stride is 18, so plane 1 starts at element 23.
    const float* plane(int c) { return buffer.data() + static_cast<ptrdiff_t>(c) * stride + kExpansionRadius; }
    // Declared before buffer because the buffer's size is computed from it.
    int stride;
    Tight<float> buffer;
};

TEST(FlowRowTwins, HorizontalPassEqualsTheReference)
{
    std::mt19937 rng(22);
    for (int width = 1; width <= kMaxExpansionWidth; ++width) {
        for (bool wild : {false, true}) {
            Planes in(width, width % 4, rng, wild);
            const size_t n = static_cast<size_t>(EXP_CHANNELS) * width;
            // Different offsets for the two outputs, so the result may not depend on the alignment
            // of the destination.
            Tight<float> a(n, 1), b(n, 3);
            ExpandHorizontalRow_C(in.plane(0), in.plane(1), in.plane(2), width, a.data());
            Twins().expandHorizontal(in.plane(0), in.plane(1), in.plane(2), width, b.data());
            ASSERT_TRUE(SameBits(a.data(), b.data(), n))
                << "width " << width << (wild ? " with special values" : "") << ", first difference at float "
                << FirstDifference(a.data(), b.data(), n);
        }
    }
}

TEST(FlowRowTwins, BoxSlideEqualsTheReference)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    std::vector<int> counts;
    // Each short length up to 64 covers the vector remainders; the count added after the loop is
    // one long run.
    for (int c = 1; c <= 64; ++c) {
        counts.push_back(c);
    }
    counts.push_back(5 * kMaxExpansionWidth);
    for (int count : counts) {
        Tight<float> enter(count, 1), leave(count, 2), a(count, 3), b(count, 0);
        for (int i = 0; i < count; ++i) {
            enter.data()[i] = value(rng);
            leave.data()[i] = value(rng);
            // The kernel updates its sums in place, so both copies must start from the same
            // values.
            a.data()[i] = b.data()[i] = value(rng);
        }
        BoxSlideRow_C(a.data(), enter.data(), leave.data(), count);
        Twins().boxSlide(b.data(), enter.data(), leave.data(), count);
        ASSERT_TRUE(SameBits(a.data(), b.data(), count)) << "count " << count;
    }
}

TEST(FlowRowTwins, FlowTermsEqualTheReference)
{
    std::mt19937 rng(25);
    for (int count = 1; count <= kMaxExpansionWidth; ++count) {
        for (bool wild : {false, true}) {
            const size_t n = static_cast<size_t>(EXP_CHANNELS) * count;
            // The two inputs are offset differently from each other, and the offsets change with
            // the count.
            Tight<float> prev(n, count % 4), curr(n, (count + 1) % 4);
            std::uniform_real_distribution<float> value(-50.0f, 50.0f);
            std::uniform_int_distribution<int> pick(0, 9);
            // Squaring -1e30 leaves the float range, so the twins must also agree on how
            // infinities come out. 1e-40 is denormal.
            const float specials[] = {0.0f, -0.0f, 1e-40f, -1e30f, 1e19f, 0.5f};
            for (size_t i = 0; i < n; ++i) {
                prev.data()[i] = (wild && pick(rng) == 0) ? specials[pick(rng) % 6] : value(rng);
                curr.data()[i] = (wild && pick(rng) == 0) ? specials[pick(rng) % 6] : value(rng);
            }
            Tight<float> a(static_cast<size_t>(kFlowTerms) * count, 1), b(static_cast<size_t>(kFlowTerms) * count, 2);
            FlowTermsRow_C(prev.data(), curr.data(), count, a.data());
            Twins().flowTerms(prev.data(), curr.data(), count, b.data());
            ASSERT_TRUE(SameBits(a.data(), b.data(), static_cast<size_t>(kFlowTerms) * count))
                << "count " << count << (wild ? " with special values" : "");
        }
    }
}

TEST(FlowRowTwins, FlowSolveEqualsTheReference)
{
    std::mt19937 rng(26);
    // The same constant that the solve adds to the determinant in the whole-frame flow test.
    const float regularizer = 0.625f;
    for (int width = 1; width <= kMaxExpansionWidth; ++width) {
        // Kind 0 draws non-negative sums, kind 1 sums of either sign, and kind 2 replaces the
        // first three terms of each record.
        for (int kind = 0; kind < 3; ++kind) {
            // Sums with three records of margin on each side, in one tight allocation.
            const size_t n = static_cast<size_t>(kFlowTerms) * (width + 6);
            Tight<float> sums(n, width % 4);
            std::uniform_real_distribution<float> value(kind == 0 ? 0.0f : -1e4f, 1e4f);
            for (size_t i = 0; i < n; ++i) {
                sums.data()[i] = value(rng);
            }
            if (kind == 2) {
                // Straight edges: G11 G22 = G12 G12 up to rounding, the determinant landing on either side of 0.
                for (int r = 0; r < width + 6; ++r) {
                    float* rec = sums.data() + static_cast<size_t>(kFlowTerms) * r;
                    rec[0] = value(rng) * value(rng);
                    rec[2] = value(rng) * value(rng);
                    // The absolute value keeps the root real when just one of the two products is
                    // negative. The alternating sign gives G12 both signs along the row.
                    rec[1] = std::sqrt(std::fabs(rec[0] * rec[2])) * (r % 2 ? 1.0f : -1.0f);
                }
            }
            Tight<float> a(static_cast<size_t>(2) * width, 1), b(static_cast<size_t>(2) * width, 3);
            // Points at the record of pixel 0, past the left margin. The running window reaches
            // back to x - 3 and ahead to x + 2, so it reads records on both sides of the row.
            const float* first = sums.data() + 3 * kFlowTerms;
            FlowSolveRow_C(first, width, regularizer, a.data());
            Twins().flowSolve(first, width, regularizer, b.data());
            ASSERT_TRUE(SameBits(a.data(), b.data(), static_cast<size_t>(2) * width))
                << "width " << width << " kind " << kind << ", first difference at float "
                << FirstDifference(a.data(), b.data(), static_cast<size_t>(2) * width);
        }
    }
}

// The expansion of one pixel exactly as its formula reads: vertical sums in tap order with the top and bottom rows
// repeated, the edge columns repeated, then the horizontal sums in tap order, all in single precision.
void ExpandPixel(const std::vector<uint8_t>& f, int height, int width, int x, int y, float out[EXP_CHANNELS])
{
    // Clamping the column here lets callers pass x - 5 or x + 5 without checks.
    auto vertical = [&](int col, float v[3]) {
        col = std::min(std::max(col, 0), width - 1);
        auto at = [&](int row) { return f[static_cast<size_t>(std::min(std::max(row, 0), height - 1)) * width + col]; };
        v[0] = kGauss[0] * static_cast<float>(at(y));
        v[1] = 0.0f;
        v[2] = 0.0f;
        for (int k = 1; k <= kExpansionRadius; ++k) {
            // Sum and difference are formed as integers and are exact, so rounding begins only
            // with the conversion's product and the addition.
            const int s = at(y + k) + at(y - k);
            const int d = at(y + k) - at(y - k);
            v[0] += kGauss[k] * static_cast<float>(s);
            v[1] += kGaussX[k] * static_cast<float>(d);
            v[2] += kGaussXX[k] * static_cast<float>(s);
        }
    };
    float c[3], r[3], l[3];
    vertical(x, c);
    // Only the sums with a centre weight start from the centre column. The others start at zero,
    // because their weights contain k or k squared, which vanish at k = 0.
    float ch0 = kExpandC0[0] * c[1];
    float ch1 = 0.0f;
    float e = kExpandA[0] * c[0];
    float quadY = kExpandB[0] * c[2];
    float quadX = 0.0f;
    float ch4 = 0.0f;
    // The right and left columns are combined before weighting, one pair per tap from the centre
    // outwards. Another order would give other last bits.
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
    // The part shared by both quadratic channels is summed separately and added once at the end;
    // folding it into either sum would round differently.
    out[EXP_YY] = e + quadY;
    out[EXP_XX] = e + quadX;
    out[EXP_XY] = ch4;
}

TEST(FlowRowTwins, ExpandedFramesEqualThePerPixelFormula)
{
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Size {
        int height, width;
    };
    // 1 x 2 is smaller than the radius in both directions, so nearly every tap falls on a repeated
    // edge.
    for (const Size s : {Size{144, 192}, Size{1, 2}, Size{3, 6}, Size{11, 14}, Size{12, 190}, Size{7, 10}}) {
        std::vector<uint8_t> frame(static_cast<size_t>(s.height) * s.width);
        for (auto& v : frame) {
            v = static_cast<uint8_t>(byte(rng));
        }
        std::vector<float> got(static_cast<size_t>(EXP_CHANNELS) * s.width * s.height);
        for (int y = 0; y < s.height; ++y) {
            // Each call expands one row, while the frame and the output are passed whole.
            GaussianConvolution(PackFrameSize(s.height, s.width), y, frame.data(), got.data());
        }
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                float want[EXP_CHANNELS];
                ExpandPixel(frame, s.height, s.width, x, y, want);
                // Five floats for each pixel, row after row: pixel (3, 2) of a frame 14 wide
                // starts at 5 * (2 * 14 + 3) = 155.
                const float* have = got.data() + static_cast<size_t>(EXP_CHANNELS) * (static_cast<size_t>(y) * s.width + x);
                ASSERT_TRUE(SameBits(want, have, EXP_CHANNELS))
                    << s.height << "x" << s.width << " pixel (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace

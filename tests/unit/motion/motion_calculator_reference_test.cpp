// The motion calculator's per-frame analysis against a plain, step-by-step model of it, over random frame sequences:
// moving and still rectangles of blocks, both flow layouts, random grids, thresholds, hysteresis, blur mode, camera
// states (with the output hold), object boxes and calls without a flow. Every frame must leave the same output
// record bytes and the same kept state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "monotonic_clock_control.h"
#include "motion_test_util.h"
#include "nn_runtime_script.h"

namespace {

using quorvel_test::Peer;
using quorvel_test::FlowField;

// Installs itself as the monotonic time source for as long as it lives, so the test alone decides
// when the output hold runs out. The source keeps a raw pointer to this object, so it must stay
// put, and the destructor takes the pointer back. Time starts well above zero because a hold start
// of 0 means that no hold is running.
struct Clock {
    int64_t nowMs = 50000;
    static int64_t Read(void* user) { return static_cast<Clock*>(user)->nowMs; }
    Clock() { ZQ_PLATFORM::SetMonotonicSourceForTest(&Clock::Read, this); }
    ~Clock() { ZQ_PLATFORM::SetMonotonicSourceForTest(nullptr, nullptr); }
};

// Bounding box of one labelled region in block units, with both ends inclusive. A count of 0 marks
// the entry as empty, and its bounds then mean nothing.
struct Region {
    int minCol, maxCol, minRow, maxRow, count;
};

// The plain model. Written for clarity: whole arrays, no clipping beyond what the grids of these tests need.
struct Model {
    // MdMotionInfo
    int previewState = 0, speedLevel = 0, speedDirection = 0, motionCount = 0, stillCount = 0;
    // The ROI edges are block indices with the last row and column included, unlike the rectangle
    // in the output record, which is in source pixels.
    int massX = 0, massY = 0, roiL = 0, roiR = 0, roiT = 0, roiB = 0;
    float motionRatio = 0.0f;
    int cameraState = 0;
    // MdSpeedInfo
    float h2m = 0, m2l = 0, l2u = 0, blurValue = 0;
    // The level measured on the previous analysed frame, which may differ from the accepted
    // speedLevel; Process compares the two latest measurements before it accepts a change.
    int prevSpeedLevel = 0, dirBinCount = 0;
    int dirHist[12] = {};
    // MdRegionInfo
    Region regions[100] = {};
    // The output rectangle of the previous call in source pixels. Tracking tests the new rectangle
    // for overlap with it.
    int prevRoi[4] = {};  // left, right, top, bottom
    // calculator
    bool roiEffective = false, blurMode = false;
    // How many calls without a flow are still tolerated. Four such calls count it down to 0, the
    // fifth clears the state, and an analysed frame sets it back to 4.
    int holdFrames = 4;
    // Clock reading at which the output hold began; 0 means that no hold is running.
    int64_t holdStart = 0;
    int srcH = 0, srcW = 0, flowH = 0, flowW = 0, cols = 0, rows = 0, uiCount = 0;
    float hRatio = 1.0f, wRatio = 1.0f, meanSpeed = 0.0f;
    int validRegions = 0;
    MdOdInfo od = {};
    float ofThred = 0.145152f;
    int confirmFrames = 10, minBlocks = 3;
    float blurTable[6] = {};
    // 768 blocks is the largest grid used here, 32 x 24. Smaller grids use the front of the
    // arrays, with the current column count as the stride.
    std::vector<float> bx = std::vector<float>(768), by = std::vector<float>(768);
    std::vector<int> motion = std::vector<int>(768), label = std::vector<int>(768);

    const OpticalFlowResult* flow = nullptr;
    MdParamOut* out = nullptr;
    // The neural model's field: its two 192 x 128 output planes land in rows 8..135 of two 192 x 144 planes.
    std::vector<float> flowOut = std::vector<float>(2 * 27648, 0.0f);
    OpticalFlowResult modelRecord = {};

    // Runs the (always succeeding) model; the record then describes flowOut, planar.
    void RunModel(OpticalFlowResult& f, const std::vector<float>& output)
    {
        // One output plane is 192 * 128 = 24576 values and one field plane 192 * 144 = 27648. The
        // offset of 8 * 192 skips the first eight rows, and rows 136 to 143 are not written
        // either, so both margins keep their initial zeros.
        std::copy(output.begin(), output.begin() + 24576, flowOut.begin() + 8 * 192);
        std::copy(output.begin() + 24576, output.end(), flowOut.begin() + 27648 + 8 * 192);
        f.flow = flowOut.data();
        f.flowType = 1;
    }

    static float Clamp50(float v) { return v < -50.0f ? -50.0f : (v > 50.0f ? 50.0f : v); }
    // Type 0 stores dx and dy as neighbouring pairs. Any other type stores the whole dx plane
    // first and the dy plane flowW * flowH values later. There is no bounds check, so callers
    // clamp y and x beforehand.
    void Read(int y, int x, float& dx, float& dy) const
    {
        const float* f = flow->flow;
        const size_t p = static_cast<size_t>(y) * flowW + x;
        if (flow->flowType == 0) {
            dx = f[2 * p];
            dy = f[2 * p + 1];
        } else {
            dx = f[p];
            dy = f[static_cast<size_t>(flowW) * flowH + p];
        }
    }
    int& M(int r, int c) { return motion[r * cols + c]; }
    int& L(int r, int c) { return label[r * cols + c]; }

    // Averages the clamped flow over each block, marks the blocks that move, takes the moving
    // share and then thins the map. The share is taken before the thinning, so it also counts lone
    // blocks that are dropped afterwards.
    void Blocks()
    {
        // The block edge comes from the height alone. On a 160 x 144 field with a 32 x 24 grid it
        // is 6, so the columns would need 192 pixels; column 26 runs past x = 159 and columns 27
        // to 31 read nothing but the last column again.
        const int b = flowH / rows;
        int count = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                float sx = 0.0f, sy = 0.0f;
                for (int i = 0; i < b; ++i) {
                    for (int j = 0; j < b; ++j) {
                        int y = b * r + i, x = b * c + j;
                        y = y > flowH - 1 ? flowH - 1 : y;
                        x = x > flowW - 1 ? flowW - 1 : x;
                        float dx, dy;
                        Read(y, x, dx, dy);
                        sx += Clamp50(dx);
                        sy += Clamp50(dy);
                    }
                }
                bx[r * cols + c] = sx / static_cast<float>(b * b);
                by[r * cols + c] = sy / static_cast<float>(b * b);
                M(r, c) = std::fabs(bx[r * cols + c]) + std::fabs(by[r * cols + c]) > ofThred ? 1 : 0;
                count += M(r, c);
            }
        }
        // Whole percent, rounded down: 7 of 768 blocks give 0 and 8 give 1. Tracking relies on
        // this when it compares the value with 0.7.
        motionRatio = std::trunc(static_cast<float>(count) / static_cast<float>(cols * rows) * 100.0f);
        // The result goes to a second array because each decision must see the neighbours as they
        // were before thinning. The outermost rows and columns stay 0, which keeps the 3 x 3
        // window inside the grid.
        std::vector<int> kept(768, 0);
        for (int r = 1; r < rows - 1; ++r) {
            for (int c = 1; c < cols - 1; ++c) {
                int n = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        n += M(r + dr, c + dc);
                    }
                }
                // The sum includes the block itself, so a moving block needs four moving
                // neighbours. For a 3 x 3 patch without two opposite corners, the centre sees 7
                // and the four edge middles see 5, while the two remaining corners see 4 and go. A
                // plus of five blocks is left.
                kept[r * cols + c] = (n >= 5 && M(r, c) == 1) ? 1 : 0;
            }
        }
        motion = kept;
    }

    // Follows the links to the label that stands for the whole group. Labels start at 1, so a
    // parent of 0 can mean "is a root".
    static int Root(const int* parent, int k)
    {
        while (parent[k] != 0) {
            k = parent[k];
        }
        return k;
    }
    // Two-pass labelling of blocks that touch along an edge; diagonal contact does not join them.
    // The first pass hands out labels and notes which ones meet, the second replaces each by its
    // root, and then the bounding boxes are gathered. Leaving out the last row and column loses
    // nothing, since Blocks has already cleared them.
    void Label()
    {
        int parent[1000] = {};
        std::fill(label.begin(), label.end(), 0);
        int next = 0;
        for (int r = 0; r <= rows - 2; ++r) {
            for (int c = 0; c <= cols - 2; ++c) {
                if (M(r, c) == 0) {
                    continue;
                }
                const bool left = c > 0 && M(r, c - 1) == 1;
                const bool up = r > 0 && M(r - 1, c) == 1;
                if (!left && !up) {
                    L(r, c) = ++next & 0xFF;
                } else if (left && !up) {
                    L(r, c) = L(r, c - 1);
                } else if (!left && up) {
                    L(r, c) = L(r - 1, c);
                } else {
                    // Two labels meet here. In a U shape the left arm has label 1 and the right
                    // arm 2; at the block that closes the U, parent[1] becomes 2 and the second
                    // pass turns the 1s into 2s. Linking roots, and only when they differ, keeps
                    // the chains free of loops, on which Root would not end.
                    L(r, c) = L(r, c - 1);
                    const int a = Root(parent, L(r, c - 1));
                    const int b = Root(parent, L(r - 1, c));
                    if (a != b) {
                        parent[a] = b;
                    }
                }
            }
        }
        for (int r = 0; r <= rows - 2; ++r) {
            for (int c = 0; c <= cols - 2; ++c) {
                if (L(r, c) != 0) {
                    L(r, c) = Root(parent, L(r, c));
                }
            }
        }
        for (Region& e : regions) {
            // The minimum starts above any block index and the maximum at 0, so the first block of
            // a region sets both.
            e = Region{100, 0, 100, 0, 0};
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Blocks without a label fall into entry 0. That tally is temporary, as Filter
                // overwrites the entry with the winning region.
                Region& e = regions[L(r, c)];
                e.minCol = std::min(e.minCol, c);
                e.maxCol = std::max(e.maxCol, c);
                e.minRow = std::min(e.minRow, r);
                e.maxRow = std::max(e.maxRow, r);
                ++e.count;
            }
        }
    }

    // Drops regions that are too thin, small or sparse, counts the rest, and copies the largest to
    // entry 0. Decide, Roi and Blur read only that entry, so it must be set before them. The
    // winner also stays under its own label.
    void Filter()
    {
        for (Region& e : regions) {
            if (e.count == 0) {
                continue;
            }
            const float area = static_cast<float>((e.maxCol - e.minCol + 1) * (e.maxRow - e.minRow + 1));
            // A region must span at least two rows and two columns, have more than minBlocks
            // blocks and fill at least half of its box. The five-block plus fills 5 / 9 = 0.56 of
            // its box and passes the last test.
            if (e.maxCol == e.minCol || e.maxRow == e.minRow || e.count <= minBlocks ||
                static_cast<float>(e.count) / area < 0.5f) {
                e.count = 0;
            }
        }
        validRegions = 0;
        int best = 0, bestCount = 0;
        for (int k = 1; k < 100; ++k) {
            // The strict comparison lets the lowest label win when two regions are equally large.
            if (regions[k].count > bestCount) {
                best = k;
                bestCount = regions[k].count;
            }
            validRegions += regions[k].count != 0 ? 1 : 0;
        }
        std::fill(motion.begin(), motion.end(), 0);
        regions[0] = best == 0 ? Region{0, 0, 0, 0, 0} : regions[best];
        if (bestCount == 0) {
            return;
        }
        // Reached only when a region survived. On a frame without one, isStillObject in the output
        // record keeps its earlier value.
        StillObject();
        // The map now holds only the winner's blocks, so the speed, direction and mass centre are
        // not mixed with those of other regions.
        for (int i = 0; i < rows * cols; ++i) {
            if (label[i] == best) {
                motion[i] = 1;
            }
        }
    }

    // Sets the flag only for a valid object box that keeps a positive size after rounding to
    // source pixels and overlaps none of the surviving regions.
    void StillObject()
    {
        if (!od.valid) {
            out->isStillObject = 0;
            return;
        }
        out->isStillObject = 1;
        const int x0 = static_cast<int>(od.left * static_cast<float>(srcW) + 0.5f);
        const int x1 = static_cast<int>(od.right * static_cast<float>(srcW) + 0.5f);
        const int y0 = static_cast<int>(od.top * static_cast<float>(srcH) + 0.5f);
        const int y1 = static_cast<int>(od.bottom * static_cast<float>(srcH) + 0.5f);
        if (!(x1 > x0 && y1 > y0)) {
            out->isStillObject = 0;
            return;
        }
        for (const Region& e : regions) {
            if (e.count == 0) {
                continue;
            }
            const int bw = srcW / cols, bh = srcH / rows;
            // maxCol * bw is the left edge of the last column, so that column does not count as
            // overlap; the same goes for the last row. With 60-pixel blocks, columns 3 to 5 cover
            // pixels 180 to 300. Boxes that merely touch have a difference of 0 and do not
            // overlap.
            if (std::min(e.maxCol * bw, x1) - std::max(e.minCol * bw, x0) > 0 &&
                std::min(e.maxRow * bh, y1) - std::max(e.minRow * bh, y0) > 0) {
                out->isStillObject = 0;
                return;
            }
        }
    }

    // Hysteresis in both directions. The state turns on once more than onFrames moving frames come
    // in a row, so with 3 it is the fourth, and it turns off in the same way after offFrames. A
    // frame of the other kind restarts the count.
    void Decide(int onFrames, int offFrames)
    {
        if (regions[0].count != 0) {
            stillCount = 0;
            if (previewState == 1) {
                return;
            }
            if (++motionCount > onFrames) {
                previewState = 1;
                motionCount = 0;
            }
            return;
        }
        motionCount = 0;
        // The short circuit matters: still frames are counted only while the state is on. Turning
        // off also clears the accepted speed, direction and ROI.
        if (previewState == 1 && ++stillCount > offFrames) {
            previewState = 0;
            speedDirection = 0;
            speedLevel = 0;
            massX = massY = roiL = roiR = roiT = roiB = 0;
        }
    }

    // Turns the winner's box into source pixels for the output and into the block ROI used by the
    // later steps.
    void Roi()
    {
        const Region& e = regions[0];
        // With no region, roiEffective and the output rectangle are left as they were. If the flag
        // is still set, SpeedLevel and Direction look at block (0, 0) alone, which the thinned map
        // holds as still.
        if (e.count == 0) {
            massX = massY = roiL = roiR = roiT = roiB = 0;
            return;
        }
        const int bw = srcW / cols, bh = srcH / rows;
        const int left = e.minCol * bw, right = e.maxCol * bw, top = e.minRow * bh, bottom = e.maxRow * bh;
        if (bw + left > right || bh + top > bottom) {
            massX = massY = roiL = roiR = roiT = roiB = 0;
            roiEffective = false;
        } else {
            // Dividing the pixel edge by the block size gives the block index back exactly, as the
            // edge was a multiple of it.
            roiL = left / bw;
            roiR = right / bw;
            roiT = top / bh;
            roiB = bottom / bh;
            roiEffective = true;
        }
        out->top_left_x = left;
        out->top_left_y = top;
        out->bottom_right_x = right;
        out->bottom_right_y = bottom;
    }

    // Measures the region's speed and grades it 0 to 3. meanSpeed is a member because Blur uses it
    // afterwards; the early returns leave its earlier value in place.
    int SpeedLevel(int fast)
    {
        if (!roiEffective || roiT > roiB) {
            blurValue = 0.0f;
            return 0;
        }
        int n = 0, nFast = 0;
        float total = 0.0f, fastSum = 0.0f;
        for (int r = roiT; r <= roiB; ++r) {
            for (int c = roiL; c <= roiR; ++c) {
                if (M(r, c) == 0) {
                    continue;
                }
                const float x = bx[r * cols + c], y = by[r * cols + c];
                const float s = std::sqrt(x * x + y * y);
                ++n;
                total += s;
                if (s > static_cast<float>(fast)) {
                    ++nFast;
                    fastSum += s;
                }
            }
        }
        if (n == 0) {
            blurValue = 0.0f;
            return 0;
        }
        // When more than half of the moving blocks are fast, only those are averaged. Speeds of 6,
        // 6, 6, 1 and 1 with a limit of 5 give 6 instead of 4, so slow edge blocks do not pull a
        // fast object down.
        meanSpeed = nFast > n * 0.5 ? fastSum / static_cast<float>(nFast) : total / static_cast<float>(n);
        // The bands include their lower end and exclude their upper one. They have no gaps because
        // the test draws l2u <= m2l <= h2m.
        if (l2u <= meanSpeed && meanSpeed < m2l) {
            return 1;
        }
        if (m2l <= meanSpeed && meanSpeed < h2m) {
            return 2;
        }
        return meanSpeed >= h2m ? 3 : 0;
    }

    // Averages the flow of the faster pixels in the winning region, scaled to source pixels, and
    // places the result on a 0 to 5 scale through the blur table. It runs after SpeedLevel because
    // it needs this frame's meanSpeed, and it overwrites the blurValue set there.
    void Blur()
    {
        // Here the block edge comes from the width, unlike in Blocks. A 200 x 120 field with a 32
        // x 24 grid gives 6 here and 5 there.
        const int b = flowW / cols;
        const Region& e = regions[0];
        int n = 0;
        float sum = 0.0f;
        // The window is read only inside the field: blocks sized from the width may reach below its last row.
        const int y1 = std::min(e.maxRow * b - 1, flowH - 1);
        const int x1 = std::min(e.maxCol * b - 1, flowW - 1);
        // The window ends just before the region's last block row and column. For an empty region
        // y1 is -1, so nothing is read and the average is 0.
        for (int y = e.minRow * b; y <= y1; ++y) {
            for (int x = e.minCol * b; x <= x1; ++x) {
                float dx, dy;
                Read(y, x, dx, dy);
                dx = Clamp50(dx);
                dy = Clamp50(dy);
                if (std::fabs(dx) + std::fabs(dy) >= meanSpeed) {
                    ++n;
                    // Pixels are picked by their unscaled flow, but the sum uses the scaled one:
                    // the ratios carry the source-to-field size and blurRatioScale.
                    sum += std::fabs(dx * wRatio) + std::fabs(dy * hRatio);
                }
            }
        }
        const float raw = sum / static_cast<float>(n == 0 ? 1 : n);
        const float* t = blurTable;
        if (raw < t[0]) {
            blurValue = 0.0f;
        } else if (raw >= t[5]) {
            blurValue = 5.0f;
        } else {
            // Finds the table step that holds raw and interpolates inside it. With the table 1, 2,
            // 4, 8, 10, 12 and raw = 5, low is 2, the step is 4 wide and the value is 2 + 1 / 4 =
            // 2.25. A step narrower than a millionth is divided by 1, so the value stays close to
            // low.
            const int low = t[4] <= raw ? 4 : t[3] <= raw ? 3 : t[2] <= raw ? 2 : t[1] <= raw ? 1 : 0;
            float d = t[low + 1] - t[low];
            d = std::fabs(d) <= 0.000001f ? 1.0f : d;
            blurValue = static_cast<float>(low) + (raw - t[low]) / d;
        }
    }

    // Sorts a vector into twelve sectors of about 30 degrees, numbered from 1 and centred on the
    // axes: 1 is around +x, 4 around +y, 7 around -x and 10 around -y. The slopes split a quadrant
    // near 15, 45 and 75 degrees. For (3, 1), 1 is not below 0.80 but is below 3, so the column is
    // 1 and the sector 2; (-3, 1) gives 6.
    static int Sector(float x, float y)
    {
        const float ax = std::fabs(x), ay = std::fabs(y);
        const int col = ay < ax * 0.267807f ? 0 : ay < ax ? 1 : ay < ax * 3.722169f ? 2 : 3;
        static const int table[4][4] = {{1, 2, 3, 4}, {7, 6, 5, 4}, {7, 8, 9, 10}, {1, 12, 11, 10}};
        const int q = (x >= 0 && y >= 0) ? 0 : (x < 0 && y >= 0) ? 1 : (x < 0 && y < 0) ? 2 : 3;
        return table[q][col];
    }
    // Builds a smoothed histogram of block directions and picks its peak, 1 to 12. A direction of
    // 0 is set when the ROI is not in effect, and dirBinCount then keeps its earlier value.
    void Direction()
    {
        int raw[14] = {};
        std::fill(dirHist, dirHist + 12, 0);
        if (!roiEffective) {
            speedDirection = 0;
            return;
        }
        for (int r = roiT; r <= roiB; ++r) {
            for (int c = roiL; c <= roiR; ++c) {
                if (M(r, c) != 0) {
                    ++raw[Sector(bx[r * cols + c], by[r * cols + c])];
                }
            }
        }
        // The sectors form a circle, so copies of 12 and 1 are placed beyond the ends for the
        // smoothing below.
        raw[0] = raw[12];
        raw[13] = raw[1];
        int best = 1;
        dirBinCount = 0;
        for (int k = 1; k <= 12; ++k) {
            // Weights of 1, 2 and 1. Five blocks all in sector 1 give 10 in bin 1 and 5 in bins 2
            // and 12, so dirBinCount is 3. On a tie the lowest sector stays the best.
            dirHist[k - 1] = raw[k - 1] + 2 * raw[k] + raw[k + 1];
            best = dirHist[k - 1] > dirHist[best - 1] ? k : best;
            dirBinCount += dirHist[k - 1] > 0 ? 1 : 0;
        }
        speedDirection = best;
    }

    static int Adjust(int v, int lo, int hi) { return v <= lo ? lo : std::min(v, hi); }
    void SetRoi(int l, int t, int r, int b)
    {
        out->top_left_x = l;
        out->top_left_y = t;
        out->bottom_right_x = r;
        out->bottom_right_y = b;
    }
    // Makes the small user-interface rectangle and the block mask around the mass centre, and
    // shows them only after enough frames have confirmed them. It needs this frame's state, ROI
    // and accepted speed level, so it runs after those steps.
    void Tracking()
    {
        // The mask grid has at most 16 x 12 cells: 32 x 24 becomes 16 x 12 and 24 x 18 becomes 12
        // x 9. Its 192 bits fill the 24 mask bytes.
        out->gridWidth = cols > 16 ? cols >> 1 : cols;
        out->gridHeight = rows > 12 ? rows >> 1 : rows;
        // In blur mode the region rectangle written by Roi stays in the output; otherwise only a
        // confirmed rectangle may appear there.
        if (!blurMode) {
            SetRoi(0, 0, 0, 0);
        }
        // motionRatio is a whole percent, so this limit lets only 0 through, which is at most 7
        // blocks of 768. Returning here leaves uiCount as it was.
        if (!(previewState == 1 && roiEffective && motionRatio <= 0.7f && !blurMode && speedLevel >= 2 &&
              (cameraState == 1 || cameraState == 2))) {
            std::memset(out->blockMask, 0, 24);
            out->uiRoiValid = 0;
            return;
        }
        out->uiRoiValid = 1;
        std::memset(out->blockMask, 0, 24);
        const int bw = srcW / cols, bh = srcH / rows;
        int sc = 0, sr = 0, n = 0;
        // The ROI's last row and column are left out of the mass centre. For a five-block plus
        // whose box starts at column 4, the columns summed are 5, 4 and 5, and 14 / 3 gives 4.
        for (int r = roiT; r < roiB; ++r) {
            for (int c = roiL; c < roiR; ++c) {
                if (M(r, c) != 0) {
                    sc += c;
                    sr += r;
                    ++n;
                }
            }
        }
        massX = n == 0 ? 0 : sc / n;
        massY = n == 0 ? 0 : sr / n;
        const int hiX = cols, hiY = rows;
        // Up to three blocks on each axis, from one before the centre to two past it, kept between
        // 1 and the grid size. A centre of 4 gives edges 3 and 6; a centre of 1 gives 1 and 3,
        // only two blocks wide.
        SetRoi(Adjust(massX - 1, 1, hiX) * bw, Adjust(massY - 1, 1, hiY) * bh, Adjust(massX + 2, 1, hiX) * bw,
               Adjust(massY + 2, 1, hiY) * bh);
        const int gw = out->gridWidth, gh = out->gridHeight;
        // On a halved axis the centre is halved and rounded up, so block 5 becomes cell 3.
        const int hx = gw < cols ? (massX + 1) / 2 : massX;
        const int hy = gh < rows ? (massY + 1) / 2 : massY;
        for (int y = std::max(hy - 1, 0); y <= (hy + 1 >= gh ? gh - 1 : hy + 1); ++y) {
            for (int x = std::max(hx - 1, 0); x <= (hx + 1 >= gw ? gw - 1 : hx + 1); ++x) {
                // Cells are numbered row by row, with the lowest bit of each byte first. On a
                // 16-wide mask, cell (1, 1) is bit 17, which is bit 1 of byte 2.
                const int bit = y * gw + x;
                out->blockMask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
        // A rectangle that the grid edge has cut below minBlocks is withdrawn together with its
        // mask, while uiRoiValid stays 1.
        if (out->bottom_right_x - out->top_left_x < minBlocks * bw ||
            out->bottom_right_y - out->top_left_y < minBlocks * bh) {
            SetRoi(0, 0, 0, 0);
            std::memset(out->blockMask, 0, 24);
        }
        const int l = out->top_left_x, t = out->top_left_y, r = out->bottom_right_x, b = out->bottom_right_y;
        const int pl = prevRoi[0], pr = prevRoi[1], pt = prevRoi[2], pb = prevRoi[3];
        // Until confirmation the rectangle is wiped, so the previous one is usually empty and this
        // branch does the counting. Once one has been shown, the next must overlap it, or the
        // count starts again from 0.
        if (pr <= pl || pb <= pt) {
            ++uiCount;
        } else if (r <= l || b <= t) {
            uiCount = 0;
        } else if (std::max(pl, l) < std::min(pr, r) && std::max(pt, t) < std::min(pb, b)) {
            ++uiCount;
        } else {
            uiCount = 0;
        }
        if (uiCount < confirmFrames) {
            SetRoi(0, 0, 0, 0);
            std::memset(out->blockMask, 0, 24);
        } else {
            // Capped at the threshold, so the count does not grow while the rectangle stays
            // confirmed.
            uiCount = confirmFrames;
        }
    }

    // Publishes the kept state to the output record. While the state is on but the accepted level
    // is 0, the speed, direction, spread, ratio and blur fields keep what was last published.
    void Arrange()
    {
        out->motionState = previewState;
        if (out->motionState == 0) {
            out->motionRatio = 0;
            out->speedLevel = 0;
            out->speedDirection = 0;
            out->directionSpread = 0;
            out->blurLevel = 0.0;
        } else if (speedLevel >= 1) {
            out->motionRatio = static_cast<uint32_t>(motionRatio);
            out->speedLevel = speedLevel;
            out->speedDirection = speedDirection;
            out->directionSpread = dirBinCount;
            out->blurLevel = blurValue;
        }
        out->motionStateCopy1 = out->motionStateCopy2 = out->motionState;
    }

    // Runs one call in the order that the steps depend on. Mode 0 analyses a frame; other modes
    // only count down the tolerated calls or reset. The record f may be redirected to the model's
    // buffer, and the caller can see that.
    void Process(OpticalFlowResult& f, const MotionCalculatorParamIn& in, MdParamOut& o, int mode, int64_t now,
                 const std::vector<float>& modelOutput)
    {
        // This looks at the region and state left by the previous call, so it must come before the
        // analysis. Outside blur mode the model runs only while motion has been seen but not yet
        // confirmed. The mode is not checked, so a call without a flow can run it too.
        if (in.enableModel && (in.blurMode || (regions[0].count != 0 && previewState == 0))) {
            RunModel(f, modelOutput);
        }
        srcH = f.srcHeight;
        srcW = f.srcWidth;
        flowH = f.flowHeight;
        flowW = static_cast<int>(f.flowWidth);
        flow = &f;
        out = &o;
        hRatio = static_cast<float>(srcH) / static_cast<float>(flowH) * in.blurRatioScale;
        wRatio = static_cast<float>(srcW) / static_cast<float>(flowW) * in.blurRatioScale;
        // Saved before it is overwritten, because the hold below starts on the change from one
        // call's camera state to the next.
        const int prevCamera = cameraState;
        cameraState = in.cameraState;
        od = in.odInfo;
        if (mode == 0) {
            cols = in.blockCols;
            rows = in.blockRows;
            ofThred = in.ofThred;
            minBlocks = in.minRegionBlocks;
            blurMode = in.blurMode;
            h2m = in.h2mThTinyds;
            m2l = in.m2lThTinyds;
            l2u = in.l2uThTinyds;
            if (in.blurMode) {
                std::memcpy(blurTable, in.blurTable, sizeof(blurTable));
            }
            Blocks();
            Label();
            Filter();
            Decide(in.motionOnFrames, in.motionOffFrames);
            Roi();
            // The fast limit is h2m with its fraction cut off, so 4.7 becomes 4, while the grading
            // itself uses the full value.
            const int level = SpeedLevel(static_cast<int>(in.h2mThTinyds));
            if (in.blurMode) {
                Blur();
            }
            // A new level counts when it was measured twice in a row or when it rises from 0.
            // Measurements of 0, 2, 3, 3 give accepted levels of 0, 2, 2, 3, so a single odd frame
            // does not change the output.
            if (level == prevSpeedLevel || (level >= 1 && prevSpeedLevel == 0)) {
                speedLevel = level;
            }
            prevSpeedLevel = level;
            Direction();
            Tracking();
            // With several surviving regions the rectangle is withdrawn, but the mask and
            // uiRoiValid keep what Tracking wrote.
            if (validRegions > 1) {
                SetRoi(0, 0, 0, 0);
            }
            // While a hold runs, Arrange is skipped and the summary fields keep their old values;
            // the rectangle and mask still change. A hold begun at 50000 still holds at 50500 and
            // ends at 50501, on a frame that is published again.
            if (holdStart > 0) {
                if (now - holdStart > 500) {
                    Arrange();
                    holdStart = 0;
                }
            } else if (prevCamera == 2 && in.cameraState == 3) {
                holdStart = now;
            } else {
                Arrange();
            }
            holdFrames = 4;
        } else if (holdFrames == 0) {
            const int camera = cameraState;
            previewState = speedLevel = speedDirection = motionCount = stillCount = 0;
            massX = massY = roiL = roiR = roiT = roiB = 0;
            motionRatio = 0.0f;
            cameraState = camera;
            o.motionState = o.speedLevel = 0;
            o.motionRatio = 0;
            o.speedDirection = 0;
            o.blurLevel = 0.0;
            o.motionStateCopy1 = 1;
            o.motionStateCopy2 = 0;
            // Clears 36 bytes from gridWidth onwards across several members, so it depends on the
            // member order and sizes of MdParamOut.
            std::memset(&o.gridWidth, 0, 36);
        } else if (holdFrames > 0) {
            --holdFrames;
        }
        // Stored before the rectangle is cleared below. A rectangle found while the state is off
        // is therefore remembered for the next overlap test, although the caller receives zeros.
        prevRoi[0] = o.top_left_x;
        prevRoi[1] = o.bottom_right_x;
        prevRoi[2] = o.top_left_y;
        prevRoi[3] = o.bottom_right_y;
        if (previewState == 0) {
            SetRoi(0, 0, 0, 0);
        }
    }
};

// A rectangle of moving blocks; a small one (3 x 3 without two opposite corners) moves few enough blocks for the
// user-interface ROI, which needs under one percent of the grid moving.
struct Rect {
    int r, c, h, w;
    float dx, dy;
    bool small;
    bool Covers(int row, int col) const
    {
        if (small && ((row == r && col == c) || (row == r + 2 && col == c + 2))) {
            return false;
        }
        return row >= r && row < r + h && col >= c && col < c + w;
    }
};

// The parameter is the random seed; one seed is one whole sequence.
class MotionReference : public ::testing::TestWithParam<uint32_t> {};

// Each seed draws one configuration and then 40 frames, and state carries over from frame to
// frame, so an error may show up only later. Adding, removing or moving a random draw changes
// everything drawn after it, and the standard distributions may give other values with another
// standard library.
TEST_P(MotionReference, EveryFrameMatchesThePlainModel)
{
    std::mt19937 rng(GetParam());
    auto uni = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Clock clock;
    auto calc = quorvel_test::MakeCalculator();
    ASSERT_NE(calc, nullptr);
    Model model;
    // Both sides must use the same threshold, so one draw is written to both. With 0 a rectangle
    // shows at once.
    Peer(*calc).UiRoiConfirmFrames() = model.confirmFrames = pick(0, 4);

    static const int kGrids[4][2] = {{32, 24}, {16, 12}, {24, 18}, {20, 16}};
    const int* grid = kGrids[pick(0, 1) ? 0 : pick(1, 3)];  // the finest grid half of the time
    const int32_t flowType = pick(0, 1);
    // Mostly the model's 192 x 144 field; otherwise a field whose blocks (sized from the height) need not fit its
    // width, so that the reads are clamped to the last column and the blur window sizes its blocks differently.
    static const int kFields[4][2] = {{192, 144}, {160, 144}, {200, 120}, {176, 150}};
    const int* size = kFields[pick(0, 1) ? 0 : pick(1, 3)];
    FlowField field(size[0], size[1], flowType);
    field.record.srcWidth = pick(0, 1) ? 1920 : pick(320, 4000);
    field.record.srcHeight = pick(0, 1) ? 1440 : pick(240, 3000);

    MotionCalculatorParamIn in = quorvel_test::DefaultParamIn();
    in.blockCols = grid[0];
    in.blockRows = grid[1];
    in.motionOnFrames = pick(0, 3);
    in.motionOffFrames = pick(0, 3);
    in.ofThred = pick(0, 1) ? 0.145152f : uni(0.1f, 1.5f);
    in.minRegionBlocks = pick(1, 4);
    in.l2uThTinyds = uni(0.2f, 2.0f);
    // Adding non-negative steps keeps the three speed thresholds in order; the blur table below is
    // made ascending in the same way, as its lookup expects.
    in.m2lThTinyds = in.l2uThTinyds + uni(0.0f, 3.0f);
    in.h2mThTinyds = in.m2lThTinyds + uni(0.0f, 3.0f);
    in.blurRatioScale = pick(0, 1) ? 1.0f : uni(0.3f, 2.0f);
    float t = uni(0.0f, 2.0f);
    for (float& v : in.blurTable) {
        v = t;
        t += uni(0.0f, 4.0f);
    }

    std::vector<Rect> rects(static_cast<size_t>(pick(0, 2)));
    for (Rect& q : rects) {
        const bool small = pick(0, 1) == 0;
        const int h = small ? 3 : pick(2, 7);
        const int w = small ? 3 : pick(2, 7);
        q = Rect{pick(0, grid[1] - 3), pick(0, grid[0] - 3), h, w, uni(-8.0f, 8.0f), uni(-8.0f, 8.0f), small};
    }
    // On the model's own field size, half of the sequences may run the neural model: it hands back the estimator's
    // flow of rows 8..135, scaled, as two planes.
    const bool withModel = size[0] == 192 && size[1] == 144 && pick(0, 1) == 0;
    std::vector<float> modelOutput(2 * 24576, 0.0f);
    // Clears the runtime script even when a failed assertion leaves the test early. It is declared
    // after modelOutput so that it is destroyed first, as the scripted producer holds a reference
    // to that vector.
    struct RuntimeReset {
        ~RuntimeReset() { quorvel_nnrt::ResetNnrt(); }
    } runtimeReset;
    quorvel_nnrt::ResetNnrt();
    if (withModel) {
        quorvel_nnrt::NnrtScript script;
        script.loadResult = 0;
        script.producer = [&modelOutput](const quorvel_nnrt::TensorView&, const quorvel_nnrt::TensorView&,
                                         quorvel_nnrt::TensorView& o) {
            std::memcpy(o.data, modelOutput.data(), std::min(o.bytes, modelOutput.size() * sizeof(float)));
        };
        quorvel_nnrt::SetNnrtScript(script);
    }
    const std::vector<unsigned char> frames(192 * 144, 7);
    // Both frames point to the same flat picture. The scripted producer ignores its inputs, so the
    // content does not affect the flow it returns.
    field.record.prevFrame = frames.data();
    field.record.currFrame = frames.data();

    MdParamOut out;
    // The records are compared byte by byte, so they start from zeroed memory instead of whatever
    // was there. They are kept between frames because several fields hold their earlier value on
    // purpose.
    std::memset(&out, 0, sizeof(out));
    MdParamOut expected = out;
    for (int frame = 0; frame < 40; ++frame) {
        in.enableModel = withModel && pick(0, 2) != 0;
        if (pick(0, 14) == 0) {  // now and then the caller changes the grid; the state of the old one stays
            grid = kGrids[pick(0, 3)];
            in.blockCols = grid[0];
            in.blockRows = grid[1];
            for (Rect& q : rects) {
                q.r = std::min(q.r, grid[1] - 3);
                q.c = std::min(q.c, grid[0] - 3);
            }
        }
        const bool noFlow = pick(0, 9) == 0;
        in.blurMode = pick(0, 4) == 0;
        in.cameraState = pick(1, 3);
        in.odInfo.valid = pick(0, 1) != 0;
        in.odInfo.left = uni(0.0f, 0.8f);
        in.odInfo.top = uni(0.0f, 0.8f);
        // The extent can be negative or tiny, which yields inverted and empty object boxes as
        // well.
        in.odInfo.right = in.odInfo.left + uni(-0.05f, 0.4f);
        in.odInfo.bottom = in.odInfo.top + uni(-0.05f, 0.4f);
        // Steps of at most 400 ms against a hold of 500 ms mean that a hold spans at least one
        // further frame before it ends.
        clock.nowMs += pick(0, 400);

        field.Fill(0.0f, 0.0f);
        for (int y = 0; y < field.height; ++y) {
            for (int x = 0; x < field.width; ++x) {
                if (pick(0, 30) == 0) {
                    field.Set(x, y, uni(-0.3f, 0.3f), uni(-0.3f, 0.3f));  // estimator noise
                }
            }
        }
        for (Rect& q : rects) {
            for (int r = q.r; r < q.r + q.h && r < grid[1]; ++r) {
                for (int c = q.c; c < q.c + q.w && c < grid[0]; ++c) {
                    if (!q.Covers(r, c)) {
                        continue;
                    }
                    const float dx = q.dx + uni(-0.2f, 0.2f);
                    const float dy = q.dy + uni(-0.2f, 0.2f);
                    const int b = field.height / grid[1];
                    for (int y = r * b; y < r * b + b; ++y) {
                        for (int x = c * b; x < c * b + b && x < field.width; ++x) {
                            field.Set(x, y, dx, dy);
                        }
                    }
                }
            }
            // Changed after the field is drawn, so a stop or turn shows from the next frame on.
            if (pick(0, 3) == 0) {  // now and then the object stops or turns
                q.dx = pick(0, 1) ? 0.0f : uni(-8.0f, 8.0f);
                q.dy = pick(0, 1) ? 0.0f : uni(-8.0f, 8.0f);
            }
            // The two comparisons act as +1, 0 or -1: the object moves one block in the direction
            // of its flow when the speed on that axis exceeds 1, and stays within the grid.
            q.c = std::max(0, std::min(grid[0] - 2, q.c + (q.dx > 1.0f) - (q.dx < -1.0f)));
            q.r = std::max(0, std::min(grid[1] - 2, q.r + (q.dy > 1.0f) - (q.dy < -1.0f)));
        }
        if (withModel) {
            // The scale makes the model's flow differ from the estimator's, so using the wrong one
            // of the two can show in the results.
            const float scale = uni(0.5f, 2.0f);
            for (int y = 0; y < 128; ++y) {
                for (int x = 0; x < 192; ++x) {
                    const size_t p = static_cast<size_t>(y + 8) * 192 + x;
                    const bool pairs = flowType == 0;
                    modelOutput[y * 192 + x] = scale * field.data[pairs ? 2 * p : p];
                    modelOutput[24576 + y * 192 + x] = scale * field.data[pairs ? 2 * p + 1 : 27648 + p];
                }
            }
        }
        // The pointer is set again for each frame because a model run may have redirected the
        // record to the calculator's own buffer.
        field.record.flow = noFlow ? nullptr : field.data.data();
        field.record.flowType = flowType;  // the model's run may have marked the record planar
        // The copy is taken before the calculator runs, so both sides start from the same record
        // and the changes they make to it can be compared.
        OpticalFlowResult record = field.record;
        // Both records are cleared first, so the comparison covers just what a call without a flow
        // writes.
        if (noFlow) {
            std::memset(&out, 0, sizeof(out));
            std::memset(&expected, 0, sizeof(expected));
        }
        const MDOutputMode mode = noFlow ? MD_OUTPUT_NO_FLOW : MD_OUTPUT_NORMAL;
        calc->Process(field.record, in, out, mode);
        model.Process(record, in, expected, noFlow ? 1 : 0, clock.nowMs, modelOutput);
        ASSERT_EQ(field.record.flowType, record.flowType) << frame;
        // The two buffers have different addresses, so what is compared is whether each side
        // switched to its model buffer.
        ASSERT_EQ(field.record.flow == Peer(*calc).FlowOut(), record.flow == model.flowOut.data()) << frame;

        const MdMotionInfo& info = *Peer(*calc).MotionInfo();
        ASSERT_EQ(0, std::memcmp(&out, &expected, sizeof(out)))
            << "frame " << frame << ": motionState " << out.motionState << "/" << expected.motionState << " speed "
            << out.speedLevel << "/" << expected.speedLevel << " dir " << out.speedDirection << "/"
            << expected.speedDirection << " ratio " << out.motionRatio << "/" << expected.motionRatio << " spread "
            << out.directionSpread << "/" << expected.directionSpread << " blur " << out.blurLevel << "/"
            << expected.blurLevel << " roi " << out.top_left_x << "," << out.top_left_y << "," << out.bottom_right_x
            << "," << out.bottom_right_y << " / " << expected.top_left_x << "," << expected.top_left_y << ","
            << expected.bottom_right_x << "," << expected.bottom_right_y << " ui " << out.uiRoiValid << "/"
            << expected.uiRoiValid << " still " << int(out.isStillObject) << "/" << int(expected.isStillObject);
        ASSERT_EQ(info.previewState, model.previewState) << frame;
        ASSERT_EQ(info.speedLevel, model.speedLevel) << frame;
        ASSERT_EQ(info.speedDirection, model.speedDirection) << frame;
        ASSERT_EQ(info.motionCount, model.motionCount) << frame;
        ASSERT_EQ(info.stillCount, model.stillCount) << frame;
        ASSERT_EQ(info.massCenterX, model.massX) << frame;
        ASSERT_EQ(info.massCenterY, model.massY) << frame;
        ASSERT_EQ(info.roiLeft, model.roiL) << frame;
        ASSERT_EQ(info.roiRight, model.roiR) << frame;
        ASSERT_EQ(info.roiTop, model.roiT) << frame;
        ASSERT_EQ(info.roiBottom, model.roiB) << frame;
        // Floats are compared for exact equality here and in the next check, so the model has to
        // add and scale in an order that gives the same rounding.
        ASSERT_EQ(info.motionRatio, model.motionRatio) << frame;
        ASSERT_EQ(Peer(*calc).SpeedInfo()->blurValue, model.blurValue) << frame;
        ASSERT_EQ(Peer(*calc).SpeedInfo()->prevSpeedLevel, model.prevSpeedLevel) << frame;
        ASSERT_EQ(Peer(*calc).SpeedInfo()->dirBinCount, model.dirBinCount) << frame;
        ASSERT_EQ(Peer(*calc).RoiEffective(), model.roiEffective) << frame;
        ASSERT_EQ(Peer(*calc).UiRoiCount(), model.uiCount) << frame;
        ASSERT_EQ(Peer(*calc).HoldFrames(), model.holdFrames) << frame;
        ASSERT_EQ(Peer(*calc).HoldStartMs(), model.holdStart) << frame;
        ASSERT_EQ(Peer(*calc).ValidRegionNum(), model.validRegions) << frame;
        for (int k = 0; k < 100; ++k) {
            const MdRoiInfoData& e = Peer(*calc).RegionInfo()->roiArray[k];
            const Region& m = model.regions[k];
            ASSERT_EQ(e.blockCount, m.count) << frame << " entry " << k;
            // The bounds of an empty entry are leftovers that no step reads, so only its count has
            // to agree.
            if (m.count != 0) {
                ASSERT_EQ(e.minCol, m.minCol) << frame << " entry " << k;
                ASSERT_EQ(e.maxCol, m.maxCol) << frame << " entry " << k;
                ASSERT_EQ(e.minRow, m.minRow) << frame << " entry " << k;
                ASSERT_EQ(e.maxRow, m.maxRow) << frame << " entry " << k;
            }
        }
        // The map is compared on the grid of the last analysed frame; a call without a flow leaves it as it was.
        const int blocks = model.cols * model.rows;
        for (int i = 0; i < blocks; ++i) {
            ASSERT_EQ(Peer(*calc).MotionMap()[i], model.motion[static_cast<size_t>(i)]) << frame << " block " << i;
        }
    }
}

// The upper end is excluded, so this runs seeds 1 to 200.
INSTANTIATE_TEST_SUITE_P(Sequences, MotionReference, testing::Range(1u, 201u));

}  // namespace

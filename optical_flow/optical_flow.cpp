#include "optical_flow/optical_flow.h"

#include <algorithm>
#include <new>

#include "optical_flow/flow_rows.h"
#include "platform/md_log.h"

namespace ZQ_ALGO {

namespace {

// Terms within 5 pixels of an edge are damped by the product of these, indexed by the distance to each near edge.
constexpr int kBorderBand = 5;
const float kBorderWeight[kBorderBand] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};

// Half width of the box the normal equations are summed over (5 x 5).
constexpr int kBoxRadius = 2;
constexpr int kBoxMarginFloats = (kBoxRadius + 1) * TERM_COUNT;
constexpr int kBoxRowFloats = kBoxMarginFloats + kMaxExpansionWidth * TERM_COUNT + kBoxMarginFloats;
static_assert(kBoxRowFloats == 990, "box row: 3 margin records on each side of 192");

static_assert(kFlowTerms == TERM_COUNT, "the row kernels use the record of the flow equations");

// Keeps the system solvable where the texture is flat; it is added to the determinant of the unnormalised sums.
constexpr float kDetRegularizer = 0.625f;

}  // namespace

OpticalFlow::~OpticalFlow()
{
    delete[] workBuf;
    workBuf = nullptr;
    flowBuf = nullptr;
    prevExpansion = nullptr;
    currExpansion = nullptr;
    matrices = nullptr;
    input = nullptr;
}

bool OpticalFlow::AllocateBuffer()
{
    workBuf = new (std::nothrow) float[kWorkBytes / sizeof(float)];
    if (workBuf == nullptr) {
        return false;
    }
    prevExpansion = workBuf + kPrevExpansionOffset / sizeof(float);
    currExpansion = workBuf + kCurrExpansionOffset / sizeof(float);
    matrices = workBuf + kMatricesOffset / sizeof(float);
    flowBuf = workBuf + kFlowOffset / sizeof(float);
    // Cleared once so that nothing ever reads what the allocator left: the field is handed out even before a first
    // frame has made one (it then reads as no motion), and a second frame of another size than its first reads
    // expansion records that frame never wrote.
    std::fill_n(workBuf, kWorkBytes / sizeof(float), 0.0f);
    return true;
}

uint32_t OpticalFlow::EffectiveWidth(uint32_t flowWidth)
{
    return (flowWidth == 0 || (flowWidth & 1u) != 0) ? 2u : flowWidth;
}

bool OpticalFlow::GeometryFits(int32_t rows, int32_t cols)
{
    if (rows < 1 || cols < 2 || cols > kMaxExpansionWidth || (cols & 1) != 0) {
        return false;
    }
    return static_cast<size_t>(rows) * static_cast<size_t>(cols) <= kMaxPixels;
}

bool OpticalFlow::FrameFits(int32_t flowHeight, uint32_t flowWidth)
{
    // A plane of 0 or 1 columns holds less than the two columns it would be processed with.
    if (flowWidth < 2) {
        return false;
    }
    // The declared field is what a caller (and GetMotionState after it) reads from the flow buffer, whatever width
    // the frame is processed with, so it must fit the buffer as well: an odd width is no exception.
    if (flowWidth > static_cast<uint32_t>(kMaxExpansionWidth) || flowHeight < 1 ||
        static_cast<uint64_t>(flowWidth) * static_cast<uint64_t>(flowHeight) > kMaxPixels) {
        return false;
    }
    const uint32_t w = EffectiveWidth(flowWidth);
    return w <= static_cast<uint32_t>(kMaxExpansionWidth) && GeometryFits(flowHeight, static_cast<int32_t>(w));
}

void OpticalFlow::SetInput(const unsigned char* frame, const OpticalFlowResult& result)
{
    input = frame;
    height = result.flowHeight;
    uint32_t w = result.flowWidth;
    if (w == 0 || (w & 1u) != 0) {
        MD_LOGE("ofRes.flowWidth = %u", w);
        w = 2;
    }
    // A width the stack rows cannot hold is kept as one that Process refuses, never cast into a negative int.
    width = (w > static_cast<uint32_t>(kMaxExpansionWidth)) ? static_cast<int32_t>(kMaxExpansionWidth + 1)
                                                            : static_cast<int32_t>(w);
    rowFloats = EXP_CHANNELS * width;
}

void OpticalFlow::Process(FRAME_STATUS status)
{
    // The caller's frame is read here and nowhere later.
    const unsigned char* frame = input;
    input = nullptr;
    // The work arrays and stack rows hold at most this geometry; anything else would run off their ends.
    if (workBuf == nullptr || frame == nullptr || !GeometryFits(height, width)) {
        return;
    }
    const unsigned size = PackFrameSize(height, width);
    if (status == FRAME_FIRST) {
        for (int y = 0; y < height; ++y) {
            GaussianConvolution(size, y, frame, prevExpansion);
        }
        firstFrameMissing = false;
        return;
    }
    for (int y = 0; y < height; ++y) {
        GaussianConvolution(size, y, frame, currExpansion);
    }
    if (!firstFrameMissing) {
        UpdateMatrix(0, height);
        UpdateFlow();
    }
}

void OpticalFlow::UpdateMatrix(int y0, int y1) const
{
    // Rows outside the frame have no records and no border weight.
    const int first = y0 > 0 ? y0 : 0;
    const int end = y1 < height ? y1 : height;
    for (int y = first; y < end; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * rowFloats;
        const float* prevRow = prevExpansion + rowStart;
        const float* currRow = currExpansion + rowStart;
        float* out = matrices + static_cast<ptrdiff_t>(y) * width * TERM_COUNT;
        const bool rowInBand =
            static_cast<uint32_t>(y - kBorderBand) >= static_cast<uint32_t>(height - 2 * kBorderBand);
        const float wt = (y <= kBorderBand - 1) ? kBorderWeight[y] : 1.0f;
        const float wb = (y >= height - kBorderBand && y < height) ? kBorderWeight[height - 1 - y] : 1.0f;
        auto termsAt = [&](int x) {
            const float* r0 = prevRow + EXP_CHANNELS * x;
            const float* r1 = currRow + EXP_CHANNELS * x;
            float a11;
            float a22;
            float a12;
            float by;
            float bx;
            if (x < width - 1 && y >= 0 && y < height - 1) {
                a11 = (r0[EXP_YY] + r1[EXP_YY]) * 0.5f;
                a22 = (r0[EXP_XX] + r1[EXP_XX]) * 0.5f;
                a12 = (r0[EXP_XY] + r1[EXP_XY]) * 0.25f;
                by = (r0[EXP_Y] - r1[EXP_Y]) * 0.5f;
                bx = (r0[EXP_X] - r1[EXP_X]) * 0.5f;
            } else {
                // The last row and column keep only the first frame's shape.
                a11 = r0[EXP_YY];
                a22 = r0[EXP_XX];
                a12 = r0[EXP_XY] * 0.5f;
                by = r0[EXP_Y] * 0.5f;
                bx = r0[EXP_X] * 0.5f;
            }
            const bool colInBand =
                static_cast<uint32_t>(x - kBorderBand) >= static_cast<uint32_t>(width - 2 * kBorderBand);
            if (rowInBand || colInBand) {
                const float wl = (x <= kBorderBand - 1) ? kBorderWeight[x] : 1.0f;
                const float wr = (x >= width - kBorderBand) ? kBorderWeight[width - 1 - x] : 1.0f;
                const float w = wl * wr * wt * wb;
                a11 *= w;
                a22 *= w;
                a12 *= w;
                by *= w;
                bx *= w;
            }
            float* m = out + TERM_COUNT * x;
            m[TERM_G11] = a11 * a11 + a12 * a12;
            m[TERM_G12] = (a11 + a22) * a12;
            m[TERM_G22] = a22 * a22 + a12 * a12;
            m[TERM_H1] = a11 * by + a12 * bx;
            m[TERM_H2] = a12 * by + a22 * bx;
        };
        // Off the border band and before the last row and column every pixel takes the plain two-frame terms, which
        // the row kernel computes; the band is done pixel by pixel.
        const bool plainRow = !rowInBand && y < height - 1 && width > 2 * kBorderBand;
        const int plainBegin = plainRow ? kBorderBand : width;
        const int plainEnd = plainRow ? width - kBorderBand : width;
        for (int x = 0; x < plainBegin; ++x) {
            termsAt(x);
        }
        if (plainEnd > plainBegin) {
            ActiveFlowRows().flowTerms(prevRow + EXP_CHANNELS * plainBegin, currRow + EXP_CHANNELS * plainBegin,
                                       plainEnd - plainBegin, out + TERM_COUNT * plainBegin);
        }
        for (int x = plainEnd; x < width; ++x) {
            termsAt(x);
        }
    }
}

void OpticalFlow::UpdateFlow() const
{
    const ptrdiff_t recordsPerRow = width;
    const int lastRow = height - 1;
    auto matrixRow = [this, recordsPerRow](int r) { return matrices + r * recordsPerRow * TERM_COUNT; };
    const int rowFloatsUsed = width * TERM_COUNT;

    float row[kBoxRowFloats] = {};
    float* sums = row + kBoxMarginFloats;
    // Rows above the frame repeat row 0; a single-row frame repeats it below as well.
    const float* top = matrixRow(0);
    const float* next = matrixRow(lastRow >= 1 ? 1 : 0);
    for (int i = 0; i < rowFloatsUsed; ++i) {
        sums[i] = 4.0f * top[i] + next[i];
    }

    for (int y = 0; y < height; ++y) {
        const float* enter = matrixRow(y + kBoxRadius < lastRow ? y + kBoxRadius : lastRow);
        const float* leave = matrixRow(y - kBoxRadius - 1 > 0 ? y - kBoxRadius - 1 : 0);
        // The entering row is added before the leaving one is subtracted; the order changes the float result.
        ActiveFlowRows().boxSlide(sums, enter, leave, rowFloatsUsed);
        for (int m = 1; m <= kBoxRadius + 1; ++m) {
            for (int c = 0; c < TERM_COUNT; ++c) {
                sums[-TERM_COUNT * m + c] = sums[c];
                sums[TERM_COUNT * (width - 1 + m) + c] = sums[TERM_COUNT * (width - 1) + c];
            }
        }

        ActiveFlowRows().flowSolve(sums, width, kDetRegularizer, flowBuf + 2 * static_cast<ptrdiff_t>(y) * width);
    }
}

}  // namespace ZQ_ALGO

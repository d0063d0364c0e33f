#include "resample/downsample_tables.h"

namespace ZQ_ALGO {
namespace {

struct FilterTables {
    unsigned char kernelMap[4][256];
    unsigned char kernelMap2[2][256];
};

// Integer form of floor(v * weight / sum + 1/2); sum is a power of two, so this is exact.
constexpr unsigned char RoundedProduct(int v, int weight, int sum)
{
    return static_cast<unsigned char>((v * weight + sum / 2) / sum);
}

constexpr FilterTables MakeFilterTables()
{
    FilterTables t{};
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k) {
            t.kernelMap[k][v] = RoundedProduct(v, 2 * k + 1, 32);
        }
        t.kernelMap2[0][v] = RoundedProduct(v, 1, 8);
        t.kernelMap2[1][v] = RoundedProduct(v, 3, 8);
    }
    // Rounded on their own, the products of a white input would sum to 256 and wrap to 0; these caps hold the sum
    // of a by-four pass at 2 * (8 + 24 + 40 + 55) = 254 and of a by-two pass at 2 * (32 + 95) = 254.
    t.kernelMap[3][254] = 55;
    t.kernelMap[3][255] = 55;
    t.kernelMap2[1][255] = 95;
    return t;
}

constexpr FilterTables kTables = MakeFilterTables();

static_assert(kTables.kernelMap[3][253] == 55 && kTables.kernelMap[3][254] == 55, "by-four cap");
static_assert(2 * (kTables.kernelMap[0][255] + kTables.kernelMap[1][255] + kTables.kernelMap[2][255] +
                   kTables.kernelMap[3][255]) ==
                  254,
              "a white by-four sum must not wrap");
static_assert(2 * (kTables.kernelMap2[0][255] + kTables.kernelMap2[1][255]) == 254, "a white by-two sum must not wrap");

}  // namespace

const unsigned char (&g_kernelMap)[4][256] = kTables.kernelMap;
const int32_t g_kernel[kFourTaps] = {0, 1, 2, 3, 3, 2, 1, 0};
const unsigned char g_neighbor[kFourTaps][2] = {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}};

const unsigned char (&g_kernelMap2)[2][256] = kTables.kernelMap2;
const int32_t g_kernel2[kTwoTaps] = {0, 1, 1, 0};
const unsigned char g_neighbor2[kTwoTaps][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}};

}  // namespace ZQ_ALGO

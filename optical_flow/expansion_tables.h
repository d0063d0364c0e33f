// The expansion's constant data: the layout of an expanded pixel and the single-precision kernel tables. They sit
// below the expansion and its row kernels, which both build on them.
#ifndef QUORVEL_OPTICAL_FLOW_EXPANSION_TABLES_H
#define QUORVEL_OPTICAL_FLOW_EXPANSION_TABLES_H

namespace ZQ_ALGO {

// Floats per pixel of an expanded frame, in this order.
enum ExpansionChannel : int {
    EXP_Y = 0,   // linear coefficient in y (downwards)
    EXP_X = 1,   // linear coefficient in x (to the right)
    EXP_YY = 2,  // coefficient of y^2
    EXP_XX = 3,  // coefficient of x^2
    EXP_XY = 4,  // coefficient of x*y
    EXP_CHANNELS = 5,
};

// Half width of the Gaussian window (11 taps).
constexpr int kExpansionRadius = 5;

// The single-precision tables the expansion is built from.
extern const float kGauss[kExpansionRadius + 1];
extern const float kGaussX[kExpansionRadius + 1];
extern const float kGaussXX[kExpansionRadius + 1];
// Horizontal constants with the inverse Gram matrix folded in: c0 = ig11 g, c1 = ig11 xg, a = ig03 g, b = ig33 g,
// c3 = ig33 xxg, c4 = ig55 xg (index 0 of the odd tables unused).
extern const float kExpandC0[kExpansionRadius + 1];
extern const float kExpandC1[kExpansionRadius + 1];
extern const float kExpandA[kExpansionRadius + 1];
extern const float kExpandB[kExpansionRadius + 1];
extern const float kExpandC3[kExpansionRadius + 1];
extern const float kExpandC4[kExpansionRadius + 1];

}  // namespace ZQ_ALGO

#endif  // QUORVEL_OPTICAL_FLOW_EXPANSION_TABLES_H

#include "optical_flow/expansion_tables.h"

namespace ZQ_ALGO {

// g(k) = exp(-k^2 / (2 * 1.1^2)) normalised over -5..5, with its first and second moments k*g(k), k^2*g(k).
const float kGauss[kExpansionRadius + 1] = {0.362674892f,   0.239914775f,    0.0694505051f,
                                            0.00879777316f, 0.000487695972f, 1.18305388e-05f};
const float kGaussX[kExpansionRadius + 1] = {0.0f,          0.239914775f,   0.13890101f,
                                             0.0263933204f, 0.00195078389f, 5.9152695e-05f};
const float kGaussXX[kExpansionRadius + 1] = {0.0f,          0.239914775f,   0.27780202f,
                                              0.0791799575f, 0.00780313555f, 0.000295763457f};

// The horizontal taps fold in the four entries of the inverse Gram matrix that matter:
// ig11 = 0.826452 (linear), ig03 = -0.413263 (constant into quadratic), ig33 = 0.341542 (quadratic),
// ig55 = 0.683023 (cross). Index 0 of the odd tables is never used.
const float kExpandC0[kExpansionRadius + 1] = {0.29973349f,    0.198278114f,    0.0573975295f,
                                               0.00727094011f, 0.000403057464f, 9.77737636e-06f};  // ig11 * g
const float kExpandC1[kExpansionRadius + 1] = {0.0f,          0.198278114f,   0.114795059f,
                                               0.0218128208f, 0.00161222985f, 4.88868827e-05f};  // ig11 * xg
const float kExpandA[kExpansionRadius + 1] = {-0.149880216f,   -0.099147968f,    -0.0287013445f,
                                              -0.00363579672f, -0.000201546849f, -4.88912747e-06f};  // ig03 * g
const float kExpandB[kExpansionRadius + 1] = {0.123868853f,  0.0819410682f,   0.0237202924f,
                                              0.0030048124f, 0.000166568847f, 4.04063076e-06f};  // ig33 * g
const float kExpandC3[kExpansionRadius + 1] = {0.0f,          0.0819410682f,  0.0948811695f,
                                               0.0270433128f, 0.00266510155f, 0.000101015758f};  // ig33 * xxg
const float kExpandC4[kExpansionRadius + 1] = {0.0f,          0.163867399f,   0.0948726386f,
                                               0.0180272553f, 0.00133243098f, 4.04026759e-05f};  // ig55 * xg

}  // namespace ZQ_ALGO

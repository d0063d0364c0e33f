// The expansion's tables: the vertical ones against the Gaussian and its moments, the horizontal ones against the
// entries of the inverse Gram matrix folded into them.
#include "optical_flow/expansion_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ZQ_ALGO;

TEST(ExpansionTables, VerticalTablesFollowTheGaussianAndItsMoments)
{
    double sum = 0.0;
    for (int k = -5; k <= 5; ++k) {
        sum += std::exp(-k * k / (2.0 * 1.1 * 1.1));
    }
    double tableSum = kGauss[0];
    for (int k = 0; k <= 5; ++k) {
        const double g = std::exp(-k * k / (2.0 * 1.1 * 1.1)) / sum;
        EXPECT_NEAR(kGauss[k], g, 1e-7) << k;
        EXPECT_NEAR(kGaussX[k], k * g, 1e-7) << k;
        EXPECT_NEAR(kGaussXX[k], k * k * g, 1e-7) << k;
        tableSum += k > 0 ? 2.0 * kGauss[k] : 0.0;
    }
    EXPECT_NEAR(tableSum, 1.0, 1e-6);
}

TEST(ExpansionTables, HorizontalTablesFoldInTheInverseGramMatrix)
{
    // The four entries that matter, to the six digits they are known to.
    const double ig11 = 0.826452;
    const double ig03 = -0.413263;
    const double ig33 = 0.341542;
    const double ig55 = 0.683023;
    auto near = [](float stored, double want) { return std::fabs(stored - want) <= 2e-6 * std::fabs(want); };
    for (int k = 0; k <= kExpansionRadius; ++k) {
        EXPECT_TRUE(near(kExpandC0[k], ig11 * kGauss[k])) << k;
        EXPECT_TRUE(near(kExpandA[k], ig03 * kGauss[k])) << k;
        EXPECT_TRUE(near(kExpandB[k], ig33 * kGauss[k])) << k;
        if (k > 0) {
            EXPECT_TRUE(near(kExpandC1[k], ig11 * kGaussX[k])) << k;
            EXPECT_TRUE(near(kExpandC3[k], ig33 * kGaussXX[k])) << k;
            EXPECT_TRUE(near(kExpandC4[k], ig55 * kGaussX[k])) << k;
        }
    }
    EXPECT_EQ(EXP_CHANNELS, 5);
}

}  // namespace

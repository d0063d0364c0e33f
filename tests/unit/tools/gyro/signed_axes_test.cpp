/*
 * Checks the signed axis mappings between gyro log and camera, and the patterns that select among
 * them. One test sends a sample through every mapping, compares it with what AxisMap makes of the
 * same text, and undoes it again. The parameterised test expects either a candidate list of known
 * size or a refusal with a telling message.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gyro/signed_axes.h"
#include "input/gyro_log.h"

namespace quorvel_tool {
namespace {

// Every mounting once, each written the way --gyro-axes reads it, and read back as the same camera rate.
TEST(SignedAxes, All48AreDistinctAndMeanWhatGyroAxesMeans)
{
    const std::vector<SignedAxes> all = AllSignedAxes();
    ASSERT_EQ(all.size(), 48u);
    std::set<std::string> texts;
    // The three rates differ in size and one is negative, so a swapped axis or a lost sign changes
    // the result. The comparisons below are exact: a mapping may only move and negate values,
    // never round them.
    const GyroSample s{0, 0.25, -2.0, 7.5};
    const double log[3] = {s.x, s.y, s.z};
    for (const SignedAxes& a : all) {
        texts.insert(a.Text());
        AxisMap map;
        std::string error;
        ASSERT_TRUE(map.Parse(a.Text(), &error)) << a.Text() << ": " << error;
        double cam[3];
        a.Apply(log, cam);
        double w[3];
        map.CameraRate(s, &w[0], &w[1], &w[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cam[i], w[i]) << a.Text();
        }
        double back[3];
        a.Unapply(cam, back);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back[i], log[i]) << a.Text();
        }
    }
    EXPECT_EQ(texts.size(), 48u);
    EXPECT_EQ(all.front().Text(), "x,y,z");
}

struct PatternCase {
    const char* pattern;
    size_t count;          // candidates left; 0: refused
    const char* contains;  // one of them (or a piece of the message)
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern; }

class AxesPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(AxesPattern, CandidatesOrMessage)
{
    const PatternCase c = GetParam();
    std::vector<SignedAxes> out;
    std::string error;
    const bool ok = ParseAxesPattern(c.pattern, &out, &error);
    // For a refused pattern `contains` is a piece of the error message, so the candidate checks
    // below must not run.
    if (c.count == 0) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.contains), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(out.size(), c.count);
    bool found = false;
    for (const SignedAxes& a : out) {
        found = found || a.Text() == c.contains;
    }
    EXPECT_TRUE(found) << c.contains;
}

// The counts follow from what is left open: ?y,?x,?z leaves three signs, 2*2*2 = 8; -y,?,? leaves
// two orders of x and z times four sign pairs, also 8.
INSTANTIATE_TEST_SUITE_P(Patterns, AxesPattern,
                         ::testing::Values(PatternCase{"auto", 48, "-y,-x,-z"}, PatternCase{"?,?,?", 48, "z,-x,y"},
                                           PatternCase{"-y,-x,-z", 1, "-y,-x,-z"}, PatternCase{"+y,x,-z", 1, "y,x,-z"},
                                           PatternCase{"?y,?x,?z", 8, "-y,x,-z"}, PatternCase{"-y,?,?", 8, "-y,-z,x"},
                                           PatternCase{"?,?,z", 8, "y,-x,z"},
                                           PatternCase{"x,x,?", 0, "no mounting fits"},
                                           PatternCase{"x,y", 0, "three comma-separated"},
                                           PatternCase{"x,y,w", 0, "each item"},
                                           PatternCase{"x,y,--z", 0, "each item"}));

}  // namespace
}  // namespace quorvel_tool

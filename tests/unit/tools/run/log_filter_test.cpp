/*
 * Feeds one line five times and another once through a filter that admits two copies of each,
 * while its counts include the suppressed repeats.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/log_filter.h"

namespace quorvel_tool {
namespace {

TEST(LogFilter, EachDistinctLineAFewTimes)
{
    LogFilter f(2);
    int shown = 0;
    for (int i = 0; i < 5; ++i) {
        shown += f.Admit("E MotionDetect: dividsion error!");
    }
    shown += f.Admit("I MotionDetect: Skip the first frame, prev_t=0, cur_t=1000");
    // Two of the five repeats, plus the one new line.
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(f.Counts().at("E MotionDetect: dividsion error!"), 5);
}

}  // namespace
}  // namespace quorvel_tool

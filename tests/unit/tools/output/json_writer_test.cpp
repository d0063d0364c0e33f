/*
 * Checks the text JsonWriter builds from chained calls: commas, nesting, escapes and number
 * format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/json_writer.h"

namespace quorvel_tool {
namespace {

TEST(JsonWriter, NestingEscapesAndNonFiniteNumbers)
{
    JsonWriter j;
    j.BeginObject()
        .Int("a", -3)
        .Double("b", 0.25)
        .Double("nan", NAN)
        .Double("inf", INFINITY)
        .String("s", "q\"b\\n\n\x01")
        .BeginArray("arr")
        .Int(nullptr, 1)
        .BeginObject()
        .Bool("t", true)
        .EndObject()
        .Null(nullptr)
        .EndArray()
        .BeginObject("empty")
        .EndObject()
        .EndObject();
    // JSON has no NaN or infinity, so both become null. A null key marks an array element, which
    // has no name.
    EXPECT_EQ(j.Text(), "{\"a\":-3,\"b\":0.25,\"nan\":null,\"inf\":null,\"s\":\"q\\\"b\\\\n\\n\\u0001\","
                        "\"arr\":[1,{\"t\":true},null],\"empty\":{}}");
}

TEST(JsonWriter, FloatsRoundTrip)
{
    JsonWriter j;
    j.BeginArray().Double(nullptr, 0.1f).Double(nullptr, 555.5f).Double(nullptr, 1e-7f).EndArray();
    // Nine significant digits are enough to recover a float exactly: 0.1f prints as 0.100000001.
    EXPECT_EQ(j.Text(), "[0.100000001,555.5,1.00000001e-07]");
}

}  // namespace
}  // namespace quorvel_tool

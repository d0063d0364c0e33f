/*
 * Exercises the bounds-checked fill and copy by their return code, zero for done and non-zero for
 * refused, and by comparing buffers with a known starting pattern, so that a stray write shows as
 * a changed byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/securec.h"

namespace {

using ZQ_ALGO::MemcpySec;
using ZQ_ALGO::MemsetSec;

TEST(MemsetSec, FillsExactlyCountBytes)
{
    unsigned char buf[8];
    std::memset(buf, 0xAA, sizeof(buf));
    // Only the low byte of the value is stored, so 0x1234 fills with 0x34, and byte 5 must keep
    // 0xAA.
    EXPECT_EQ(MemsetSec(buf, sizeof(buf), 0x1234, 5), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buf[i], 0x34);
    }
    EXPECT_EQ(buf[5], 0xAA);
}

TEST(MemsetSec, RefusesWithoutWriting)
{
    unsigned char buf[8];
    std::memset(buf, 0xAA, sizeof(buf));
    EXPECT_NE(MemsetSec(nullptr, 8, 0, 8), 0);
    EXPECT_NE(MemsetSec(buf, 8, 0, 9), 0);
    // A zero capacity is refused even when the count is zero too.
    EXPECT_NE(MemsetSec(buf, 0, 0, 0), 0);
    for (unsigned char b : buf) {
        EXPECT_EQ(b, 0xAA);
    }
}

TEST(MemcpySec, CopiesAndRefuses)
{
    unsigned char src[16];
    unsigned char dst[8];
    for (int i = 0; i < 16; ++i) {
        src[i] = static_cast<unsigned char>(i + 1);
    }
    std::memset(dst, 0, sizeof(dst));
    EXPECT_EQ(MemcpySec(dst, sizeof(dst), src, 8), 0);
    EXPECT_EQ(std::memcmp(dst, src, 8), 0);
    EXPECT_EQ(MemcpySec(dst, sizeof(dst), src, 0), 0);

    std::memset(dst, 0, sizeof(dst));
    EXPECT_NE(MemcpySec(nullptr, 8, src, 4), 0);
    EXPECT_NE(MemcpySec(dst, 8, nullptr, 4), 0);
    EXPECT_NE(MemcpySec(dst, 8, src, 9), 0);
    for (unsigned char b : dst) {
        EXPECT_EQ(b, 0);
    }
}

TEST(MemcpySec, RefusesOverlapInEitherDirection)
{
    unsigned char buf[16] = {};
    EXPECT_NE(MemcpySec(buf, 16, buf + 4, 8), 0);
    // Destination bytes 4 to 11 meet source bytes 0 to 7 in 4 to 7.
    EXPECT_NE(MemcpySec(buf + 4, 12, buf, 8), 0);
    EXPECT_NE(MemcpySec(buf, 16, buf, 1), 0);
    // Adjacent, touching ranges do not overlap.
    EXPECT_EQ(MemcpySec(buf, 8, buf + 8, 8), 0);
}

}  // namespace

/*
 * Replaces the non-throwing operators so that tests can count allocations and make a chosen one
 * return null. Both ask ShouldFail first, which counts even while disarmed, and otherwise forward
 * to the throwing form.
 */
#include "support/alloc_fail.h"

#include <new>

namespace quorvel_test {
namespace {
int g_count = 0;
int g_failAt = 0;  // 0: disarmed
bool g_sticky = false;

bool ShouldFail()
{
    ++g_count;
    if (g_failAt <= 0) {
        return false;
    }
    // With position 3, only the third allocation fails; when sticky, the third and all later ones
    // do.
    return g_sticky ? g_count >= g_failAt : g_count == g_failAt;
}
}  // namespace

void FailNthNothrowAlloc(int n, bool sticky)
{
    g_count = 0;
    g_failAt = n;
    g_sticky = sticky;
}

int ResetAllocFailure()
{
    const int seen = g_count;
    g_count = 0;
    g_failAt = 0;
    g_sticky = false;
    return seen;
}

int NothrowAllocCount() { return g_count; }

}  // namespace quorvel_test

// The replacements forward to the throwing forms so that allocation and release stay paired for the sanitizers.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (quorvel_test::ShouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        // An exception leaving this noexcept function would end the program.
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (quorvel_test::ShouldFail()) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

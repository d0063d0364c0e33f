// Allocation-failure injection for tests. The test binaries replace the non-throwing operator new and new[]; with a
// failure armed, the N-th non-throwing allocation from then on returns null (and every one after it when `sticky`).
// Throwing allocations (std::map nodes, std::vector) are never failed.
#ifndef QUORVEL_TESTS_ALLOC_FAIL_H
#define QUORVEL_TESTS_ALLOC_FAIL_H

#include <cstddef>

namespace quorvel_test {

// Arms a failure at the n-th (1-based) non-throwing allocation counted from now.
void FailNthNothrowAlloc(int n, bool sticky = false);
// Disarms; returns how many non-throwing allocations were seen since the last arm or reset.
int ResetAllocFailure();
// Non-throwing allocations seen since the last arm or reset.
int NothrowAllocCount();

// Arms on construction, disarms on destruction.
class ScopedAllocFailure {
public:
    explicit ScopedAllocFailure(int n, bool sticky = false) { FailNthNothrowAlloc(n, sticky); }
    ~ScopedAllocFailure() { ResetAllocFailure(); }
    ScopedAllocFailure(const ScopedAllocFailure&) = delete;
    ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
};

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_ALLOC_FAIL_H

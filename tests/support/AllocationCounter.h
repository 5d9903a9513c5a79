#pragma once

// Counts the heap allocations a thread makes while it is inside a counted
// region: every form of global operator new, and on glibc (without a
// sanitizer, which brings its own) malloc, calloc and realloc as well, since
// JUCE's HeapBlock allocates with malloc. Linked into the tests that check
// real-time code (tests/support/AllocationCounter.cpp replaces the global
// allocation functions of the test program).
namespace vx::test
{
// Allocations counted so far, on every thread.
long countedAllocations() noexcept;

// Counts this thread's allocations while in scope.
class CountAllocations final
{
public:
    CountAllocations() noexcept;
    ~CountAllocations();

    CountAllocations (const CountAllocations&) = delete;
    CountAllocations& operator= (const CountAllocations&) = delete;

    long count() const noexcept; // made on this thread since the region began

private:
    long before;
};
} // namespace vx::test

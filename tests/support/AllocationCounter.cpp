/*
 * Replaces the program's global operator new and delete and, on glibc without a sanitizer, malloc,
 * calloc, realloc and free, so that heap allocations can be counted. The allocating functions call
 * one noting function, which adds to a shared atomic total while the calling thread's flag is on.
 * A CountAllocations object remembers the total, raises that flag for its lifetime and reports the
 * difference.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
// Both variables are constant-initialised, so reading them inside malloc runs no initialiser that
// could itself allocate.
thread_local bool countingAllocations = false;
std::atomic<long> allocationsWhileCounting { 0 };

void noteAllocation() noexcept
{
    if (countingAllocations)
        allocationsWhileCounting.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size, std::size_t alignment = 0) noexcept
{
    noteAllocation();
    // malloc (0) may return null, which allocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at 64 become 163 / 64 * 64 = 128.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace vx::test
{
long countedAllocations() noexcept { return allocationsWhileCounting.load(); }

// The region's count is read on the thread that opened it; other threads'
// allocations made meanwhile are not counted (their flag is off).
CountAllocations::CountAllocations() noexcept : before (allocationsWhileCounting.load())
{
    // Regions on one thread must not overlap: the flag is a bool, not a depth, so the first to
    // close stops the counting for both.
    countingAllocations = true;
}

CountAllocations::~CountAllocations() { countingAllocations = false; }

long CountAllocations::count() const noexcept { return allocationsWhileCounting.load() - before; }
} // namespace vx::test

// The forms are replaced as a set, so that what they return comes from malloc or aligned_alloc and
// the deletes below can hand it to free.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Tested in a nested #if because a compiler without __has_feature could not parse the call.
  #define VX_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VX_SANITIZED 1
#endif

// Sanitizers bring their own malloc; there operator new is what is counted.
#if defined(__GLIBC__) && ! defined(VX_SANITIZED)
extern "C"
{
    // glibc's own entry points to the allocator; calling malloc from its replacement would recurse
    // without end.
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
    void __libc_free (void*) noexcept;

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size) noexcept
    {
        // Counted whatever the outcome, even if the block is resized in place.
        noteAllocation();
        return __libc_realloc (p, size);
    }
    void free (void* p) noexcept { __libc_free (p); }
}
#endif

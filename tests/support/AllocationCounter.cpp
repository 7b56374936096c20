/*
 * Counts heap allocations per thread by replacing malloc, calloc, realloc and the global operator
 * new forms. Each replacement counts only while start() has switched counting on, and then calls
 * the __libc_ functions directly, so it never calls back into itself.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Both kinds of heap allocation are counted: operator new, and the C allocator that the
// framework's audio buffers use. The replacements forward to the C library's own allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Both are thread_local, so allocations on other threads never change the calling thread's
    // count.
    thread_local bool counting = false;
    thread_local long count = 0;

    void noteAllocation() noexcept
    {
        if (counting)
            ++count;
    }

    void* allocate (std::size_t size)
    {
        noteAllocation();

        // operator new must return a distinct pointer even for zero bytes, so a size of 0 asks for
        // 1; a null result throws bad_alloc.
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

namespace allocationcounter
{
    void start()
    {
        count = 0;
        counting = true;
    }

    long stop()
    {
        counting = false;
        return count;
    }
}

extern "C"
{
    void* malloc (std::size_t size) { noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) { noteAllocation(); return __libc_realloc (p, size); }
    // Frees are not counted.
    void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Still counted; a failed allocation gives nullptr here instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }

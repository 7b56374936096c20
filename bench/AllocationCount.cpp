/*
 * Counts heap allocations on the calling thread by replacing the global operator new and delete
 * forms and the C allocator's malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign and
 * free, each forwarding to the C library entry points declared below. Every allocating entry point
 * calls note(), which counts only while this thread's flag is raised, and no free or delete is
 * counted. allocationcount::start() clears the count and raises the flag; stop() lowers it and
 * returns the total, so each start() is paired with a stop() on the same thread.
 */
#include "AllocationCount.h"

#include <cerrno>
#include <cstddef>
#include <new>

// Every way the program can take memory from the heap is counted: operator new in all its forms,
// and the C allocator, which the framework's audio buffers use. The replacements hand the work to
// the C library's own allocator, so memory from either side may be freed by the other.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Plain thread-local flags: no constructor runs on first use, so the allocator may touch
    // them on any thread at any time.
    thread_local bool counting = false;
    // Only start() resets this, so a second stop() without a new start() returns the same total.
    thread_local long count = 0;

    inline void note() noexcept
    {
        // Allocations made before start(), after stop(), or on any other thread leave count alone,
        // because each thread has its own flag.
        if (counting)
            ++count;
    }

    void* allocate (std::size_t size)
    {
        note();

        // operator new must return a distinct non-null pointer even for size 0, so a zero-size
        // request asks the C allocator for 1 byte.
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        // A null result becomes std::bad_alloc, as the throwing forms of operator new require; the
        // nothrow forms below catch it and return null.
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        note();

        // The align_val_t is converted to its size value and passed first, in memalign's
        // (alignment, size) order; a zero size is raised to 1 byte, as in allocate.
        if (void* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

namespace allocationcount
{
    void start() noexcept
    {
        // Clearing before raising the flag discards any earlier total, so each measurement starts
        // from zero.
        count = 0;
        counting = true;
    }

    long stop() noexcept
    {
        counting = false;
        return count;
    }
}

extern "C"
{
    // note() runs before forwarding, so a request that then fails is still counted, and realloc
    // counts once whether it grows, shrinks or moves the block.
    void* malloc (std::size_t size) { note(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) { note(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) { note(); return __libc_realloc (p, size); }
    void* memalign (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note();

        // The call is counted even when rejected here; (alignment & (alignment - 1)) is zero only
        // for powers of two, e.g. 16 & 15 = 0 but 24 & 23 = 16, and an alignment of 0 fails the
        // first test.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* p = __libc_memalign (alignment, size);

        // On failure *result is left untouched and the error is returned, not stored in errno.
        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms reuse the throwing path and turn bad_alloc into null, and the request is
// counted either way.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }

// Every delete form ignores its size, alignment or nothrow argument and hands the pointer straight
// to the C library's free.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }

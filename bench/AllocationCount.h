#pragma once

/** Counts the heap allocations that the calling thread makes between start() and stop().
    Linking AllocationCount.cpp replaces the program's global operator new and the C allocator's
    entry points, so only the program that wants the count should link it. Other threads'
    allocations are never counted. */
namespace allocationcount
{
    void start() noexcept;

    /** The allocations since start(); counting ends. */
    long stop() noexcept;
}

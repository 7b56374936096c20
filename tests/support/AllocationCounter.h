#pragma once

/** Counts the heap allocations made by the calling thread between start() and stop(). Linking
    this file replaces the global operator new of the test program. */
namespace allocationcounter
{
    void start();
    long stop();

    /** Counts allocations made on the calling thread while it lives. */
    class Scope
    {
    public:
        Scope() { start(); }
        ~Scope() { if (! stopped) stop(); }
        long finish() { stopped = true; return stop(); }

    private:
        bool stopped = false;
    };
}

#pragma once

#include <atomic>

/** Hands the latest copy of a small record from one writing thread to one reading thread
    without locks and without either side ever waiting (a triple buffer).

    The writer publishes whole records; the reader fetches the newest one published, or keeps
    the one it has when nothing new arrived. Neither side ever sees a record half written.
    Only one thread may write at a time and only one may read at a time; a thread that takes
    over either role must be ordered after the previous holder (by a mutex, or by a thread start
    or join). */
template <typename Record>
class LatestValueExchange
{
public:
    explicit LatestValueExchange (const Record& initial = Record())
    {
        for (auto& s : slots)
            s = initial;
    }

    /** Writer: makes `value` the latest record. */
    void publish (const Record& value) noexcept
    {
        slots[writeIndex] = value;
        writeIndex = middle.exchange (writeIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    /** Reader: takes the latest published record if one arrived since the last fetch, and
        returns the reader's current record. */
    const Record& fetch() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
            readIndex = middle.exchange (readIndex, std::memory_order_acq_rel) & indexMask;

        return slots[readIndex];
    }

    /** Reader: the record taken by the last fetch. */
    const Record& current() const noexcept { return slots[readIndex]; }

private:
    static constexpr int indexMask = 3;
    static constexpr int freshBit = 4;

    Record slots[3];
    std::atomic<int> middle { 1 };
    int writeIndex = 0;
    int readIndex = 2;
};

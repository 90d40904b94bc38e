#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// Hands the latest of a series of values from one writer thread to one
// reader thread without a lock and without either ever waiting: three slots,
// one the writer fills, one the reader holds, and one in between that the
// two swap with their own through a single atomic exchange. A value the
// reader never took is simply replaced by a newer one.
template <typename Value>
class LatestValue
{
public:
    // Writer: hands `value` over, replacing one not yet taken.
    void write (const Value& value)
    {
        slots[(std::size_t) writing] = value;
        writing = middle.exchange (writing | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    // Reader: when a value was written since the last call, moves it into
    // `out` and returns true; otherwise leaves `out` alone.
    bool read (Value& out)
    {
        if ((middle.load (std::memory_order_relaxed) & freshFlag) == 0)
            return false;
        reading = middle.exchange (reading, std::memory_order_acq_rel) & indexMask;
        out = slots[(std::size_t) reading];
        return true;
    }

private:
    static constexpr int freshFlag = 4;
    static constexpr int indexMask = 3;

    std::array<Value, 3> slots {};
    int writing = 0; // writer's own slot
    int reading = 1; // reader's own slot
    std::atomic<int> middle { 2 };
};

#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A fixed ring of `Capacity` values handed from one producer thread to one
// consumer thread without a lock, without waiting and without allocating.
// Both sides count what went through: the producer `pushed`, the consumer
// `popped`; a value sits at index count % Capacity. A push into a full ring
// fails and leaves it as it was; the caller decides what to do with the value.
//
// The engine's transport commands and its chips' diagnostic lines go through
// it. Values are copied in and out, so they should be plain data.
template <typename Value, std::size_t Capacity>
class SingleProducerRing
{
public:
    static constexpr std::size_t capacity = Capacity;

    // Producer: copies `value` in; false when the ring is full.
    bool tryPush (const Value& value) noexcept
    {
        return tryPushWith ([&value] (Value& slot) { slot = value; });
    }

    // Producer: fills the next slot in place with `fill (Value&)`; false (and
    // `fill` not called) when the ring is full.
    template <typename Fill>
    bool tryPushWith (Fill&& fill) noexcept
    {
        const std::uint64_t position = pushed.load (std::memory_order_relaxed);
        if (position - popped.load (std::memory_order_acquire) >= Capacity)
            return false;
        fill (slots[(std::size_t) (position % Capacity)]);
        pushed.store (position + 1, std::memory_order_release);
        return true;
    }

    // Consumer: copies the oldest value out; false when the ring is empty.
    bool tryPop (Value& out) noexcept
    {
        return tryPopWith ([&out] (const Value& slot) { out = slot; });
    }

    // Consumer: hands the oldest value to `use (const Value&)` where it lies,
    // and counts it popped only once `use` has returned, so a producer that
    // waits for the count knows the consumer is done with it. False (and
    // `use` not called) when the ring is empty.
    template <typename Use>
    bool tryPopWith (Use&& use)
    {
        const std::uint64_t position = popped.load (std::memory_order_relaxed);
        if (position == pushed.load (std::memory_order_acquire))
            return false;
        use (slots[(std::size_t) (position % Capacity)]);
        popped.store (position + 1, std::memory_order_release);
        return true;
    }

    // Either side: values pushed and popped since construction. What the
    // other side counts may have moved on by the time the caller looks.
    std::uint64_t pushedCount() const noexcept { return pushed.load (std::memory_order_acquire); }
    std::uint64_t poppedCount() const noexcept { return popped.load (std::memory_order_acquire); }

private:
    std::array<Value, Capacity> slots {};
    std::atomic<std::uint64_t> pushed { 0 }; // written by the producer only
    std::atomic<std::uint64_t> popped { 0 }; // written by the consumer only
};

#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Queue of converted samples waiting to be pulled. The queued samples always
// occupy the slots from `HeadIndex()` to the last slot, oldest first; the head
// index is `capacity` when the queue is empty and 0 when it is full. Slots
// outside the queued region hold 0.
//
// The queue is observed only through Push and Pop, so Push moves the queued
// region once per block instead of once per sample: a block of k new samples
// shifts the region k slots toward the start in one move and copies the k
// samples behind it. The slots end up exactly as with k single-slot shifts.
class SampleQueue
{
public:
    static constexpr std::uint32_t capacity = 4096;
    static constexpr std::uint32_t lastSlot = capacity - 1;

    // Appends samples in order. Samples that do not fit are dropped, so a
    // full queue keeps its oldest samples and loses the newest.
    void Push (const float* samples, std::uint32_t count);

    // Writes exactly `count` samples to `destination`, oldest first. When
    // fewer are queued, the block starts with zeros and ends with every
    // queued sample, and the queue is left empty.
    void Pop (float* destination, std::uint64_t count);

    std::uint32_t HeadIndex() const { return head; }
    std::uint32_t Size() const { return capacity - head; }

private:
    std::array<float, capacity> slots {};
    std::uint32_t head = capacity;
};

// Converts a signal from the chip-native rate to the output rate with
// libresample and queues the result, so that a caller can pull exactly the
// number of samples its device block needs.
//
// Feed and Pull run on the audio thread: after construction they allocate
// nothing, take no lock and write nothing themselves to a stream.
class Resampler
{
public:
    // Lowest and highest conversion factors libresample is opened for.
    static constexpr double minFactor = 0.1;
    static constexpr double maxFactor = 6.0;
    // Length of the buffer libresample writes one call's output into.
    static constexpr int outputBufferLength = 4096;

    Resampler (double inputRate, double outputRate);
    ~Resampler();

    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    // Converts `count` samples at the rate `factor` and queues the result.
    // Does nothing while `factor` is outside minFactor..maxFactor (or not a
    // number). Input that libresample does not take in this call (because its
    // output for this call is already full) is not offered again.
    void Feed (const float* samples, std::uint32_t count);

    // Takes exactly `count` samples out of the queue; see SampleQueue::Pop.
    void Pull (float* destination, std::uint64_t count);

    // Number of Feed calls since the last call of this function in which
    // libresample reported an error and nothing was queued. libresample
    // itself writes its "libresample: Output array overflow!" line; this
    // count lets the message thread notice the loss without the audio thread
    // doing anything more than one relaxed atomic increment.
    std::uint32_t TakeConversionErrorCount();

    // Rates in hertz. The player's rate operations write all three directly;
    // `factor` (outputRate / inputRate) is the one used by every conversion.
    double inputRate;
    double outputRate;
    double factor;

    SampleQueue outputQueue;

private:
    void* handle;
    std::array<float, outputBufferLength> outputBuffer {};
    std::atomic<std::uint32_t> conversionErrors { 0 };
};

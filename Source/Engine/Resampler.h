#pragma once

#include "Engine/ResamplerKernel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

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

// Converts a signal from the chip-native rate to the output rate and queues
// the result, so that a caller can pull exactly the number of samples its
// device block needs. The conversion (ResamplerKernel) gives libresample's
// output bit for bit, including how it buffers input and output between
// calls: it keeps a window of input history with a time register pointing
// into it, converts whenever enough input has arrived, and holds back what
// does not fit into one call's 4096-sample output for the next call.
//
// Feed and Pull run on the audio thread: after construction they allocate
// nothing, take no lock and write nothing to a stream (but for the overflow
// line described at Feed, which these sizes never reach).
class Resampler
{
public:
    // Lowest and highest conversion factors accepted.
    static constexpr double minFactor = ResamplerKernel::minFactor;
    static constexpr double maxFactor = 6.0;
    // Most converted samples one Feed call hands to the queue; the rest wait
    // for the next call.
    static constexpr int outputBufferLength = 4096;

    Resampler (double inputRate, double outputRate);
    ~Resampler();

    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    // Converts `count` samples at the rate `factor` and queues the result.
    // Does nothing while `factor` is outside minFactor..maxFactor (or not a
    // number). When converted samples are still waiting from an earlier call
    // and do not all fit into this call's output, this call takes no input:
    // the samples offered are not looked at and are not offered again.
    //
    // A conversion pass that produced more samples than the pending store
    // holds would write "libresample: Output array overflow!" to the standard
    // error stream and queue nothing; with the store sized for the largest
    // pass at the highest factor this cannot happen.
    void Feed (const float* samples, std::uint32_t count);

    // Feeds `count` samples to each of `size` resamplers: samples[i] goes to
    // group[i]; each resampler appears once. The outcome is exactly that of
    // feeding each in turn. When the resamplers have run in lock-step (same
    // factor, and so far fed the same counts), one conversion pass serves
    // them all, reading the filter table once per tap for every channel.
    static void FeedTogether (Resampler* const* group, const float* const* samples, int size, std::uint32_t count);

    // Takes exactly `count` samples out of the queue; see SampleQueue::Pop.
    void Pull (float* destination, std::uint64_t count);

    // Number of Feed calls since the last call of this function that met the
    // overflow above and queued nothing; one relaxed atomic increment lets
    // the message thread notice such a loss.
    std::uint32_t TakeConversionErrorCount();

    // Rates in hertz. The player's rate operations write all three directly;
    // `factor` (outputRate / inputRate) is the one used by every conversion.
    double inputRate;
    double outputRate;
    double factor;

    SampleQueue outputQueue;

    // How far the filter reaches around an output position at the smallest
    // factor, plus room for the time register to creep: the input history
    // always keeps this many samples before the next output position and
    // needs as many after it.
    static constexpr int reach =
        static_cast<int> ((ResamplerKernel::crossings + 1) / 2.0 * (1.0 / minFactor) + 10);
    // Input history: samples are collected here until a pass can run.
    static constexpr int historyBlock = std::max (2 * reach + 10, 4096);
    // Converted samples of one pass that wait for the output.
    static constexpr int pendingCapacity = static_cast<int> (historyBlock * maxFactor + 2.0);

private:
    // The progress shared by resamplers that run in lock-step.
    struct Clock
    {
        double time;          // position of the next output sample in `history`
        int filled;           // input samples held in `history`
        int pendingBegin = 0; // first pending sample not yet output
        int pendingCount = 0; // pending samples not yet output
        bool operator== (const Clock& other) const;
    };

    static void FeedGroup (Resampler* const* group, const float* const* samples, int size, std::uint32_t count);

    Clock clock;
    std::unique_ptr<float[]> history;
    std::unique_ptr<float[]> pending;
    std::array<float, outputBufferLength> outputBuffer {};
    std::atomic<std::uint32_t> conversionErrors { 0 };
};

#include "Engine/Resampler.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <libresample.h>

void SampleQueue::Push (const float* samples, std::uint32_t count)
{
    // Only `head` free slots remain in front of the queued region.
    const std::uint32_t accepted = std::min (count, head);
    if (accepted == 0)
        return;

    const std::uint32_t newHead = head - accepted;
    std::memmove (slots.data() + newHead, slots.data() + head, (capacity - head) * sizeof (float));
    std::memcpy (slots.data() + (capacity - accepted), samples, accepted * sizeof (float));
    head = newHead;
}

void SampleQueue::Pop (float* destination, std::uint64_t count)
{
    const std::uint32_t available = capacity - head;
    std::uint64_t written = 0;

    if (available < count)
    {
        const std::uint64_t padding = count - available;
        std::fill_n (destination, padding, 0.0f);
        written = padding;
    }

    const auto taken = static_cast<std::uint32_t> (count - written);
    std::memcpy (destination + written, slots.data() + head, taken * sizeof (float));
    std::fill_n (slots.data() + head, taken, 0.0f);
    head += taken;
}

Resampler::Resampler (double inputRateToUse, double outputRateToUse)
    : inputRate (inputRateToUse),
      outputRate (outputRateToUse),
      factor (outputRateToUse / inputRateToUse),
      handle (resample_open (1, minFactor, maxFactor))
{
}

Resampler::~Resampler()
{
    if (handle != nullptr)
        resample_close (handle);
}

void Resampler::Feed (const float* samples, std::uint32_t count)
{
    // Written so that a factor that is not a number is refused as well:
    // libresample's own range check lets it through.
    if (! (factor >= minFactor && factor <= maxFactor) || handle == nullptr)
        return;

    // libresample's lengths are ints. It stops taking input once one call's
    // output fills the 4096-float buffer, far below INT_MAX input samples, so
    // the limit changes nothing that could be observed.
    const int inputLength = static_cast<int> (std::min<std::uint32_t> (count, INT_MAX));
    int inputUsed = 0;

    // libresample only reads the input (it copies it into its own history),
    // but its interface takes a non-const pointer.
    const int converted = resample_process (handle,
                                            factor,
                                            const_cast<float*> (samples),
                                            inputLength,
                                            0,
                                            &inputUsed,
                                            outputBuffer.data(),
                                            outputBufferLength);
    if (converted < 0)
    {
        conversionErrors.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    outputQueue.Push (outputBuffer.data(), static_cast<std::uint32_t> (converted));
}

void Resampler::Pull (float* destination, std::uint64_t count)
{
    outputQueue.Pop (destination, count);
}

std::uint32_t Resampler::TakeConversionErrorCount()
{
    return conversionErrors.exchange (0, std::memory_order_relaxed);
}

#include "Engine/Resampler.h"

#include "Base/Diagnostics.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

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
    if (taken == 0)
        return; // nothing queued to take (the destination may even be null)
    std::memcpy (destination + written, slots.data() + head, taken * sizeof (float));
    std::fill_n (slots.data() + head, taken, 0.0f);
    head += taken;
}

// A pass converts at most historyBlock - 2 * reach input samples, giving at
// most that many times the factor, plus one, output samples.
static_assert ((Resampler::historyBlock - 2 * Resampler::reach) * Resampler::maxFactor + 1
                   < Resampler::pendingCapacity,
               "the pending store holds the largest pass");

Resampler::Resampler (double inputRateToUse, double outputRateToUse)
    : inputRate (inputRateToUse),
      outputRate (outputRateToUse),
      factor (outputRateToUse / inputRateToUse),
      clock { static_cast<double> (reach), reach },
      history (std::make_unique<float[]> (historyBlock + reach)),
      pending (std::make_unique<float[]> (pendingCapacity))
{
    // Built here, on the constructing thread, so that the audio thread never
    // builds it.
    ResamplerKernel::Wing();
}

Resampler::~Resampler() = default;

bool Resampler::Clock::operator== (const Clock& other) const
{
    return time == other.time && filled == other.filled && pendingBegin == other.pendingBegin
           && pendingCount == other.pendingCount;
}

void Resampler::Feed (const float* samples, std::uint32_t count)
{
    Resampler* self = this;
    FeedGroup (&self, &samples, 1, count);
}

void Resampler::FeedTogether (Resampler* const* group, const float* const* samples, int size, std::uint32_t count)
{
    // Runs of resamplers in lock-step with the first of the run go through
    // one pass; a resampler that differs starts a new run.
    int first = 0;
    while (first < size)
    {
        const Resampler& lead = *group[first];
        int end = first + 1;
        while (end < size && end - first < ResamplerKernel::maxChannels && group[end]->factor == lead.factor
               && group[end]->clock == lead.clock)
            ++end;
        FeedGroup (group + first, samples + first, end - first, count);
        first = end;
    }
}

// Feeds resamplers known to be in lock-step: their clocks and factors are
// equal, so every step below is the same for all of them and only the sample
// data differ.
void Resampler::FeedGroup (Resampler* const* group, const float* const* samples, int size, std::uint32_t count)
{
    const double factorToUse = group[0]->factor;
    // Written so that a factor that is not a number is refused as well.
    if (! (factorToUse >= minFactor && factorToUse <= maxFactor))
        return;

    Clock clock = group[0]->clock;
    int produced = 0; // samples in each outputBuffer for this call

    // Moves pending samples into the output buffers, as many as still fit.
    const auto emitPending = [&]
    {
        const int n = std::min (outputBufferLength - produced, clock.pendingCount);
        for (int g = 0; g < size; ++g)
            std::memcpy (group[g]->outputBuffer.data() + produced, group[g]->pending.get() + clock.pendingBegin,
                         (size_t) n * sizeof (float));
        produced += n;
        clock.pendingBegin += n;
        clock.pendingCount -= n;
    };

    const auto finish = [&]
    {
        for (int g = 0; g < size; ++g)
        {
            group[g]->clock = clock;
            group[g]->outputQueue.Push (group[g]->outputBuffer.data(), (std::uint32_t) produced);
        }
    };

    // What an earlier call could not output comes first; while some of it is
    // still waiting, no new input is taken.
    emitPending();
    if (clock.pendingCount > 0)
        return finish();

    // The conversion's own lengths are ints; one call stops taking input long
    // before INT_MAX samples (its output fills first), so the limit changes
    // nothing that could be observed.
    const int available = (int) std::min<std::uint32_t> (count, INT_MAX);
    int used = 0;

    const float* inputs[ResamplerKernel::maxChannels];
    float* outputs[ResamplerKernel::maxChannels];
    for (int g = 0; g < size; ++g)
    {
        inputs[g] = group[g]->history.get();
        outputs[g] = group[g]->pending.get();
    }

    for (;;)
    {
        // Append as much input as the history has room for.
        const int taken = std::min (historyBlock - clock.filled, available - used);
        for (int g = 0; g < size; ++g)
            std::memcpy (group[g]->history.get() + clock.filled, samples[g] + used, (size_t) taken * sizeof (float));
        used += taken;
        clock.filled += taken;

        // A pass needs `reach` samples of history before and after the input
        // positions it converts.
        const int span = clock.filled - 2 * reach;
        if (span <= 0)
            break;

        // A channel whose whole history is zero converts to zeros (+0, since
        // every sum starts at +0 and adding a zero product keeps it there),
        // so only the others are summed: silent stems cost next to nothing.
        const float* soundingInputs[ResamplerKernel::maxChannels];
        float* soundingOutputs[ResamplerKernel::maxChannels];
        float* silentOutputs[ResamplerKernel::maxChannels];
        int sounding = 0, silent = 0;
        for (int g = 0; g < size; ++g)
        {
            const float* h = inputs[g];
            if (std::all_of (h, h + clock.filled, [] (float v) { return v == 0.0f; }))
                silentOutputs[silent++] = outputs[g];
            else
            {
                soundingInputs[sounding] = inputs[g];
                soundingOutputs[sounding++] = outputs[g];
            }
        }
        const int converted =
            ResamplerKernel::Convert (factorToUse, clock.time, span, clock.filled, soundingInputs, soundingOutputs, sounding);
        for (int g = 0; g < silent; ++g)
            std::fill (silentOutputs[g], silentOutputs[g] + std::min (converted, pendingCapacity), 0.0f);

        // Move the time register back by the input the pass went through,
        // and drop from the history what no later pass reads: everything
        // before `reach` samples ahead of the next output position.
        clock.time -= span;
        const int creep = (int) clock.time - reach;
        clock.time -= creep;
        const int consumed = span + creep;
        const int kept = clock.filled - consumed;
        for (int g = 0; g < size; ++g)
            std::memmove (group[g]->history.get(), group[g]->history.get() + consumed, (size_t) kept * sizeof (float));
        clock.filled = kept;

        if (converted > pendingCapacity)
        {
            // Cannot happen: the largest pass at the highest factor fits.
            Diagnostics::line ("libresample: Output array overflow!");
            for (int g = 0; g < size; ++g)
            {
                group[g]->clock = clock;
                group[g]->conversionErrors.fetch_add (1, std::memory_order_relaxed);
            }
            return;
        }

        clock.pendingBegin = 0;
        clock.pendingCount = converted;
        emitPending();
        if (clock.pendingCount > 0)
            break;
    }

    finish();
}

void Resampler::Pull (float* destination, std::uint64_t count)
{
    outputQueue.Pop (destination, count);
}

std::uint32_t Resampler::TakeConversionErrorCount()
{
    return conversionErrors.exchange (0, std::memory_order_relaxed);
}

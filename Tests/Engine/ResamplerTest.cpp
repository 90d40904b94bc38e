#include "Engine/Resampler.h"

#include <gtest/gtest.h>
#include <libresample.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::uint32_t chipBlock = 1100;

std::vector<float> Ramp (std::uint32_t count, float first)
{
    std::vector<float> values (count);
    std::iota (values.begin(), values.end(), first);
    return values;
}

std::vector<float> Pop (SampleQueue& queue, std::uint64_t count)
{
    std::vector<float> out (count, -1.0f);
    queue.Pop (out.data(), count);
    return out;
}

std::vector<float> Pull (Resampler& resampler, std::uint64_t count)
{
    std::vector<float> out (count, -1.0f);
    resampler.Pull (out.data(), count);
    return out;
}

// Chip-rate sine, continued across blocks by `phase` (in samples).
std::vector<float> SineBlock (double frequency, double rate, double amplitude, std::uint64_t& phase)
{
    std::vector<float> block (chipBlock);
    for (auto& sample : block)
        sample = static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (phase++) / rate));
    return block;
}
} // namespace

TEST (SampleQueue, ShortPullPadsTheFrontWithZerosAndEmptiesTheQueue)
{
    SampleQueue queue;
    const auto values = Ramp (500, 1.0f);
    queue.Push (values.data(), 500);

    const auto out = Pop (queue, 512);

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f) << "sample " << i;
    EXPECT_EQ (std::vector<float> (out.begin() + 12, out.end()), values);
    EXPECT_EQ (queue.Size(), 0u);
    EXPECT_EQ (queue.HeadIndex(), SampleQueue::capacity);
    EXPECT_EQ (Pop (queue, 3), std::vector<float> (3, 0.0f));
}

TEST (SampleQueue, DeliversOldestFirstAcrossPushesAndPops)
{
    SampleQueue queue;
    const auto first = Ramp (10, 1.0f);
    const auto second = Ramp (10, 11.0f);

    queue.Push (first.data(), 10);
    EXPECT_EQ (Pop (queue, 4), (std::vector<float> { 1, 2, 3, 4 }));
    queue.Push (second.data(), 10);
    EXPECT_EQ (queue.HeadIndex(), SampleQueue::capacity - 16);

    std::vector<float> expected (4, 0.0f);
    for (float v = 5; v <= 20; ++v)
        expected.push_back (v);
    EXPECT_EQ (Pop (queue, 20), expected);
}

TEST (SampleQueue, OverfillingKeepsTheOldestSamplesAndDropsTheNewest)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> pushes;
    };
    const Case cases[] = {
        { "one block of 5000", { 5000 } },
        { "3000 then 2000", { 3000, 2000 } },
        { "exactly full, then one more", { 4096, 1 } },
        { "4000, 50, 50", { 4000, 50, 50 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleQueue queue;
        float next = 1.0f;
        for (auto count : c.pushes)
        {
            const auto block = Ramp (count, next);
            queue.Push (block.data(), count);
            next += static_cast<float> (count);
        }

        EXPECT_EQ (queue.HeadIndex(), 0u);
        EXPECT_EQ (Pop (queue, SampleQueue::capacity), Ramp (SampleQueue::capacity, 1.0f));
        EXPECT_EQ (queue.Size(), 0u);
    }
}

TEST (Resampler, FactorIsOutputRateOverInputRate)
{
    const Resampler resampler (53266.0, 48000.0);
    EXPECT_EQ (resampler.inputRate, 53266.0);
    EXPECT_EQ (resampler.outputRate, 48000.0);
    EXPECT_NEAR (resampler.factor, 0.9011, 1e-4);
    EXPECT_EQ (resampler.outputQueue.Size(), 0u);
}

TEST (Resampler, FeedDoesNothingOutsideTheSupportedFactors)
{
    struct Case
    {
        double inputRate;
        double outputRate;
        bool converts;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 1000.0, 7000.0, false },   // factor 7
        { 53266.0, 5000.0, false },  // factor 0.094
        { 1000.0, 6000.5, false },
        { 0.0, 48000.0, false },     // infinite factor
        { 0.0, 0.0, false },         // factor not a number
        { nan, 48000.0, false },
        { 1000.0, 6000.0, true },    // both limits are usable
        { 1000.0, 100.0, true },
        { 53266.0, 48000.0, true },
    };

    std::vector<float> input (chipBlock, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputRate << " Hz -> " << c.outputRate << " Hz");
        Resampler resampler (c.inputRate, c.outputRate);
        for (int i = 0; i < 4; ++i)
            resampler.Feed (input.data(), chipBlock);

        if (c.converts)
        {
            EXPECT_GT (resampler.outputQueue.Size(), 0u);
        }
        else
        {
            EXPECT_EQ (resampler.outputQueue.Size(), 0u);
            EXPECT_EQ (Pull (resampler, 64), std::vector<float> (64, 0.0f));
        }
        EXPECT_EQ (resampler.TakeConversionErrorCount(), 0u);
    }
}

TEST (Resampler, ConvertsASineToTheOutputRateKeepingPitchAndLevel)
{
    Resampler resampler (53266.0, 48000.0);
    std::uint64_t phase = 0;
    std::vector<float> output;
    for (int block = 0; block < 40; ++block)
    {
        const auto input = SineBlock (1000.0, 53266.0, 0.5, phase);
        resampler.Feed (input.data(), chipBlock);
        const auto pulled = Pull (resampler, resampler.outputQueue.Size());
        output.insert (output.end(), pulled.begin(), pulled.end());
    }

    // 40 blocks of 1100 samples at 53266 Hz give about 39650 samples at
    // 48000 Hz, less the few hundred the converter holds back as its delay.
    const double expectedCount = 40.0 * chipBlock * 48000.0 / 53266.0;
    EXPECT_LE (static_cast<double> (output.size()), expectedCount + 1.0);
    EXPECT_GT (static_cast<double> (output.size()), expectedCount - 300.0);

    // Past the converter's start-up: 1 kHz at 48000 Hz is 48 samples per
    // period, so 480 upward zero crossings in 23040 samples.
    const size_t begin = 4000, length = 23040;
    int crossings = 0;
    double energy = 0.0;
    for (size_t i = begin; i < begin + length; ++i)
    {
        crossings += (output[i - 1] < 0.0f && output[i] >= 0.0f) ? 1 : 0;
        energy += static_cast<double> (output[i]) * output[i];
    }
    EXPECT_NEAR (crossings, 480, 1);
    EXPECT_NEAR (std::sqrt (2.0 * energy / length), 0.5, 0.005);
}

TEST (Resampler, AFullQueueKeepsTheOldestConvertedSamples)
{
    // The same chip-rate signal goes through two resamplers; one is drained
    // after every feed, the other overflows. The overflowing one must hold
    // the first 4096 converted samples.
    Resampler drained (53266.0, 48000.0);
    Resampler overflowing (53266.0, 48000.0);
    std::uint64_t phase = 0;
    std::vector<float> reference;

    for (int block = 0; block < 6; ++block)
    {
        const auto input = SineBlock (440.0, 53266.0, 0.8, phase);
        drained.Feed (input.data(), chipBlock);
        overflowing.Feed (input.data(), chipBlock);
        const auto pulled = Pull (drained, drained.outputQueue.Size());
        reference.insert (reference.end(), pulled.begin(), pulled.end());
    }

    ASSERT_GT (reference.size(), SampleQueue::capacity);
    EXPECT_EQ (overflowing.outputQueue.Size(), SampleQueue::capacity);
    reference.resize (SampleQueue::capacity);
    EXPECT_EQ (Pull (overflowing, SampleQueue::capacity), reference);
}

TEST (Resampler, ARateChangeKeepsQueuedSamplesAndConverterHistory)
{
    std::vector<float> ones (chipBlock, 1.0f);
    Resampler resampler (53266.0, 48000.0);
    for (int block = 0; block < 10; ++block)
    {
        resampler.Feed (ones.data(), chipBlock);
        Pull (resampler, 900);
    }
    const std::uint32_t queuedBefore = resampler.outputQueue.Size();
    ASSERT_GT (queuedBefore, 0u);

    // The player writes the three fields directly.
    resampler.outputRate = 44100.0;
    resampler.factor = resampler.outputRate / resampler.inputRate;
    EXPECT_EQ (resampler.outputQueue.Size(), queuedBefore);

    resampler.Feed (ones.data(), chipBlock);
    const std::uint32_t added = resampler.outputQueue.Size() - queuedBefore;
    EXPECT_NEAR (added, chipBlock * 44100.0 / 53266.0, 2.0);

    // With its history kept, the converter goes on delivering the constant
    // level without a break; a fresh converter rings as the level starts.
    const auto largestDeviation = [] (const std::vector<float>& samples)
    {
        float largest = 0.0f;
        for (float sample : samples)
            largest = std::max (largest, std::fabs (sample - 1.0f));
        return largest;
    };
    EXPECT_LT (largestDeviation (Pull (resampler, resampler.outputQueue.Size())), 0.005f);

    Resampler fresh (53266.0, 44100.0);
    fresh.Feed (ones.data(), chipBlock);
    EXPECT_GT (largestDeviation (Pull (fresh, fresh.outputQueue.Size())), 0.05f);
}

// ---------------------------------------------------------------------------
// The converter against libresample, which it must match bit for bit.

namespace
{
// The conversion as done with libresample itself: opened for high quality and
// factors 0.1 to 6.0, one resample_process call per feed into a 4096-float
// buffer, the result queued like Resampler queues it.
class Reference
{
public:
    explicit Reference (double factorToUse) : factor (factorToUse), handle (resample_open (1, 0.1, 6.0)) {}
    ~Reference() { resample_close (handle); }
    Reference (const Reference&) = delete;
    Reference& operator= (const Reference&) = delete;

    void Feed (const float* samples, std::uint32_t count)
    {
        if (! (factor >= Resampler::minFactor && factor <= Resampler::maxFactor))
            return;
        int used = 0;
        const int n = resample_process (handle, factor, const_cast<float*> (samples), (int) count, 0, &used,
                                        buffer.data(), (int) buffer.size());
        if (n > 0)
            queue.Push (buffer.data(), (std::uint32_t) n);
    }

    void Pull (float* destination, std::uint64_t count) { queue.Pop (destination, count); }

    double factor;

private:
    void* handle;
    std::array<float, 4096> buffer {};
    SampleQueue queue;
};

// Uniform noise in [-1, 1) with an occasional full-scale step, so that large
// and tiny sums both occur.
std::vector<float> TestSignal (size_t count, std::uint32_t seed)
{
    std::vector<float> values (count);
    for (size_t i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        values[i] = (seed >> 28) == 0 ? ((seed & 1) ? 1.0f : -1.0f) : (float) (seed >> 8) / 8388608.0f - 1.0f;
    }
    return values;
}

// Index of the first sample whose bits differ, or -1.
long FirstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return a.size() == b.size() ? -1 : (long) std::min (a.size(), b.size());
}

// How the engine and odd callers drive a resampler: per step, how many input
// samples are fed and how many output samples are pulled.
struct Pattern
{
    const char* name;
    std::function<std::uint32_t (int step, double factor)> feed;
    std::function<std::uint64_t (int step, double factor)> pull;
    int steps;
};

std::vector<Pattern> Patterns()
{
    return {
        // The exporter: enough cycles for 64 frames, rounded up or down so
        // that the count follows the exact ratio.
        { "export batches of 64",
          [] (int step, double f) { return (std::uint32_t) (std::floor ((step + 1) * 64 / f) - std::floor (step * 64 / f)); },
          [] (int, double) { return (std::uint64_t) 64; },
          900 },
        // The audio callback with 512-sample device blocks.
        { "device blocks of 512",
          [] (int step, double f) { return (std::uint32_t) (std::ceil ((step + 1) * 512 / f) - std::ceil (step * 512 / f)); },
          [] (int, double) { return (std::uint64_t) 512; },
          120 },
        // Sizes around the converter's own boundaries: less than one pass
        // needs, exactly a pass, a whole history block and more than one.
        { "odd feed sizes, irregular pulls",
          [] (int step, double) {
              const std::uint32_t sizes[] = { 1, 7, 379, 380, 381, 1100, 3716, 4096, 5000, 0, 2, 12000 };
              return sizes[step % 12];
          },
          [] (int step, double) { return (std::uint64_t) ((step * 977) % 3000); },
          60 },
        // Large feeds at once: at high factors one call's output exceeds
        // 4096 samples and the rest waits, so later calls take no input.
        { "large feeds",
          [] (int step, double) { return (std::uint32_t) (step % 3 == 0 ? 20000 : 900); },
          [] (int, double) { return (std::uint64_t) 4096; },
          24 },
    };
}

// The engine's rates, the limits, exact ratios, values just beside 1, and a
// spread of arbitrary factors across the whole range.
std::vector<double> TestFactors()
{
    std::vector<double> factors {
        0.1, 6.0, 48000.0 / 53266.0, 44100.0 / 53266.0, 96000.0 / 53266.0, 88200.0 / 53266.0, 48000.0 / 52777.0,
        1.0, 0.5, 2.0, 0.37, 3.3333, 1.0001, 0.9999, 0.1000001, 5.9999, 0.123456789, 4.0 / 3.0,
    };
    std::uint32_t seed = 99;
    for (int i = 0; i < 12; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        factors.push_back (0.1 * std::pow (60.0, (double) (seed >> 8) / 16777216.0));
    }
    return factors;
}

// Runs `pattern` through both converters and returns the pulled outputs.
std::pair<std::vector<float>, std::vector<float>> RunBoth (double factor, const Pattern& pattern, std::uint32_t seed)
{
    Resampler ours (53266.0, 53266.0 * factor);
    ours.factor = factor;
    Reference reference (factor);
    std::vector<float> a, b;
    std::uint32_t offset = 0;
    const auto signal = TestSignal (30000, seed);
    for (int step = 0; step < pattern.steps; ++step)
    {
        const std::uint32_t count = std::min<std::uint32_t> (pattern.feed (step, factor), 20000);
        ours.Feed (signal.data() + offset, count);
        reference.Feed (signal.data() + offset, count);
        offset = (offset + count) % 10000;
        const std::uint64_t pull = pattern.pull (step, factor);
        a.resize (a.size() + pull);
        b.resize (b.size() + pull);
        ours.Pull (a.data() + a.size() - pull, pull);
        reference.Pull (b.data() + b.size() - pull, pull);
    }
    return { a, b };
}
} // namespace

TEST (ResamplerExactness, MatchesLibresampleForEveryFactorAndFeedPattern)
{
    for (const auto& pattern : Patterns())
        for (double factor : TestFactors())
        {
            SCOPED_TRACE (testing::Message() << pattern.name << ", factor " << factor);
            const auto [ours, reference] = RunBoth (factor, pattern, 7);
            ASSERT_GT (std::count_if (reference.begin(), reference.end(), [] (float v) { return v != 0.0f; }), 0);
            const long first = FirstDifference (ours, reference);
            ASSERT_EQ (first, -1) << "ours " << ours[(size_t) first] << ", libresample " << reference[(size_t) first];
        }
}

TEST (ResamplerExactness, AFactorChangeBetweenFeedsMatchesLibresample)
{
    // The player retunes a running resampler; its history and time register
    // carry over, across the switch between the up and down filters too.
    const double factors[] = { 48000.0 / 53266.0, 96000.0 / 53266.0, 0.1, 6.0, 1.0, 44100.0 / 53266.0, 7.0, 0.3 };
    Resampler ours (53266.0, 48000.0);
    Reference reference (0.0);
    const auto signal = TestSignal (40 * 1500 + 2200, 11); // the last feed reads 2143 samples from 58500
    std::vector<float> a (1024), b (1024);
    for (int step = 0; step < 40; ++step)
    {
        SCOPED_TRACE (testing::Message() << "step " << step);
        ours.factor = reference.factor = factors[(step / 5) % 8];
        const std::uint32_t count = 700 + (std::uint32_t) step * 37;
        ours.Feed (signal.data() + step * 1500, count);
        reference.Feed (signal.data() + step * 1500, count);
        ours.Pull (a.data(), a.size());
        reference.Pull (b.data(), b.size());
        ASSERT_EQ (FirstDifference (a, b), -1);
    }
}

TEST (ResamplerExactness, FeedingTogetherMatchesLibresampleOnEveryChannel)
{
    // Two and twenty channels fed as one group, once in lock-step and once
    // after one member was fed differently (it then goes its own way).
    for (int size : { 2, 20 })
        for (bool diverge : { false, true })
        {
            SCOPED_TRACE (testing::Message() << size << " channels" << (diverge ? ", one diverged" : ""));
            std::vector<std::unique_ptr<Resampler>> group;
            std::vector<std::unique_ptr<Reference>> alone;
            for (int i = 0; i < size; ++i)
            {
                group.push_back (std::make_unique<Resampler> (53266.0, 44100.0));
                alone.push_back (std::make_unique<Reference> (44100.0 / 53266.0));
            }
            const auto signal = TestSignal (2000 * (size_t) size, 3);
            if (diverge)
            {
                group[1]->Feed (signal.data(), 500);
                alone[1]->Feed (signal.data(), 500);
            }

            std::vector<Resampler*> pointers;
            std::vector<const float*> inputs;
            for (int i = 0; i < size; ++i)
            {
                pointers.push_back (group[(size_t) i].get());
                inputs.push_back (signal.data() + 2000 * i);
            }
            for (int step = 0; step < 30; ++step)
            {
                const std::uint32_t count = 600 + (std::uint32_t) (step * 53) % 900;
                Resampler::FeedTogether (pointers.data(), inputs.data(), size, count);
                for (int i = 0; i < size; ++i)
                    alone[(size_t) i]->Feed (inputs[(size_t) i], count);
                for (int i = 0; i < size; ++i)
                {
                    std::vector<float> a (700), b (700);
                    group[(size_t) i]->Pull (a.data(), a.size());
                    alone[(size_t) i]->Pull (b.data(), b.size());
                    ASSERT_EQ (FirstDifference (a, b), -1) << "channel " << i << ", step " << step;
                }
            }
        }
}

// Silent channels are not summed but still come out as libresample has
// them: zeros (of either sign) in, +0 out, and the channel's first sound after
// silence, or its last before it, converted as usual.
TEST (ResamplerExactness, SilentChannelsInAGroupMatchLibresample)
{
    const size_t length = 30 * 1500;
    const auto sound = TestSignal (length, 7);
    std::vector<std::vector<float>> signals (4, std::vector<float> (length, 0.0f));
    std::fill (signals[1].begin(), signals[1].end(), -0.0f);
    std::copy (sound.begin() + (long) length / 2, sound.end(), signals[2].begin() + (long) length / 2); // sounds late
    std::copy (sound.begin(), sound.begin() + 5000, signals[3].begin());                              // stops early

    std::vector<std::unique_ptr<Resampler>> group;
    std::vector<std::unique_ptr<Reference>> alone;
    std::vector<Resampler*> pointers;
    for (size_t i = 0; i < signals.size(); ++i)
    {
        group.push_back (std::make_unique<Resampler> (53266.0, 48000.0));
        alone.push_back (std::make_unique<Reference> (48000.0 / 53266.0));
        pointers.push_back (group.back().get());
    }
    for (size_t offset = 0; offset < length; offset += 1500)
    {
        std::vector<const float*> inputs;
        for (const auto& signal : signals)
            inputs.push_back (signal.data() + offset);
        Resampler::FeedTogether (pointers.data(), inputs.data(), (int) signals.size(), 1500);
        for (size_t i = 0; i < signals.size(); ++i)
        {
            alone[i]->Feed (inputs[i], 1500);
            std::vector<float> a (1300), b (1300);
            group[i]->Pull (a.data(), a.size());
            alone[i]->Pull (b.data(), b.size());
            ASSERT_EQ (FirstDifference (a, b), -1) << "channel " << i << " at " << offset;
        }
    }
}

TEST (ResamplerExactness, AnImpulseBringsOutTheFilterTableAsLibresampleHasIt)
{
    // At factor 1 and 0.5 the output positions fall on whole table entries,
    // so a unit impulse returns single entries unsummed, down to the tiny
    // ones at the zero crossings that depend on the last digits of the
    // table's construction.
    for (double factor : { 1.0, 0.5, 2.0 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << factor);
        Resampler ours (53266.0, 53266.0 * factor);
        Reference reference (factor);
        std::vector<float> impulse (2000, 0.0f);
        impulse[0] = 1.0f;
        ours.Feed (impulse.data(), 2000);
        reference.Feed (impulse.data(), 2000);
        std::vector<float> a (4096), b (4096);
        ours.Pull (a.data(), a.size());
        reference.Pull (b.data(), b.size());
        ASSERT_EQ (FirstDifference (a, b), -1);
    }
}

#include "Engine/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

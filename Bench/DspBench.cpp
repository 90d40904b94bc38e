#include "Engine/Dsp.h"
#include "Engine/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 1024;
constexpr std::uint32_t chipBlock = 1100;

using SmoothedLowPass = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>;

std::vector<float> Noise (size_t count, std::uint32_t seed)
{
    std::vector<float> values (count);
    for (auto& v : values)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    return values;
}

// One stereo block of 1024 chip-rate samples through the player's order-1
// low-pass, outside a glide. Items are sample frames.
void BM_FilterBlock (benchmark::State& state)
{
    SmoothedLowPass filter (512);
    filter.setParams ({ 53266.0, 1.0, 3835.0 });
    std::vector<float> left = Noise (blockSize, 1), right = Noise (blockSize, 2);
    float* channels[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        filter.process (blockSize, channels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_FilterBlock);

// The same block while the cutoff glides: the first 512 samples are filtered
// by a design rebuilt for every sample.
void BM_FilterBlockGliding (benchmark::State& state)
{
    SmoothedLowPass filter (512);
    filter.setParams ({ 53266.0, 1.0, 3835.0 });
    std::vector<float> left = Noise (blockSize, 1), right = Noise (blockSize, 2);
    float* channels[] = { left.data(), right.data() };
    bool low = false;

    for (auto _ : state)
    {
        low = ! low;
        filter.setParams ({ 53266.0, 1.0, low ? 1000.0 : 3835.0 });
        filter.process (blockSize, channels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_FilterBlockGliding);

// One device block of the audio callback: 1100 chip-rate samples fed at
// 53266 -> 48000 Hz, 1024 samples pulled. Items are pulled samples.
void BM_ResamplerFeedPull (benchmark::State& state)
{
    Resampler resampler (53266.0, 48000.0);
    const std::vector<float> input = Noise (chipBlock, 3);
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        resampler.Feed (input.data(), chipBlock);
        resampler.Pull (output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ResamplerFeedPull);

// Queuing one feed's output (991 samples) behind 300 already queued, then
// pulling it again. The baseline moves the queued region one slot per
// sample; SampleQueue moves it once per block. Items are queued samples.
constexpr std::uint32_t feedOutput = 991;
constexpr std::uint32_t alreadyQueued = 300;

void BM_QueuePushPerSampleShift (benchmark::State& state)
{
    std::vector<float> slots (SampleQueue::capacity, 0.0f);
    const std::vector<float> input = Noise (feedOutput, 4);
    std::vector<float> output (feedOutput);

    for (auto _ : state)
    {
        std::uint32_t head = SampleQueue::capacity - alreadyQueued;
        for (float sample : input)
        {
            if (head == 0)
                continue;
            for (std::uint32_t i = head; i < SampleQueue::capacity; ++i)
                slots[i - 1] = slots[i];
            slots[SampleQueue::lastSlot] = sample;
            --head;
        }
        for (std::uint32_t i = 0; i < feedOutput; ++i)
        {
            output[i] = slots[head];
            slots[head++] = 0.0f;
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * feedOutput);
}
BENCHMARK (BM_QueuePushPerSampleShift);

void BM_QueuePushBlock (benchmark::State& state)
{
    SampleQueue queue;
    const std::vector<float> input = Noise (feedOutput, 4);
    std::vector<float> output (feedOutput);
    queue.Push (input.data(), alreadyQueued);

    for (auto _ : state)
    {
        queue.Push (input.data(), feedOutput);
        queue.Pop (output.data(), feedOutput);
        benchmark::DoNotOptimize (output.data());
    }
    state.SetItemsProcessed (state.iterations() * feedOutput);
}
BENCHMARK (BM_QueuePushBlock);
} // namespace

#include "Engine/Resampler.h"

#include <benchmark/benchmark.h>
#include <libresample.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The converter against libresample, which it replaces with the same output.
// One iteration feeds one block of chip-rate samples to every channel and
// pulls what came out. Items are output samples summed over the channels, so
// 1e9 / items per second is nanoseconds per output sample per channel.
// Arguments: channels, output rate (from the 53266 Hz chip rate).

namespace
{
constexpr double chipRate = 53266.0;
constexpr std::uint32_t chipBlock = 1100;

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

void BM_ResampleLibresample (benchmark::State& state)
{
    const auto channels = static_cast<size_t> (state.range (0));
    const double factor = static_cast<double> (state.range (1)) / chipRate;
    std::vector<void*> handles;
    for (size_t c = 0; c < channels; ++c)
        handles.push_back (resample_open (1, Resampler::minFactor, Resampler::maxFactor));
    std::vector<float> input = Noise (chipBlock, 5);
    std::array<float, Resampler::outputBufferLength> output {};
    int64_t produced = 0;

    for (auto _ : state)
    {
        for (void* handle : handles)
        {
            int used = 0;
            produced += resample_process (handle, factor, input.data(), (int) chipBlock, 0, &used, output.data(),
                                          (int) output.size());
            benchmark::DoNotOptimize (output.data());
        }
    }
    for (void* handle : handles)
        resample_close (handle);
    state.SetItemsProcessed (produced);
}

void BM_ResampleOwnKernel (benchmark::State& state)
{
    const auto channels = static_cast<size_t> (state.range (0));
    const double outputRate = static_cast<double> (state.range (1));
    std::vector<std::unique_ptr<Resampler>> owned;
    std::vector<Resampler*> group;
    std::vector<const float*> inputs;
    const std::vector<float> input = Noise (chipBlock, 5);
    for (size_t c = 0; c < channels; ++c)
    {
        owned.push_back (std::make_unique<Resampler> (chipRate, outputRate));
        group.push_back (owned.back().get());
        inputs.push_back (input.data());
    }
    std::vector<float> output (SampleQueue::capacity);
    int64_t produced = 0;

    for (auto _ : state)
    {
        Resampler::FeedTogether (group.data(), inputs.data(), (int) channels, chipBlock);
        for (Resampler* r : group)
        {
            const auto queued = r->outputQueue.Size();
            produced += queued;
            r->Pull (output.data(), queued);
        }
        benchmark::DoNotOptimize (output.data());
    }
    state.SetItemsProcessed (produced);
}

void Shapes (benchmark::internal::Benchmark* b)
{
    for (int channels : { 1, 2, 20 })
        for (int rate : { 44100, 48000, 96000 })
            b->Args ({ channels, rate });
}
} // namespace

BENCHMARK (BM_ResampleLibresample)->Apply (Shapes);
BENCHMARK (BM_ResampleOwnKernel)->Apply (Shapes);

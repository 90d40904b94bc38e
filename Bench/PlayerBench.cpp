#include "Engine/Engine.h"
#include "Support/DemoSong.h"
#include "Support/VgmBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace
{
// Writes the demo tune, looped to about `seconds`, to a temporary file.
juce::File demoFile (int seconds)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("corvane-bench-" + juce::String (seconds) + ".vgm");
    if (! file.existsAsFile())
        VgmBuilder::write (file, makeDemoSong (seconds / 2));
    return file;
}
// CPU time of the calling thread, so that other work on a shared machine
// does not count against a block.
double threadMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

// Device blocks of `frames` at 48000 Hz of a three-minute song with six FM
// channels, the PSG and DAC drums, through the live chain. With `cold`, the
// caches are emptied before each block (16 MiB written, untimed).
void renderLiveBlocks (benchmark::State& state, int frames, bool cold)
{
    Engine player;
    player.control().openVGMStream (demoFile (180));
    player.control().setSampleRate (48000);
    player.control().setPlaying (true);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    std::vector<char> elsewhere (cold ? 16 << 20 : 0);
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            for (size_t i = 0; i < elsewhere.size(); i += 64)
                ++elsewhere[i];
            benchmark::DoNotOptimize (elsewhere.data());
            state.ResumeTiming();
        }
        player.renderer().renderBlock (left.data(), right.data(), frames);
        if (player.control().song()->loopCount > 0)
        {
            state.PauseTiming();
            player.control().rewind();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * frames);
}
} // namespace

// The live chain in 512-frame device blocks. items/s / 48000 is the factor
// over real time.
static void BM_PlayerLiveBlocks (benchmark::State& state)
{
    renderLiveBlocks (state, 512, false);
}
BENCHMARK (BM_PlayerLiveBlocks);

// The live chain as the device thread meets it: before each block the
// caches are emptied, as when the window was painted since the last device
// callback. Against BM_PlayerLiveBlocks it shows what a callback pays for
// finding the converter's table and the chips' state gone from the caches,
// at the default block and at a four times longer one.
static void BM_PlayerLiveBlocksCold (benchmark::State& state)
{
    renderLiveBlocks (state, (int) state.range (0), true);
}
BENCHMARK (BM_PlayerLiveBlocksCold)->Arg (512)->Arg (2048);

// Seeking to the last second of a five-minute song, until done.
static void BM_PlayerSeekToEnd (benchmark::State& state)
{
    Engine player;
    player.control().openVGMStream (demoFile (300));
    const double target = player.control().song()->duration - 1.0;
    player.control().setSampleRate (48000);
    player.control().setPlaying (true);
    std::vector<float> left (512), right (512);
    for (auto _ : state)
    {
        // The whole seek: the request, then blocks until it has been replayed.
        player.control().beginSeek (target);
        do
            player.renderer().renderBlock (left.data(), right.data(), 512);
        while (player.control().song()->seeking);
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (BM_PlayerSeekToEnd)->Unit (benchmark::kMillisecond);

// Building a Player, as every render does before it opens its song. A mix
// render needs only the mix resamplers.
static void BM_PlayerConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto player = std::make_unique<Engine>();
        benchmark::DoNotOptimize (player.get());
    }
}
BENCHMARK (BM_PlayerConstruction)->Unit (benchmark::kMillisecond);

// The same for a stem render, which also needs the twenty stem resamplers.
static void BM_PlayerConstructionForStems (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto player = std::make_unique<Engine>();
        player->renderer().createStemResamplers();
        benchmark::DoNotOptimize (player.get());
    }
}
BENCHMARK (BM_PlayerConstructionForStems)->Unit (benchmark::kMillisecond);

// The longest single 512-frame block at 48000 Hz (thread CPU time) while a seek to 4:59 of a
// five-minute song is carried out, from the block that takes the request to
// the first block that plays from the target.
static void BM_PlayerBlockDuringSeek (benchmark::State& state)
{
    Engine player;
    player.control().openVGMStream (demoFile (300));
    player.control().setSampleRate (48000);
    player.control().setPlaying (true);
    std::vector<float> left (512), right (512);
    // Thread CPU time on a shared virtual machine now and then jumps by
    // several milliseconds for a block of fixed work, so the 99th percentile
    // is reported beside the longest block.
    std::vector<double> times;
    int blocks = 0;
    for (auto _ : state)
    {
        player.control().beginSeek (299.0);
        blocks = 0;
        do
        {
            const double start = threadMilliseconds();
            player.renderer().renderBlock (left.data(), right.data(), 512);
            times.push_back (threadMilliseconds() - start);
            ++blocks;
        } while (player.control().song()->seeking);
        benchmark::DoNotOptimize (left.data());
    }
    std::sort (times.begin(), times.end());
    state.counters["longestBlockMs"] = times.empty() ? 0.0 : times.back();
    state.counters["p99BlockMs"] = times.empty() ? 0.0 : times[times.size() * 99 / 100];
    state.counters["medianBlockMs"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["blocks"] = blocks;
}
BENCHMARK (BM_PlayerBlockDuringSeek)->Unit (benchmark::kMillisecond);

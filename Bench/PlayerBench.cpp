#include "Engine/Player.h"
#include "Support/DemoSong.h"
#include "Support/VgmBuilder.h"

#include <benchmark/benchmark.h>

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
} // namespace

// The live chain: 512-frame device blocks at 48000 Hz of a three-minute song
// with six FM channels, the PSG and DAC drums. items/s / 48000 is the factor
// over real time.
static void BM_PlayerLiveBlocks (benchmark::State& state)
{
    Player player;
    player.openVGMStream (demoFile (180));
    player.setSampleRate (48000);
    player.playing = true;
    std::vector<float> left (512), right (512);
    for (auto _ : state)
    {
        player.renderBlock (left.data(), right.data(), 512);
        if (player.stream->loopCount > 0)
        {
            state.PauseTiming();
            player.rewind();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * 512);
}
BENCHMARK (BM_PlayerLiveBlocks);

// Seeking to the last second of a five-minute song in one call.
static void BM_PlayerSeekToEnd (benchmark::State& state)
{
    Player player;
    player.openVGMStream (demoFile (300));
    const double target = player.stream->duration - 1.0;
    for (auto _ : state)
    {
        player.beginSeek (target);
        player.processVGMStream();
        benchmark::DoNotOptimize (player.stream->currentTime);
    }
}
BENCHMARK (BM_PlayerSeekToEnd)->Unit (benchmark::kMillisecond);

// Building a Player, as every render does before it opens its song. A mix
// render needs only the mix resamplers.
static void BM_PlayerConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto player = std::make_unique<Player>();
        benchmark::DoNotOptimize (player.get());
    }
}
BENCHMARK (BM_PlayerConstruction)->Unit (benchmark::kMillisecond);

// The same for a stem render, which also needs the twenty stem resamplers.
static void BM_PlayerConstructionForStems (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto player = std::make_unique<Player>();
        player->createStemResamplers();
        benchmark::DoNotOptimize (player.get());
    }
}
BENCHMARK (BM_PlayerConstructionForStems)->Unit (benchmark::kMillisecond);

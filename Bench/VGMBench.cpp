#include "Support/DemoSong.h"
#include "Support/VgmBuilder.h"
#include "VGM/VGMLoader.h"

#include <benchmark/benchmark.h>

namespace
{
// About three minutes of the demo tune: FM, PSG and DAC drums as 0x8n bytes.
const std::vector<uint8_t>& longSong()
{
    static const auto song = makeDemoSong (88);
    return song;
}
} // namespace

// Reading and decoding a plain file's bytes; bytes/s is the throughput.
static void BM_VGMOpenDecode (benchmark::State& state)
{
    const auto& song = longSong();
    for (auto _ : state)
    {
        auto r = decodeVGMBytes (song.data(), song.size(), juce::File ("/bench.vgm"), 53266.0, 1.0);
        benchmark::DoNotOptimize (r.stream->eventCount);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) song.size());
}
BENCHMARK (BM_VGMOpenDecode)->Unit (benchmark::kMillisecond);

// The same from a gzip-compressed file on disk; bytes/s counts the unpacked song.
static void BM_VGZLoadFromFile (benchmark::State& state)
{
    const auto& song = longSong();
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bench", ".vgz");
    VgmBuilder::write (file, VgmBuilder::gzip (song));
    for (auto _ : state)
    {
        auto r = loadVGMStream (file, 53266.0, 1.0);
        benchmark::DoNotOptimize (r.stream->eventCount);
    }
    file.deleteFile();
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) song.size());
}
BENCHMARK (BM_VGZLoadFromFile)->Unit (benchmark::kMillisecond);

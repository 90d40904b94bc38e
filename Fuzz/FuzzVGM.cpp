// libFuzzer entry: reads arbitrary bytes as a VGM file (plain, or gzip when
// they start with the gzip magic), decodes them, plays the stream's clock to
// its end with a seek, then plays the song for half a second through a
// Player's whole per-block chain (long enough for notes, loops of short songs
// and DAC streams; short enough for a few inputs a second under ASan).

#include "Engine/Engine.h"
#include "VGM/VGMLoader.h"

#include <cstddef>
#include <cstdint>

namespace
{
void walkClock (const uint8_t* data, size_t size)
{
    auto result = decodeVGMBytes (data, size, juce::File ("/fuzz/input.vgm"), 53266.0, 1.0);
    if (! result.ok())
        return;
    auto& s = *result.stream;

    // A coarse step keeps long songs within the budget.
    s.rate = 50.0;
    VGMStream::VGMEvent e;
    for (int steps = 0; steps < 200000 && ! s.finished; ++steps)
        s.GetNextTimeEvent (e);

    if (s.duration > 0)
    {
        s.Rewind();
        s.BeginSeek (s.duration * 0.5);
        for (int steps = 0; steps < 200000 && s.seeking; ++steps)
            s.GetNextTimeEvent (e);
    }
}

void playHalfASecond (const uint8_t* data, size_t size)
{
    // One player for the whole run: building one opens 22 resamplers.
    static Engine player;
    auto result = decodeVGMBytes (data, size, juce::File ("/fuzz/input.vgm"), (double) player.control().chipRate(), 1.0);
    if (! result.ok())
        return;
    player.control().setStream (std::move (result.stream));
    player.control().setPlaying (true);

    constexpr int block = 512;
    float left[block], right[block];
    for (int done = 0; done < 48000 / 2; done += block)
        player.renderer().renderBlock (left, right, block);
    DiagnosticQueue::Line line;
    while (player.renderer().popDiagnostic (line)) {}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    walkClock (data, size);
    playHalfASecond (data, size);
    return 0;
}

// libFuzzer entry for the file reader alone: arbitrary bytes (plain, or gzip
// when they start with the gzip magic) are read and decoded, then the song's
// clock is walked through its loops to the end, rewound, and sought to a
// point chosen by the input. No chips and no player: this target is fast
// enough to explore the reader's corners in depth.

#include "VGM/VGMLoader.h"

#include <cstddef>
#include <cstdint>

namespace
{
// A coarse clock (one step is 1/50 s of song time) keeps hour-long songs
// within a few thousand steps; the reader's logic does not depend on it.
constexpr double coarseRate = 50.0;
constexpr int maxSteps = 20000;

void walk (VGMStream& s, int maxLoops)
{
    VGMStream::VGMEvent e;
    for (int steps = 0; steps < maxSteps && ! s.finished && (int) s.loopCount < maxLoops; ++steps)
        s.GetNextTimeEvent (e);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto result = decodeVGMBytes (data, size, juce::File ("/fuzz/input.vgm"), coarseRate, 1.0);
    if (! result.ok())
        return 0;
    auto& s = *result.stream;

    // Through the loop point twice (or to the end), then back to the start.
    walk (s, 2);
    s.Rewind();
    walk (s, 1);

    // A seek to a point the input chooses (its last byte), then play on.
    if (s.duration > 0)
    {
        const double fraction = size > 0 ? data[size - 1] / 255.0 : 0.5;
        s.Rewind();
        s.BeginSeek (s.duration * fraction);
        VGMStream::VGMEvent e;
        for (int steps = 0; steps < maxSteps && s.seeking; ++steps)
            s.GetNextTimeEvent (e);
        walk (s, 1);
    }
    return 0;
}

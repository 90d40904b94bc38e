// libFuzzer entry: reads arbitrary bytes as a VGM file (plain, or gzip when
// they start with the gzip magic), decodes them and plays the stream's clock
// to its end, a seek included, within a bounded number of steps.

#include "VGM/VGMLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto result = decodeVGMBytes (data, size, juce::File ("/fuzz/input.vgm"), 53266.0, 1.0);
    if (! result.ok())
        return 0;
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
    return 0;
}

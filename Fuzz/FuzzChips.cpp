// libFuzzer entry for the two chips: the input is a program of register
// writes and cycle counts for the YM2612 and the PSG. After every rendered
// cycle the outputs must be finite and within what the chips can produce;
// anything else stops the fuzzer as a finding.
//
// Program: the first byte picks one of a few settings within the tweaks
// panel's ranges; then each operation is one byte followed by its operands:
//   0x00-0x3F  YM2612 write: port = bit 0, then register and value bytes
//   0x40-0x5F  PSG write: the next byte
//   0x60-0x6F  PSG stereo byte: the next byte
//   0x70-0xB7  render (op - 0x6F) * 4 cycles of the mix
//   0xB8-0xFF  render (op - 0xB7) * 4 cycles of the ten stems

#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Settings
{
    double ladderThreshold, ladderOffset, quantizer;
};

// Defaults, the panel's extremes, and a coarse quantizer.
constexpr Settings settingsTable[] = {
    { -0.0001, 0.024, 128 }, { 0.0, 0.0, 16 }, { 0.1, 0.1, 8192 }, { 0.05, 0.0, 16 }, { 0.0, 0.1, 1000 },
};

// Six full-scale channels plus the ladder's offset on each, with headroom.
constexpr float maxMix = 8.0f;
constexpr float maxChannel = 2.0f;

void check (bool ok)
{
    if (! ok)
        std::abort();
}

void renderCycles (Synth& fm, SN76489& psg, int cycles, bool stems)
{
    for (int i = 0; i < cycles; ++i)
    {
        if (stems)
        {
            double stemLeft[6] {}, stemRight[6] {};
            fm.RenderChannelsOneCycle (stemLeft, stemRight);
            for (int ch = 0; ch < 6; ++ch)
                check (std::isfinite (stemLeft[ch]) && std::isfinite (stemRight[ch])
                       && std::abs (stemLeft[ch]) <= maxChannel && std::abs (stemRight[ch]) <= maxChannel);
        }
        else
        {
            float left = 0, right = 0, channels[6] {};
            fm.RenderOneCycle (left, right, channels);
            check (std::isfinite (left) && std::isfinite (right));
            check (std::abs (left) <= maxMix && std::abs (right) <= maxMix);
            for (float c : channels)
                check (std::isfinite (c) && std::abs (c) <= maxChannel);
        }

        int16_t pair[2] = { 0, 0 };
        for (int ch = 0; ch < 3; ++ch)
            psg.CalculateToneSamples (ch, 1, pair);
        psg.CalculateNoiseSamples (1, pair);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& s = settingsTable[data[0] % (sizeof (settingsTable) / sizeof (settingsTable[0]))];
    Synth fm;
    fm.ladderThreshold = s.ladderThreshold;
    fm.ladderOffset = s.ladderOffset;
    fm.quantizer = s.quantizer;
    fm.Reset();
    SN76489 psg;
    psg.noiseTaps = 9;
    psg.noiseWidth = 16;

    size_t at = 1;
    auto next = [&] { return at < size ? data[at++] : (uint8_t) 0; };
    while (at < size)
    {
        const uint8_t op = next();
        if (op < 0x40)
        {
            const uint8_t reg = next();
            YM2612Registers::Write (fm, op & 1, reg, next());
        }
        else if (op < 0x60)
            psg.Write (next());
        else if (op < 0x70)
            psg.WriteStereo (next());
        else if (op < 0xB8)
            renderCycles (fm, psg, (op - 0x6F) * 4, false);
        else
            renderCycles (fm, psg, (op - 0xB7) * 4, true);
    }
    renderCycles (fm, psg, 16, false);
    DiagnosticQueue::Line line;
    while (fm.diagnostics.Pop (line)) {}
    return 0;
}

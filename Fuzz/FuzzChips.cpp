// libFuzzer entry for the two chips: the input is a program of register
// writes and cycle counts for the YM2612 and the PSG. After every rendered
// cycle the outputs must be finite and within what the chips can produce.
// A second pair of chips takes the same program through the fast path, its
// cycles counted and rendered in runs as the engine renders them (ChipCycles:
// before each write that needs it, batches spanning writes and renders), and
// must give the same outputs bit for bit and be left in the same state.
// Anything else stops the fuzzer as a finding.
//
// Program: the first byte picks one of a few settings within the tweaks
// panel's ranges; then each operation is one byte followed by its operands:
//   0x00-0x3F  YM2612 write: port = bit 0, then register and value bytes
//   0x40-0x5F  PSG write: the next byte
//   0x60-0x6F  PSG stereo byte: the next byte
//   0x70-0xB7  render (op - 0x6F) * 4 cycles of the mix
//   0xB8-0xFF  render (op - 0xB7) * 4 cycles of the ten stems
// A switch between mix and stems ends the fast pair's batch.

#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"
#include "Engine/ChipCycles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The fast pair's batch: what the one-cycle pair gave for each of its
// cycles, and where the fast pair puts its results.
struct Batch
{
    static constexpr int most = 4096;
    bool open = false;
    bool stems = false;
    int count = 0;
    // One-cycle results, cycle by cycle: the mix and channel values, or the
    // stems; the PSG pair and channel samples, or the PSG stems.
    std::vector<double> expectedFm;
    std::vector<int16_t> expectedPsg;
    // The fast pair's results.
    float left[most] {}, right[most] {}, channel[6][most] {};
    double stemLeft[6][most] {}, stemRight[6][most] {};
    int16_t psgLeft[most] {}, psgRight[most] {}, psgChannel[4][most] {};
    int16_t psgStemLeft[4][most] {}, psgStemRight[4][most] {};
};

void begin (Batch& b, ChipCycles& cycles, bool stems)
{
    b.open = true;
    b.stems = stems;
    b.count = 0;
    b.expectedFm.clear();
    b.expectedPsg.clear();
    if (stems)
    {
        double* l[6];
        double* r[6];
        for (int c = 0; c < 6; ++c)
        {
            l[c] = b.stemLeft[c];
            r[c] = b.stemRight[c];
        }
        int16_t* pl[4];
        int16_t* pr[4];
        for (int c = 0; c < 4; ++c)
        {
            pl[c] = b.psgStemLeft[c];
            pr[c] = b.psgStemRight[c];
        }
        cycles.beginStems (l, r, pl, pr);
    }
    else
    {
        float* channels[6];
        for (int c = 0; c < 6; ++c)
            channels[c] = b.channel[c];
        int16_t* psgChannels[4];
        for (int c = 0; c < 4; ++c)
            psgChannels[c] = b.psgChannel[c];
        cycles.beginMix (b.left, b.right, channels, b.psgLeft, b.psgRight, psgChannels);
    }
}

bool same (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Renders the cycles owed and compares them with the one-cycle results, and
// the two FM chips' states.
void finish (Batch& b, ChipCycles& cycles, const Synth& fm, const Synth& fastFm)
{
    if (! b.open)
        return;
    cycles.finish();
    b.open = false;
    check (static_cast<const YM2612State&> (fm) == static_cast<const YM2612State&> (fastFm));
    size_t f = 0, p = 0;
    for (int i = 0; i < b.count; ++i)
    {
        if (b.stems)
        {
            for (int c = 0; c < 6; ++c)
                check (same (b.stemLeft[c][i], b.expectedFm[f++]) && same (b.stemRight[c][i], b.expectedFm[f++]));
            for (int c = 0; c < 4; ++c)
                check (b.psgStemLeft[c][i] == b.expectedPsg[p++] && b.psgStemRight[c][i] == b.expectedPsg[p++]);
        }
        else
        {
            check (same (b.left[i], b.expectedFm[f++]) && same (b.right[i], b.expectedFm[f++]));
            for (int c = 0; c < 6; ++c)
                check (same (b.channel[c][i], b.expectedFm[f++]));
            check (b.psgLeft[i] == b.expectedPsg[p++] && b.psgRight[i] == b.expectedPsg[p++]);
            for (int c = 0; c < 4; ++c)
                check (b.psgChannel[c][i] == b.expectedPsg[p++]);
        }
    }
}

void renderCycles (Synth& fm, SN76489& psg, const Synth& fastFm, ChipCycles& fast, Batch& batch, int cycles,
                   bool stems)
{
    if (batch.open && batch.stems != stems)
        finish (batch, fast, fm, fastFm);
    for (int i = 0; i < cycles; ++i)
    {
        if (! batch.open || batch.count == Batch::most)
        {
            finish (batch, fast, fm, fastFm);
            begin (batch, fast, stems);
        }
        fast.add();
        ++batch.count;

        if (stems)
        {
            double stemLeft[6] {}, stemRight[6] {};
            fm.RenderChannelsOneCycle (stemLeft, stemRight);
            for (int ch = 0; ch < 6; ++ch)
            {
                check (std::isfinite (stemLeft[ch]) && std::isfinite (stemRight[ch])
                       && std::abs (stemLeft[ch]) <= maxChannel && std::abs (stemRight[ch]) <= maxChannel);
                batch.expectedFm.push_back (stemLeft[ch]);
                batch.expectedFm.push_back (stemRight[ch]);
            }
            for (int ch = 0; ch < 4; ++ch)
            {
                int16_t pair[2] = { 0, 0 };
                if (ch < 3)
                    psg.CalculateToneSamples (ch, 1, pair);
                else
                    psg.CalculateNoiseSamples (1, pair);
                batch.expectedPsg.push_back (pair[0]);
                batch.expectedPsg.push_back (pair[1]);
            }
        }
        else
        {
            float left = 0, right = 0, channels[6] {};
            fm.RenderOneCycle (left, right, channels);
            check (std::isfinite (left) && std::isfinite (right));
            check (std::abs (left) <= maxMix && std::abs (right) <= maxMix);
            batch.expectedFm.push_back (left);
            batch.expectedFm.push_back (right);
            for (float c : channels)
            {
                check (std::isfinite (c) && std::abs (c) <= maxChannel);
                batch.expectedFm.push_back (c);
            }
            int16_t pair[2] = { 0, 0 };
            int16_t samples[4];
            for (int ch = 0; ch < 3; ++ch)
                samples[ch] = psg.CalculateToneSamples (ch, 1, pair);
            samples[3] = psg.CalculateNoiseSamples (1, pair);
            batch.expectedPsg.push_back (pair[0]);
            batch.expectedPsg.push_back (pair[1]);
            batch.expectedPsg.insert (batch.expectedPsg.end(), samples, samples + 4);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& s = settingsTable[data[0] % (sizeof (settingsTable) / sizeof (settingsTable[0]))];
    Synth fm, fastFm;
    SN76489 psg, fastPsg;
    ChipCycles fast { fastFm, fastPsg };
    for (Synth* chip : { &fm, &fastFm })
    {
        chip->ladderThreshold = s.ladderThreshold;
        chip->ladderOffset = s.ladderOffset;
        chip->quantizer = s.quantizer;
        chip->Reset();
    }
    for (SN76489* chip : { &psg, &fastPsg })
    {
        chip->noiseTaps = 9;
        chip->noiseWidth = 16;
    }
    static Batch batch; // large; one input at a time
    batch.open = false;

    size_t at = 1;
    auto next = [&] { return at < size ? data[at++] : (uint8_t) 0; };
    while (at < size)
    {
        const uint8_t op = next();
        if (op < 0x40)
        {
            const uint8_t reg = next();
            const uint8_t value = next();
            YM2612Registers::Write (fm, op & 1, reg, value);
            fast.beforeFmWrite (op & 1, reg);
            YM2612Registers::Write (fastFm, op & 1, reg, value);
        }
        else if (op < 0x60)
        {
            const uint8_t value = next();
            psg.Write (value);
            fast.bringPsgUpToDate();
            fastPsg.Write (value);
        }
        else if (op < 0x70)
        {
            const uint8_t value = next();
            psg.WriteStereo (value);
            fast.bringPsgUpToDate();
            fastPsg.WriteStereo (value);
        }
        else if (op < 0xB8)
            renderCycles (fm, psg, fastFm, fast, batch, (op - 0x6F) * 4, false);
        else
            renderCycles (fm, psg, fastFm, fast, batch, (op - 0xB7) * 4, true);
    }
    renderCycles (fm, psg, fastFm, fast, batch, 16, false);
    finish (batch, fast, fm, fastFm);
    return 0;
}

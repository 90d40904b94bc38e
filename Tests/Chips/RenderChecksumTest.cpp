#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"
#include "Engine/ChipCycles.h"

#include "SynthState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Long renders under a dense, pseudo-random stream of register writes that
// touches every register: frequencies and blocks changing under sounding
// notes, key edges, SSG-EG modes, LFO vibrato and tremolo, special mode, the
// DAC and panning. The checksums were recorded from the plain implementation
// that recomputes every derived value in every cycle; any later speed-up of
// the cycle must leave them unchanged.
namespace
{
class Fnv1a
{
public:
    void add (std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
        {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }

    void add (float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        add (static_cast<std::uint64_t> (bits));
    }

    std::uint64_t hash = 0xCBF29CE484222325ull;
};

class Random
{
public:
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t> (state >> 32);
    }

    std::uint8_t byte() { return static_cast<std::uint8_t> (next()); }

private:
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

void randomWrite (Synth& synth, Random& random)
{
    const std::uint32_t choice = random.next() % 16;
    const auto port = static_cast<std::uint8_t> (random.next() & 1);
    if (choice < 4)
    {
        // Key on or off, any channel select (3 and 7 included).
        YM2612Registers::Write (synth, 0, 0x28, random.byte());
    }
    else if (choice < 6)
    {
        // Frequency of a sounding channel, often mid-note.
        const auto slot = static_cast<std::uint8_t> (random.next() % 4);
        const std::uint8_t high = random.byte() & 0x3F;
        const std::uint8_t low = random.byte();
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xA4 + slot), high);
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xA0 + slot), low);
    }
    else if (choice == 6)
    {
        const std::uint8_t special[] = { 0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE, 0x27, 0x22, 0x2B };
        const std::uint8_t address = special[random.next() % 9];
        YM2612Registers::Write (synth, port, address, random.byte());
    }
    else if (choice == 7)
    {
        synth.dacValue = random.byte();
    }
    else
    {
        // Operator and channel registers 0x30-0xB7, levels kept mostly audible.
        const auto address = static_cast<std::uint8_t> (0x30 + random.next() % 0x88);
        std::uint8_t data = random.byte();
        if ((address & 0xF0) == 0x40)
            data &= 0x1F;
        YM2612Registers::Write (synth, port, address, data);
    }
}

TEST (RenderChecksum, FmSynthesizerUnderRandomRegisterWrites)
{
    Synth synth;
    Random random;
    Fnv1a audio;
    Fnv1a state;
    float left = 0.0f;
    float right = 0.0f;
    float channelOut[6] = {};
    for (int cycle = 0; cycle < 400000; ++cycle)
    {
        if (random.next() % 8 == 0)
            randomWrite (synth, random);
        synth.RenderOneCycle (left, right, channelOut);
        audio.add (left);
        audio.add (right);
        for (const float value : channelOut)
            audio.add (value);
        if (cycle % 1000 == 999)
        {
            for (const std::int64_t field : snapshotOf (synth))
                state.add (static_cast<std::uint64_t> (field));
        }
        if (cycle == 250000)
            synth.Reset();
    }
    EXPECT_EQ (audio.hash, 0x34e522be383f4245ull);
    EXPECT_EQ (state.hash, 0x90378a20eb19554dull);
}

TEST (RenderChecksum, PsgUnderRandomWrites)
{
    SN76489 psg { 53266.0, 3579545 };
    Random random;
    Fnv1a audio;
    for (int cycle = 0; cycle < 200000; ++cycle)
    {
        const std::uint32_t choice = random.next() % 64;
        if (choice == 0)
            psg.Write (random.byte());
        else if (choice == 1)
            psg.WriteStereo (random.byte());
        std::int16_t out[2] = { 0, 0 };
        for (int channel = 0; channel < 3; ++channel)
            audio.add (static_cast<std::uint64_t> (static_cast<std::uint16_t> (psg.CalculateToneSamples (channel, 0, out))));
        audio.add (static_cast<std::uint64_t> (static_cast<std::uint16_t> (psg.CalculateNoiseSamples (0, out))));
        audio.add (static_cast<std::uint64_t> (static_cast<std::uint16_t> (out[0])));
        audio.add (static_cast<std::uint64_t> (static_cast<std::uint16_t> (out[1])));
    }
    EXPECT_EQ (audio.hash, 0x4b20a768218b7fc8ull);
}
} // namespace

// An FM chip whose cycles are rendered in runs as the engine renders them
// (ChipCycles: counted, then rendered before a write and at the end of a
// batch), with a silent PSG beside it that the runs also render.
struct FmRuns
{
    explicit FmRuns (Synth& fm, size_t most) : synth (fm)
    {
        for (auto& buffer : psgBuffers)
            buffer.resize (most);
    }

    void beginMix (float* left, float* right, float* const* channels)
    {
        std::int16_t* const psgChannels[4] = { psgBuffers[2].data(), psgBuffers[3].data(), psgBuffers[4].data(),
                                               psgBuffers[5].data() };
        cycles.beginMix (left, right, channels, psgBuffers[0].data(), psgBuffers[1].data(), psgChannels);
    }

    void beginStems (double* const* left, double* const* right)
    {
        std::int16_t* const psgLeft[4] = { psgBuffers[2].data(), psgBuffers[3].data(), psgBuffers[4].data(),
                                           psgBuffers[5].data() };
        std::int16_t* const psgRight[4] = { psgBuffers[6].data(), psgBuffers[7].data(), psgBuffers[8].data(),
                                            psgBuffers[9].data() };
        cycles.beginStems (left, right, psgLeft, psgRight);
    }

    Synth& synth;
    SN76489 psg;
    ChipCycles cycles { synth, psg };
    std::vector<std::int16_t> psgBuffers[10];
};

// Cycles queued and rendered in runs (channel by channel between register
// writes) give what rendering each cycle at once gives, cycle by cycle and in
// the state left behind: the mix with and without channel values, and the
// channels apart (stems); under dense writes, across long quiet stretches in
// which released channels fall idle, with DAC bytes changing every cycle and
// with batches shorter and longer than one run, with quiet stretches counted
// at once, under changing mix settings.
TEST (RenderChecksum, QueuedRunsMatchCycleByCycleRendering)
{
    Synth once, runs;
    Random random;
    constexpr size_t most = 1500;
    FmRuns driver (runs, most);
    std::vector<float> left (most), right (most), channel[6];
    std::vector<double> stemLeft[6], stemRight[6];
    float* channels[6];
    double* stemsLeft[6];
    double* stemsRight[6];
    for (int c = 0; c < 6; ++c)
    {
        channel[c].resize (most);
        stemLeft[c].resize (most);
        stemRight[c].resize (most);
        channels[c] = channel[c].data();
        stemsLeft[c] = stemLeft[c].data();
        stemsRight[c] = stemRight[c].data();
    }

    for (int batch = 0; batch < 400; ++batch)
    {
        const int count = 1 + (int) (random.next() % most);
        const int mode = batch % 3; // 0: mix and channel values, 1: mix only, 2: channels apart
        // Alternate busy batches with quiet ones, where notes end and the
        // channels go idle; every fourth quiet batch releases all keys.
        const bool busy = batch % 4 == 0;
        // The mix settings change between batches: a ladder threshold above
        // 0 (silent sides then carry minus the offset), a quantizer step
        // count without an exact reciprocal, one so large that the steps
        // leave the int32 range, muted channels.
        const int setting = batch % 5;
        once.ladderThreshold = runs.ladderThreshold = setting == 1 ? 0.01 : -0.0001;
        once.quantizer = runs.quantizer = setting == 2 ? 100.0 : (setting == 4 ? 1099511627776.0 : 128.0);
        for (int c = 0; c < 6; ++c)
            once.channelMute[c] = runs.channelMute[c] = setting == 3 && c % 2 == 0;
        if (! busy && batch % 4 == 1)
            for (std::uint8_t select : { 0, 1, 2, 4, 5, 6 })
            {
                YM2612Registers::Write (once, 0, 0x28, select);
                YM2612Registers::Write (runs, 0, 0x28, select);
            }
        std::vector<double> expected;
        if (mode == 2)
            driver.beginStems (stemsLeft, stemsRight);
        else
            driver.beginMix (left.data(), right.data(), mode == 0 ? channels : nullptr);
        for (int i = 0; i < count; ++i)
        {
            if (busy && random.next() % 16 == 0)
            {
                Random copy = random;
                randomWrite (once, random);
                driver.cycles.bringFmUpToDate();
                randomWrite (runs, copy);
            }
            if (random.next() % 3 == 0)
                once.dacValue = runs.dacValue = random.byte();
            // Now and then, in quiet batches, a stretch of cycles in which
            // nothing changes is counted at once, across the runs' length.
            int stretch = 1;
            if (! busy && random.next() % 8 == 0)
                stretch = std::min (count - i, 1 + (int) (random.next() % 1100));
            if (stretch == 1)
                driver.cycles.add();
            else
                driver.cycles.add (stretch);
            for (int k = 0; k < stretch; ++k)
            {
                if (mode == 2)
                {
                    double l[6], r[6];
                    once.RenderChannelsOneCycle (l, r);
                    expected.insert (expected.end(), l, l + 6);
                    expected.insert (expected.end(), r, r + 6);
                }
                else
                {
                    float l = 0, r = 0, c[6] = {};
                    once.RenderOneCycle (l, r, c);
                    expected.push_back (l);
                    expected.push_back (r);
                    expected.insert (expected.end(), c, c + 6);
                }
            }
            i += stretch - 1;
        }
        driver.cycles.finish();

        for (int i = 0; i < count; ++i)
        {
            const auto at = (size_t) i;
            std::vector<double> got;
            if (mode == 2)
            {
                for (int c = 0; c < 6; ++c)
                    got.push_back (stemLeft[c][at]);
                for (int c = 0; c < 6; ++c)
                    got.push_back (stemRight[c][at]);
            }
            else
            {
                got = { left[at], right[at] };
                for (int c = 0; c < 6; ++c)
                    got.push_back (mode == 0 ? channel[c][at] : expected[8 * at + 2 + (size_t) c]);
            }
            const size_t width = mode == 2 ? 12 : 8;
            const std::vector<double> want (expected.begin() + (long) (width * at), expected.begin() + (long) (width * (at + 1)));
            ASSERT_EQ (std::memcmp (got.data(), want.data(), width * sizeof (double)), 0) << "batch " << batch << ", cycle " << i;
        }
        ASSERT_TRUE (static_cast<const YM2612State&> (runs) == once) << "after batch " << batch;
    }
}

// SSG-EG operators that reach their 0x200 boundary and sit there, in every
// SSG-EG mode, with sustain levels below and above the boundary, with and
// without a sustain rate, then keyed off: queued in runs they render what
// cycle by cycle gives, and leave the same state.
TEST (RenderChecksum, QueuedRunsMatchAtTheSsgBoundary)
{
    for (std::uint8_t mode = 8; mode < 16; ++mode)
        for (std::uint8_t sustainLevel : { 0, 5, 15 })
        {
            Synth once, runs;
            FmRuns driver (runs, 997);
            for (Synth* synth : { &once, &runs })
            {
                auto write = [synth] (std::uint8_t reg, std::uint8_t value) { YM2612Registers::Write (*synth, 0, reg, value); };
                write (0xB0, 0x07); // algorithm 7: four carriers
                write (0xB4, 0xC0);
                write (0xA4, 0x22);
                write (0xA0, 0x69);
                for (std::uint8_t slot : { 0x00, 0x04, 0x08, 0x0C })
                {
                    write (0x30 + slot, 0x01);
                    write (0x40 + slot, 0x00);
                    write (0x50 + slot, 0x1F);
                    write (0x60 + slot, 0x1C);
                    write (0x70 + slot, sustainLevel == 5 ? 0x00 : 0x08);
                    write (0x80 + slot, static_cast<std::uint8_t> (sustainLevel << 4 | 0x0F));
                    write (0x90 + slot, mode);
                }
                write (0x28, 0xF0);
            }

            constexpr size_t cycles = 997;
            std::vector<float> left (cycles), right (cycles), wantLeft (cycles), wantRight (cycles);
            for (int batch = 0; batch < 12; ++batch)
            {
                if (batch == 8)
                    for (Synth* synth : { &once, &runs })
                        YM2612Registers::Write (*synth, 0, 0x28, 0x00);
                driver.beginMix (left.data(), right.data(), nullptr);
                for (size_t i = 0; i < cycles; ++i)
                {
                    driver.cycles.add();
                    once.RenderOneCycle (wantLeft[i], wantRight[i], nullptr);
                }
                driver.cycles.finish();
                const auto where = "mode " + std::to_string (mode) + ", sustain level " + std::to_string (sustainLevel)
                                   + ", batch " + std::to_string (batch);
                ASSERT_EQ (std::memcmp (left.data(), wantLeft.data(), cycles * sizeof (float)), 0) << where;
                ASSERT_EQ (std::memcmp (right.data(), wantRight.data(), cycles * sizeof (float)), 0) << where;
                ASSERT_TRUE (static_cast<const YM2612State&> (runs) == once) << where;
            }
        }
}

namespace
{
// Every register and running field of a PSG, doubles by their bits, so that
// two chips compare equal only when they are in exactly the same state.
std::vector<std::uint64_t> psgStateOf (const SN76489& psg)
{
    auto bits = [] (double value) {
        std::uint64_t b = 0;
        std::memcpy (&b, &value, sizeof (b));
        return b;
    };
    std::vector<std::uint64_t> state { psg.noiseTaps,  psg.noiseWidth,      psg.latchedChannel, psg.latchedVolume,
                                       psg.noiseMode,  bits (psg.noiseCounter), psg.noiseToggle, psg.shiftRegister,
                                       psg.noiseOutput, bits (psg.Step()) };
    for (int c = 0; c < 4; ++c)
        state.insert (state.end(), { psg.attenuation[c], psg.leftEnabled[c], psg.rightEnabled[c], psg.channelMute[c] });
    for (int c = 0; c < 3; ++c)
        state.insert (state.end(), { psg.tonePeriod[c], bits (psg.toneCounter[c]), psg.toneOutput[c] });
    return state;
}

// One write as a song makes them, biased towards what is hard to get right
// in runs: periods of 0 and 1 (constant level) and 2-3 (several flips per
// cycle), noise rate 3 following tone 2's period, stereo bytes, and a data
// byte now and then without its latch.
void randomPsgWrite (SN76489& psg, Random& random)
{
    const std::uint32_t choice = random.next() % 8;
    const auto channel = static_cast<std::uint8_t> (random.next() % 3);
    if (choice < 3)
    {
        const std::uint16_t shortPeriods[] = { 0, 1, 2, 3 };
        const std::uint32_t kind = random.next() % 3;
        const std::uint16_t period = kind == 0   ? shortPeriods[random.next() % 4]
                                     : kind == 1 ? static_cast<std::uint16_t> (4 + random.next() % 60)
                                                 : static_cast<std::uint16_t> (random.next() % 1024);
        psg.Write (static_cast<std::uint8_t> (0x80 | channel << 5 | (period & 15)));
        if (random.next() % 4 != 0)
            psg.Write (static_cast<std::uint8_t> (period >> 4));
    }
    else if (choice < 5)
    {
        // Attenuation of any channel, the noise included.
        const auto target = static_cast<std::uint8_t> (random.next() % 4);
        psg.Write (static_cast<std::uint8_t> (0x90 | target << 5 | (random.next() % 16)));
    }
    else if (choice == 5)
    {
        // Noise mode, rate 3 (tone 2's period) half of the time.
        const std::uint32_t mode = random.next() % 2 == 0 ? (3 | (random.next() & 4)) : random.next() % 8;
        psg.Write (static_cast<std::uint8_t> (0xE0 | mode));
    }
    else if (choice == 6)
        psg.WriteStereo (random.byte());
    else
        psg.Write (random.byte()); // anything: a latch or a data byte to the latched register
}
} // namespace

// A PSG whose cycles are rendered in runs as the engine renders them
// (ChipCycles), with a silent FM chip beside it that the runs also render.
struct PsgRuns
{
    PsgRuns (SN76489& chip, size_t most) : psg (chip)
    {
        fmLeft.resize (most);
        fmRight.resize (most);
        for (auto& buffer : fmStems)
            buffer.resize (most);
    }

    void beginMix (std::int16_t* left, std::int16_t* right, std::int16_t* const* channels)
    {
        cycles.beginMix (fmLeft.data(), fmRight.data(), nullptr, left, right, channels);
    }

    void beginStems (std::int16_t* const* left, std::int16_t* const* right)
    {
        double* stemLeft[6];
        double* stemRight[6];
        for (int c = 0; c < 6; ++c)
        {
            stemLeft[c] = fmStems[c].data();
            stemRight[c] = fmStems[6 + c].data();
        }
        cycles.beginStems (stemLeft, stemRight, left, right);
    }

    SN76489& psg;
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    ChipCycles cycles { *synth, psg };
    std::vector<float> fmLeft, fmRight;
    std::vector<double> fmStems[12];
};

// The PSG's cycles queued and rendered in runs (channel by channel between
// writes) give what the one-cycle calls give, cycle by cycle and in the state
// left behind: the mix with and without channel values, and the channels
// apart (stems); with batches shorter and longer than one run, mutes changed
// between batches, and now and then a cycle rendered by the one-cycle calls
// in the middle of a batch. At the usual step; at a large one, where every
// cycle takes several reloads; at a whole-number step, where counters land
// on 0 exactly; with another noise feedback; and with steps of 0 and below 0,
// where the counters stand or rise.
TEST (RenderChecksum, PsgQueuedRunsMatchCycleByCycleRendering)
{
    const struct
    {
        double sampleRate;
        std::uint32_t clock;
        std::uint16_t noiseTaps;
        std::uint8_t noiseWidth;
    } setups[] = { { 53266.0, 3579545, 0x0009, 16 },
                   { 8000.0, 3579545, 0x0003, 15 },
                   { 1000.0, 64000, 0x0009, 16 }, // step 4
                   { 0.0, 3579545, 0x0009, 16 },
                   { -53266.0, 3579545, 0x0009, 16 } };

    for (const auto& setup : setups)
    {
        SN76489 once { setup.sampleRate, setup.clock }, runs { setup.sampleRate, setup.clock };
        for (SN76489* psg : { &once, &runs })
        {
            psg->noiseTaps = setup.noiseTaps;
            psg->noiseWidth = setup.noiseWidth;
        }
        Random random;
        constexpr size_t most = 2600;
        PsgRuns driver (runs, most);
        std::vector<std::int16_t> left (most), right (most), channel[4], stemLeft[4], stemRight[4];
        std::int16_t* channels[4];
        std::int16_t* stemsLeft[4];
        std::int16_t* stemsRight[4];
        for (int c = 0; c < 4; ++c)
        {
            channel[c].resize (most);
            stemLeft[c].resize (most);
            stemRight[c].resize (most);
            channels[c] = channel[c].data();
            stemsLeft[c] = stemLeft[c].data();
            stemsRight[c] = stemRight[c].data();
        }

        for (int batch = 0; batch < 300; ++batch)
        {
            const int count = 1 + (int) (random.next() % most);
            const int mode = batch % 3; // 0: mix and channel values, 1: mix only, 2: channels apart
            for (int c = 0; c < 4; ++c)
                once.channelMute[c] = runs.channelMute[c] = random.next() % 5 == 0;
            // Busy batches write about every 30 cycles, quiet ones every 1000.
            const std::uint32_t writeEvery = batch % 2 == 0 ? 30 : 1000;

            // Per queued cycle: left, right, then channels 0-3 (their samples,
            // or their left values followed by their right values apart).
            std::vector<std::int16_t> expected;
            if (mode == 2)
                driver.beginStems (stemsLeft, stemsRight);
            else
                driver.beginMix (left.data(), right.data(), mode == 0 ? channels : nullptr);
            int queuedCycles = 0;
            for (int i = 0; i < count; ++i)
            {
                if (random.next() % writeEvery == 0)
                {
                    Random copy = random;
                    randomPsgWrite (once, random);
                    driver.cycles.bringPsgUpToDate();
                    randomPsgWrite (runs, copy);
                }

                // A cycle rendered at once on both chips: the cycles owed go
                // first.
                if (random.next() % 500 == 0)
                {
                    driver.cycles.bringPsgUpToDate();
                    std::int16_t outOnce[2] = {}, outRuns[2] = {};
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ (runs.CalculateToneSamples (c, 0, outRuns), once.CalculateToneSamples (c, 0, outOnce));
                    ASSERT_EQ (runs.CalculateNoiseSamples (0, outRuns), once.CalculateNoiseSamples (0, outOnce));
                    ASSERT_EQ (outRuns[0], outOnce[0]) << "batch " << batch << ", cycle " << i;
                    ASSERT_EQ (outRuns[1], outOnce[1]) << "batch " << batch << ", cycle " << i;
                    continue;
                }

                driver.cycles.add();
                ++queuedCycles;
                if (mode == 2)
                {
                    std::int16_t pairs[4][2] = {};
                    for (int c = 0; c < 3; ++c)
                        once.CalculateToneSamples (c, 0, pairs[c]);
                    once.CalculateNoiseSamples (0, pairs[3]);
                    expected.insert (expected.end(), { 0, 0 }); // no mix in this mode
                    for (const int side : { 0, 1 })
                        for (int c = 0; c < 4; ++c)
                            expected.push_back (pairs[c][side]);
                }
                else
                {
                    std::int16_t out[2] = {}, samples[4] = {};
                    for (int c = 0; c < 3; ++c)
                        samples[c] = once.CalculateToneSamples (c, 0, out);
                    samples[3] = once.CalculateNoiseSamples (0, out);
                    expected.insert (expected.end(), { out[0], out[1], samples[0], samples[1], samples[2], samples[3] });
                    expected.insert (expected.end(), 4, 0);
                }
            }
            driver.cycles.finish();

            for (int i = 0; i < queuedCycles; ++i)
            {
                const auto at = (size_t) i;
                std::vector<std::int16_t> got (10, 0);
                if (mode == 2)
                    for (int c = 0; c < 4; ++c)
                    {
                        got[2 + (size_t) c] = stemLeft[c][at];
                        got[6 + (size_t) c] = stemRight[c][at];
                    }
                else
                {
                    got[0] = left[at];
                    got[1] = right[at];
                    for (int c = 0; c < 4; ++c)
                        got[2 + (size_t) c] = mode == 0 ? channel[c][at] : expected[10 * at + 2 + (size_t) c];
                }
                const std::vector<std::int16_t> want (expected.begin() + (long) (10 * at), expected.begin() + (long) (10 * (at + 1)));
                ASSERT_EQ (got, want) << "rate " << setup.sampleRate << ", batch " << batch << ", cycle " << i;
            }
            ASSERT_EQ (psgStateOf (runs), psgStateOf (once)) << "rate " << setup.sampleRate << ", after batch " << batch;
        }
    }
}

/*
 * Exercises the SN76489 emulation through a fixture that owns one chip and a two-slot left/right
 * accumulator. Tests set registers through Write and WriteStereo or by poking public fields, then
 * call the per-channel sample routines. Each Calculate call returns that channel's own sample and
 * adds it into the accumulator, so tests clear out before checking a sum. The cases cover the
 * volume table, latch and data byte decoding, noise register resets, the fractional tone and noise
 * counters, the feedback taps, stereo routing and muting, and a zero sample rate. useStep makes
 * the per-call counter step an exact number.
 */
#include "Chips/SN76489.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
class PsgFixture : public ::testing::Test
{
protected:
    // Default clocks: step = 3560000 / (16 × 53266) ≈ 4.177.
    SN76489 psg { 53266.0, 3560000 };
    // Shared accumulator: every tone() and noise() call adds into it, so it only reads as a single
    // call's contribution after being zeroed.
    std::int16_t out[2] = { 0, 0 };

    // The returned value ignores stereo and mute, as the stereo test shows; only the accumulator
    // is shaped by them.
    std::int16_t tone (int channel) { return psg.CalculateToneSamples (channel, 0, out); }
    std::int16_t noise() { return psg.CalculateNoiseSamples (0, out); }

    // Sample periods with an exact step: clock / (16 × rate).
    void useStep (double step)
    {
        // With a rate of 1000 the step is clock / 16000, so useStep(32.0) sets clock 512000; the
        // cast truncates, so only multiples of 1/16000 come out exact.
        psg.sampleRate = 1000.0;
        psg.clock = static_cast<std::uint32_t> (step * 16000.0);
    }
};

TEST_F (PsgFixture, VolumeTableHasTwoDecibelStepsAndSilentFifteen)
{
    // Each entry is about 0.794 times the one before (32767 × 0.794 ≈ 26028), a 2 dB drop, while
    // index 15 is exactly 0 rather than a further step.
    const std::int16_t expected[16] = { 32767, 26028, 20675, 16422, 13045, 10362, 8231, 6538,
                                        5193,  4125,  3277,  2603,  2067,  1642,  1304,  0 };
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ (psg.volumeTable[n], expected[n]) << n;
}

TEST_F (PsgFixture, InitialStateIsSilent)
{
    // A running period means silence here cannot come from a stopped counter.
    psg.tonePeriod[0] = 100;
    for (int i = 0; i < 50; ++i)
    {
        // Cleared each pass so a nonzero contribution from any of the four calls in this pass
        // would show.
        out[0] = out[1] = 0;
        EXPECT_EQ (tone (0), 0);
        EXPECT_EQ (tone (1), 0);
        EXPECT_EQ (tone (2), 0);
        EXPECT_EQ (noise(), 0);
        EXPECT_EQ (out[0], 0);
        EXPECT_EQ (out[1], 0);
    }
}

TEST_F (PsgFixture, LatchAndDataBytes)
{
    psg.Write (0x80); // tone 1, period low bits 0
    psg.Write (0x3F); // upper six bits
    // The data byte's six bits become period bits 4–9 (0x3F << 4 = 0x3F0), joined to the latched
    // low nibble 0.
    EXPECT_EQ (psg.tonePeriod[0], 0x3F0);
    psg.Write (0x8A); // low bits replaced, upper kept
    // Re-latching tone 1 replaces only the low nibble: 0x3F0 | 0xA.
    EXPECT_EQ (psg.tonePeriod[0], 0x3FA);
    psg.Write (0x05); // data byte: upper bits again
    // A data byte replaces all six upper bits: (0x05 << 4) | 0xA = 0x05A.
    EXPECT_EQ (psg.tonePeriod[0], 0x05A);

    // Bits 5–6 pick the channel (01 → tone 2) and bit 4 picks attenuation over period; the low
    // nibble is stored at once and the latch is kept for later data bytes.
    psg.Write (0xB3); // tone 2 attenuation 3
    EXPECT_EQ (psg.attenuation[1], 3);
    EXPECT_EQ (psg.latchedChannel, 1);
    EXPECT_TRUE (psg.latchedVolume);
    psg.Write (0x0C); // data byte goes to the latched attenuation
    EXPECT_EQ (psg.attenuation[1], 12);
    EXPECT_EQ (psg.tonePeriod[1], 0);

    psg.Write (0xC7);
    psg.Write (0x52); // bit 6 of a data byte is ignored
    // 0x52 keeps its low six bits, 0x12, so the period is (0x12 << 4) | 7 = 0x127.
    EXPECT_EQ (psg.tonePeriod[2], 0x127);

    psg.Write (0x90);
    EXPECT_EQ (psg.attenuation[0], 0);
    psg.Write (0x9F);
    EXPECT_EQ (psg.attenuation[0], 15);
    // Attenuation 15 reads volumeTable[15], which is 0.
    EXPECT_EQ (tone (0), 0) << "0x9F silences tone 1";
}

TEST_F (PsgFixture, NoiseRegisterWritesResetTheShiftRegister)
{
    psg.Write (0xE5); // noise latch: white, rate 1
    EXPECT_EQ (psg.noiseMode, 5);
    // Any noise-mode write reloads the shift register with 0x8000.
    EXPECT_EQ (psg.shiftRegister, 0x8000);

    psg.shiftRegister = 0x1234;
    psg.Write (0x06); // data byte after a noise latch
    EXPECT_EQ (psg.noiseMode, 6);
    EXPECT_EQ (psg.shiftRegister, 0x8000);

    psg.shiftRegister = 0x1234;
    // The repeat shows the reset does not depend on the mode value changing.
    psg.Write (0x06); // same value: still resets
    EXPECT_EQ (psg.shiftRegister, 0x8000);

    // Latching noise attenuation first routes the data byte 0x01 into attenuation[3] instead of
    // the mode.
    psg.Write (0xF2); // noise attenuation leaves the register alone
    psg.shiftRegister = 0x1234;
    psg.Write (0x01);
    EXPECT_EQ (psg.attenuation[3], 1);
    EXPECT_EQ (psg.shiftRegister, 0x1234);
}

TEST_F (PsgFixture, TonePeriodZeroOrOneIsAConstantLevel)
{
    psg.attenuation[0] = 0;
    for (const std::uint16_t period : { 0, 1 })
    {
        psg.tonePeriod[0] = period;
        for (const std::uint8_t flipFlop : { 0, 1 })
        {
            psg.toneOutput[0] = flipFlop;
            psg.toneCounter[0] = 3.5;
            out[0] = out[1] = 0;
            // Period 0 or 1 gives the positive amplitude whatever the flip-flop: 32767 / 16 =
            // 2047.9, truncated to 2047.
            EXPECT_EQ (tone (0), 2047);
            EXPECT_EQ (psg.toneCounter[0], 0.0);
            EXPECT_EQ (psg.toneOutput[0], flipFlop);
            // A fresh chip routes tone 1 to both sides, so both accumulators receive the sample.
            EXPECT_EQ (out[0], 2047);
            EXPECT_EQ (out[1], 2047);
        }
    }
}

TEST_F (PsgFixture, ShortPeriodTogglesSeveralTimesPerCall)
{
    // Step ≈ 4.177 against period 2: the first call reloads three times
    // (0 → -4.18 → -2.18 → -0.18 → 1.82), the second twice.
    psg.attenuation[0] = 0;
    psg.tonePeriod[0] = 2;
    EXPECT_EQ (tone (0), 2047);
    // Each reload adds the period, so after n reloads the counter is 2n minus the steps taken:
    // three reloads give 6 − step.
    EXPECT_NEAR (psg.toneCounter[0], 6.0 - psg.Step(), 1e-12);
    EXPECT_EQ (tone (0), 2047);
    EXPECT_NEAR (psg.toneCounter[0], 10.0 - 2 * psg.Step(), 1e-12);

    int threeToggleCalls = 0;
    for (int i = 0; i < 100; ++i)
    {
        const double before = psg.toneCounter[0];
        const std::uint8_t flipFlop = psg.toneOutput[0];
        const std::int16_t sample = tone (0);
        // The counter moves by 2·reloads − step, so reloads = (after − before + step) / 2; from
        // 1.82 with two reloads: (1.643 − 1.82 + 4.177) / 2 = 2.
        const long reloads = std::lround ((psg.toneCounter[0] - before + psg.Step()) / 2.0);
        ASSERT_TRUE (reloads == 2 || reloads == 3) << "call " << i;
        threeToggleCalls += reloads == 3 ? 1 : 0;
        // An odd number of reloads flips the flip-flop; an even number leaves it.
        EXPECT_EQ (psg.toneOutput[0], flipFlop ^ (reloads & 1));
        EXPECT_EQ (sample, psg.toneOutput[0] ? 2047 : -2047);
        EXPECT_GE (psg.toneCounter[0], 0.0);
        // Reloading continues only while the counter is negative, so it always ends in [0,
        // period).
        EXPECT_LT (psg.toneCounter[0], 2.0);
    }
    // Because the step is no multiple of 2, the carried fraction makes some calls need a third
    // reload; never seeing one would mean the fraction is lost.
    EXPECT_GT (threeToggleCalls, 0);
}

TEST_F (PsgFixture, SquareWaveHalfPeriodAndTruncatedAmplitude)
{
    useStep (1.0);
    psg.attenuation[1] = 1; // 26028 / 16 = 1626.75
    psg.tonePeriod[1] = 3;
    // From counter 0 the first call expires at once (0 − 1 → 2) and flips the output high; 1 and 0
    // then pass without expiry, so each level lasts three calls, with 26028 / 16 truncated to
    // 1626.
    const std::int16_t expected[] = { 1626, 1626, 1626, -1626, -1626, -1626, 1626 };
    for (const std::int16_t sample : expected)
        EXPECT_EQ (tone (1), sample);
}

TEST_F (PsgFixture, NoiseRatesAndShiftCadence)
{
    // With a step of 64 one call expires the counter 64 / reload times; the
    // register shifts on every second expiry.
    const struct
    {
        std::uint8_t mode;
        std::uint16_t shiftRegisterAfterOneCall;
    } cases[] = { { 0, 0x2000 }, { 1, 0x4000 }, { 2, 0x4000 } };
    for (const auto& c : cases)
    {
        // A fresh chip per case starts its counter and toggle from construction; 1024000 / (16 ×
        // 1000) gives a step of exactly 64.
        SN76489 chip { 1000.0, 1024000 };
        chip.Write (static_cast<std::uint8_t> (0xE0 | c.mode));
        std::int16_t pair[2] = { 0, 0 };
        chip.CalculateNoiseSamples (0, pair);
        // Each shift moves the reset bit down one place with 0 fed back: 0x8000 → 0x4000 after one
        // shift, 0x2000 after two.
        EXPECT_EQ (chip.shiftRegister, c.shiftRegisterAfterOneCall) << "mode " << int (c.mode);
    }

    // Rate 3 follows tone 3's period; a period of 0 reloads with 1.
    useStep (4.0);
    psg.Write (0xE3);
    noise();
    // 0 − 4 followed by four reloads of 1 lands exactly on 0.
    EXPECT_EQ (psg.noiseCounter, 0.0);
    EXPECT_EQ (psg.shiftRegister, 0x2000) << "four expiries, two shifts";
    psg.tonePeriod[2] = 8;
    // Rewriting the mode reloads 0x8000, so the next shifts count from a known register.
    psg.Write (0xE3);
    noise(); // 0 - 4 → 4: one expiry, one shift
    EXPECT_EQ (psg.shiftRegister, 0x4000);
    noise(); // 4 - 4 = 0: no expiry
    EXPECT_EQ (psg.shiftRegister, 0x4000);
}

TEST_F (PsgFixture, SixteenthShiftOutputsTheResetBit)
{
    useStep (32.0); // rate 0: two expiries, one shift per call
    psg.attenuation[3] = 0;
    for (const std::uint8_t latch : { 0xE0, 0xE4 }) // periodic, white
    {
        psg.Write (latch);
        // Zeroing toggle and counter after the latch write makes each call exactly one shift.
        psg.noiseToggle = 0;
        psg.noiseCounter = 0;
        for (int shift = 1; shift <= 15; ++shift)
            EXPECT_EQ (noise(), 0) << "shift " << shift;
        // Noise scales the table value by 1/8 rather than the tones' 1/16: 32767 / 8 = 4095.875 →
        // 4095.
        EXPECT_EQ (noise(), 4095) << "32767 / 8";
    }
}

TEST_F (PsgFixture, FeedbackTapsForWhiteAndPeriodicNoise)
{
    useStep (32.0);
    const struct
    {
        std::uint8_t latch;
        std::uint16_t before, after;
        std::uint8_t output;
    } cases[] = {
        { 0xE4, 0x0009, 0x0004, 1 }, // parity of bits 0 and 3: 0
        { 0xE4, 0x0008, 0x8004, 0 }, // parity 1
        { 0xE4, 0x0001, 0x8000, 1 },
        { 0xE0, 0x0008, 0x0004, 0 }, // periodic: bit 0 fed back
        { 0xE0, 0x0003, 0x8001, 1 },
    };
    for (const auto& c : cases)
    {
        // The latch is written before the register is set, since the write itself reloads 0x8000.
        psg.Write (c.latch);
        psg.shiftRegister = c.before;
        psg.noiseToggle = 0;
        psg.noiseCounter = 0;
        // One shift: the register moves right, the old bit 0 becomes noiseOutput and feedback
        // enters bit 15, e.g. 0x0008 with parity 1 → 0x0004 | 0x8000.
        noise();
        EXPECT_EQ (psg.shiftRegister, c.after) << std::hex << c.before;
        EXPECT_EQ (psg.noiseOutput, c.output) << std::hex << c.before;
    }
}

TEST_F (PsgFixture, StereoByteAndMuteShapeOnlyTheAccumulators)
{
    for (int ch = 0; ch < 3; ++ch)
    {
        psg.attenuation[ch] = 0;
        // Period 1 holds each tone at a constant +2047, so the expected sums are exact.
        psg.tonePeriod[ch] = 1;
    }
    const struct
    {
        std::uint8_t stereo;
        bool muteTone2;
        std::int16_t left, right;
    } cases[] = {
        { 0xFF, false, 3 * 2047, 3 * 2047 },
        { 0x0F, false, 0, 3 * 2047 },
        { 0xF0, false, 3 * 2047, 0 },
        { 0x00, false, 0, 0 },
        { 0x21, false, 2047, 2047 }, // tone 1 right, tone 2 left
        { 0xFF, true, 2 * 2047, 2 * 2047 },
    };
    for (const auto& c : cases)
    {
        // Stereo and mute are set on every pass, since both persist between cases; 0x0F and 0xF0
        // show the high nibble feeds the left and the low nibble the right.
        psg.WriteStereo (c.stereo);
        psg.channelMute[1] = c.muteTone2;
        out[0] = out[1] = 0;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ (tone (ch), 2047) << "returned samples are unaffected";
        EXPECT_EQ (out[0], c.left) << std::hex << int (c.stereo) << " mute " << c.muteTone2;
        EXPECT_EQ (out[1], c.right) << std::hex << int (c.stereo) << " mute " << c.muteTone2;
    }
}

TEST_F (PsgFixture, MutedNoiseStillAdvances)
{
    useStep (32.0);
    psg.attenuation[3] = 0;
    psg.channelMute[3] = true;
    psg.Write (0xE0);
    for (int shift = 1; shift <= 16; ++shift)
        noise();
    // After 16 shifts the reset bit has reached the output, so the muted channel did advance while
    // adding nothing to the sums.
    EXPECT_EQ (psg.noiseOutput, 1);
    EXPECT_EQ (out[0], 0);
    EXPECT_EQ (out[1], 0);
}

TEST_F (PsgFixture, LoudestMixCannotOverflow)
{
    psg.WriteStereo (0xFF);
    for (int ch = 0; ch < 4; ++ch)
        psg.attenuation[ch] = 0;
    for (int ch = 0; ch < 3; ++ch)
        psg.tonePeriod[ch] = 0;
    psg.noiseOutput = 1;
    // A large positive counter cannot expire within one step, so noiseOutput stays 1.
    psg.noiseCounter = 1e9; // no shift in this call
    tone (0);
    tone (1);
    tone (2);
    EXPECT_EQ (noise(), 4095);
    // The loudest sum is 3 × 2047 + 4095 = 10236, well inside the int16 range.
    EXPECT_EQ (out[0], 3 * 2047 + 4095);
}

TEST_F (PsgFixture, ZeroSampleRateStandsStill)
{
    psg.sampleRate = 0.0;
    psg.tonePeriod[0] = 5;
    psg.toneCounter[0] = 2.5;
    tone (0);
    noise();
    // With a zero rate, neither counter moves.
    EXPECT_EQ (psg.toneCounter[0], 2.5);
    EXPECT_EQ (psg.noiseCounter, 0.0);
}
} // namespace

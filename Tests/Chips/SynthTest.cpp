/*
 * Tests the FM synthesizer by rendering single chip cycles with RenderOneCycle, which writes the
 * mixed, quantized left and right values and each channel's unquantized scope value. The fixture
 * helpers turn on the DAC for channel 6 or key on a channel with all four operators sounding. The
 * cases cover what Reset restores and what it keeps, envelope and LFO timing, DAC byte mapping,
 * panning and muting, the ladder offset, Quantize and ToUnit. Two cases compare whole chip states,
 * sliced from the Synth to its chip-state base, through that type's equality operator.
 */
#include "Chips/Synth.h"

#include "SynthState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
class SynthFixture : public ::testing::Test
{
protected:
    Synth synth;
    float left = 0.0f;
    float right = 0.0f;
    // Receives each channel's scaled value after the ladder but before panning, muting and
    // quantizing.
    float channelOut[6] = {};

    void render (int cycles = 1)
    {
        for (int i = 0; i < cycles; ++i)
            synth.RenderOneCycle (left, right, channelOut);
    }

    // Channel 6 plays the DAC; FM channels stay silent after construction.
    void playDac (std::int32_t value)
    {
        synth.dacEnabled = true;
        synth.dacValue = value;
    }

    // A channel whose four operators sound at full level (algorithm 7), so
    // that its output is far from zero.
    void soundChannel (int index, std::uint32_t fNumber = 1083, std::uint32_t block = 4)
    {
        Channel& channel = synth.channels[index];
        // Algorithm 7 sends all four operators to the output; attack rate 31 brings them to full
        // level within a few cycles.
        channel.algorithm = 7;
        channel.fNumber = fNumber;
        channel.block = block;
        for (auto& op : channel.operators)
        {
            op.multiple = 1;
            op.attackRate = 31;
            op.keyOn = true;
        }
    }
};

TEST_F (SynthFixture, SilentAfterConstructionAndReset)
{
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 100; ++i)
        {
            render();
            ASSERT_EQ (left, 0.0f);
            ASSERT_EQ (right, 0.0f);
            // A silent channel's zero passes the default ladder unchanged, since only values
            // strictly below the threshold are lowered.
            for (int c = 0; c < 6; ++c)
            {
                ASSERT_EQ (channelOut[c], 0.0f);
                ASSERT_EQ (synth.channels[c].output, 0);
            }
        }
        soundChannel (2);
        render (50);
        // The second round checks that Reset silences a channel that has been sounding for 50
        // cycles.
        synth.Reset();
    }
}

TEST_F (SynthFixture, ResetRestoresChipStateAndKeepsSettings)
{
    soundChannel (0);
    synth.lfoEnabled = true;
    synth.lfoFrequency = 5;
    synth.dacEnabled = true;
    synth.dacValue = 3;
    render (40);
    // These settings are changed after rendering and must survive Reset, unlike the register state
    // above.
    synth.ladderThreshold = 0.5;
    synth.ladderOffset = 0.25;
    synth.quantizer = 64;
    synth.channelMute[1] = true;
    // Captured to show that Reset does not rewind operator phases.
    const std::uint32_t phase = synth.channels[0].operators[1].phase;

    synth.Reset();
    EXPECT_EQ (synth.dacValue, 0x80);
    EXPECT_EQ (synth.lfoFrequency, 0u);
    EXPECT_FALSE (synth.dacEnabled);
    EXPECT_FALSE (synth.lfoEnabled);
    EXPECT_EQ (synth.egTimer, 0);
    EXPECT_EQ (synth.egCounter, 0u);
    EXPECT_EQ (synth.lfoTimer, 0);
    EXPECT_EQ (synth.lfoCounter, 0u);
    EXPECT_EQ (synth.channels[0].operators[1].phase, phase);
    EXPECT_EQ (synth.channels[0].operators[1].egState, EnvelopeState::release);
    EXPECT_EQ (synth.ladderThreshold, 0.5);
    EXPECT_EQ (synth.ladderOffset, 0.25);
    EXPECT_EQ (synth.quantizer, 64.0);
    EXPECT_TRUE (synth.channelMute[1]);
}

TEST_F (SynthFixture, EnvelopeTicksEveryThirdCycleStartingWithTheFirst)
{
    // The envelope counter ticks on cycles 1, 4 and 7: the first cycle ticks, then every third.
    const std::uint32_t counterAfter[] = { 1, 1, 1, 2, 2, 2, 3 };
    for (const std::uint32_t expected : counterAfter)
    {
        render();
        EXPECT_EQ (synth.egCounter, expected);
    }
}

TEST_F (SynthFixture, LfoStepsAtTheTablePeriodAndStopsAtZero)
{
    synth.lfoEnabled = true;
    synth.lfoFrequency = 7; // 5 cycles per step
    std::uint32_t expected = 0;
    for (int cycle = 1; cycle <= 21; ++cycle)
    {
        render();
        // The LFO steps on cycles 1, 6, 11, 16 and 21, so its first step also comes on the first
        // cycle.
        if (cycle % 5 == 1)
            ++expected;
        EXPECT_EQ (synth.lfoCounter, expected) << "cycle " << cycle;
    }

    const std::int32_t timer = synth.lfoTimer;
    synth.lfoEnabled = false;
    render();
    EXPECT_EQ (synth.lfoCounter, 0u);
    // Disabling the LFO zeroes its counter but freezes the timer rather than clearing it.
    EXPECT_EQ (synth.lfoTimer, timer);
}

TEST_F (SynthFixture, OperatorsSeeThePreviousLfoCounter)
{
    Channel& channel = synth.channels[0];
    channel.fNumber = 1083;
    channel.block = 4;
    channel.pms = 7;
    channel.operators[0].multiple = 1;
    synth.lfoEnabled = true;
    synth.lfoCounter = 0x23; // mirrored step 7: +50; 0x24 would give +42

    render();
    EXPECT_EQ (synth.lfoCounter, 0x24u);
    // The first phase step is built from fNumber + 50, the offset for 0x23, so the counter is read
    // before it advances.
    EXPECT_EQ (channel.operators[0].phase, (1083u + 50u) * 8u);
}

TEST_F (SynthFixture, AmplitudeModulationAppliesWithLfoOff)
{
    soundChannel (0);
    soundChannel (1);
    synth.channels[0].ams = 3;
    for (auto& op : synth.channels[0].operators)
        op.amEnabled = true;
    render (10);
    ASSERT_EQ (synth.lfoCounter, 0u);
    for (int i = 0; i < 4; ++i)
    {
        // Channel 1 is identical but without AM, so adding 126 to its envelope level and
        // recomputing must reproduce channel 0, even at LFO counter 0.
        Operator reference = synth.channels[1].operators[i];
        reference.egLevel += 126;
        reference.ComputeOutput (0, 0, 0);
        EXPECT_EQ (synth.channels[0].operators[i].output, reference.output) << "operator " << i + 1;
    }
}

TEST_F (SynthFixture, DacSampleRange)
{
    const struct
    {
        std::int32_t dacValue, sample;
    } cases[] = { { 0x80, 0 }, { 0x00, -32767 }, { 0xFF, 32512 }, { 0x81, 256 }, { 0x7F, -256 } };
    for (const auto& c : cases)
    {
        // The byte is shifted left 8 less 32768: 0xFF → 32512, 0x81 → 256; 0x00 yields −32767
        // rather than −32768, so the unit value never falls below −1.
        synth.dacValue = c.dacValue;
        EXPECT_EQ (synth.DacSample(), c.sample) << c.dacValue;
    }
}

TEST_F (SynthFixture, DacReplacesChannelSixWhileItsOperatorsKeepRunning)
{
    // A zero offset lets DAC values reach the outputs unchanged.
    synth.ladderOffset = 0.0;
    soundChannel (5);
    playDac (0);
    render (20);
    EXPECT_EQ (channelOut[5], -1.0f);
    EXPECT_EQ (left, -1.0f);
    EXPECT_EQ (right, -1.0f);
    EXPECT_NE (synth.channels[5].output, 0) << "FM channel 6 still runs";
    // Envelope level 0 shows the replaced channel's operators kept rising to full level under the
    // DAC.
    EXPECT_EQ (synth.channels[5].operators[0].egLevel, 0u);

    playDac (0xFF);
    render();
    EXPECT_EQ (channelOut[5], 32512.0f / 32767.0f);
    // 32512 / 32767 × 128 ≈ 127.006 truncates to 127, giving 0.9921875.
    EXPECT_EQ (left, 0.9921875f);

    playDac (0x80);
    render();
    EXPECT_EQ (channelOut[5], 0.0f);
    EXPECT_EQ (left, 0.0f);
}

TEST_F (SynthFixture, PanningAndMutingShapeTheMixButNotTheScopeValue)
{
    synth.ladderOffset = 0.0;
    const float dac = 32512.0f / 32767.0f;
    const float dacQuantized = 0.9921875f;
    const struct
    {
        bool leftOn, rightOn, muted;
        float left, right;
    } cases[] = {
        { true, true, false, dacQuantized, dacQuantized },
        { false, true, false, 0.0f, dacQuantized },
        { true, false, false, dacQuantized, 0.0f },
        { false, false, false, 0.0f, 0.0f },
        { true, true, true, 0.0f, 0.0f },
    };
    // The DAC is set once; each case changes only panning and mute, while the scope value stays
    // the unquantized DAC level.
    playDac (0xFF);
    for (const auto& c : cases)
    {
        synth.channels[5].leftEnabled = c.leftOn;
        synth.channels[5].rightEnabled = c.rightOn;
        synth.channelMute[5] = c.muted;
        render();
        EXPECT_EQ (left, c.left) << c.leftOn << c.rightOn << c.muted;
        EXPECT_EQ (right, c.right) << c.leftOn << c.rightOn << c.muted;
        EXPECT_EQ (channelOut[5], dac) << c.leftOn << c.rightOn << c.muted;
    }
}

TEST_F (SynthFixture, MutedFmChannelStillReportsItsValue)
{
    synth.ladderOffset = 0.0;
    soundChannel (0);
    synth.channelMute[0] = true;
    render (30);
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);
    EXPECT_EQ (channelOut[0], static_cast<float> (synth.channels[0].output) / 32767.0f);
    EXPECT_NE (channelOut[0], 0.0f);
}

TEST_F (SynthFixture, LadderLowersValuesStrictlyBelowThreshold)
{
    // Default settings: a negative value is lowered by 0.024.
    playDac (0);
    render();
    // The ladder lowers −1 by 0.024; × 128 gives −131.07, which truncates toward zero to −131.
    EXPECT_EQ (channelOut[5], static_cast<float> (-1.0 - 0.024));
    EXPECT_EQ (left, -131.0f / 128.0f) << "trunc(-1.024 × 128) = -131";

    // Equal to the threshold: unchanged.
    playDac (0xFF);
    synth.ladderThreshold = static_cast<double> (32512.0f / 32767.0f);
    render();
    EXPECT_EQ (channelOut[5], 32512.0f / 32767.0f);
    // One ulp above the value makes it strictly below the threshold, so now it is lowered.
    synth.ladderThreshold = std::nextafter (synth.ladderThreshold, 2.0);
    render();
    EXPECT_EQ (channelOut[5], static_cast<float> (static_cast<double> (32512.0f / 32767.0f) - 0.024));

    // A positive threshold lowers silent and panned-off channels as well.
    synth.Reset();
    // Set after Reset, which keeps these settings: each silent channel's 0 lies below 0.01 and
    // becomes −0.5, and six of them sum to −3.0, a whole number of 1/128 steps that quantizing
    // keeps.
    synth.ladderThreshold = 0.01;
    synth.ladderOffset = 0.5;
    render();
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (channelOut[c], -0.5f) << c;
    EXPECT_EQ (left, -3.0f);
    EXPECT_EQ (right, -3.0f);
}

TEST (SynthQuantizer, TruncatesTowardZero)
{
    const struct
    {
        double mix, steps;
        float result;
    } cases[] = {
        { 0.999, 128, 0.9921875f },  { -0.999, 128, -0.9921875f }, { 0.0, 128, 0.0f },
        { 5.5, 16, 5.5f },           { -0.0001, 128, 0.0f },       { 1.0 / 3.0, 8192, 2730.0f / 8192.0f },
        { 0.5, 0, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Synth::Quantize (c.mix, c.steps), c.result) << c.mix << " at " << c.steps;

    // Step counts beyond the 32-bit range saturate instead of overflowing.
    EXPECT_TRUE (std::isfinite (Synth::Quantize (3.0, 1e12)));
}

// Every channel value scales to the same number as a single-precision
// division by 32767 (the product that replaces it must never differ).
TEST (SynthScale, ChannelValuesScaleAsASinglePrecisionDivision)
{
    // Checks all 65535 values in the ±32767 range.
    for (std::int32_t v = -32767; v <= 32767; ++v)
        ASSERT_EQ (Synth::ToUnit (v), static_cast<double> (static_cast<float> (v) / 32767.0f)) << v;
}

// A new chip and a reset one are the same chip, but for the operators'
// phases, which a reset keeps: a field that the reset forgets, or one that
// construction leaves at another value, shows here. The channels carry their
// numbers 0-5 through both.
TEST (SynthState, AResetChipEqualsANewOneExceptForItsKeptPhases)
{
    Synth synth;
    for (int c = 0; c < 6; ++c)
    {
        Channel& channel = synth.channels[c];
        channel.fNumber = 0x555;
        channel.block = 5;
        channel.feedback = 6;
        channel.algorithm = (std::uint32_t) c + 2;
        channel.ams = 2;
        channel.pms = 3;
        channel.leftEnabled = (c % 2) == 0;
        channel.rightEnabled = false;
        for (auto& op : channel.operators)
        {
            op.multiple = 3;
            op.attackRate = 31;
            op.totalLevel = 4;
            op.keyOn = true;
        }
    }
    synth.channels[2].specialMode = true;
    synth.lfoEnabled = true;
    synth.lfoFrequency = 6;
    synth.dacEnabled = true;
    synth.dacValue = 7;
    float left = 0, right = 0, channelOut[6] = {};
    for (int i = 0; i < 500; ++i)
        synth.RenderOneCycle (left, right, channelOut);

    // The copy keeps only the chip-state base, so settings held outside it are left out of the
    // comparison.
    const YM2612State before = synth;
    synth.Reset();

    YM2612State expected;
    bool somePhaseMoved = false;
    for (int c = 0; c < 6; ++c)
        for (int o = 0; o < 4; ++o)
        {
            // The expected state is a default one except for the phases, which Reset keeps.
            expected.channels[c].operators[o].phase = before.channels[c].operators[o].phase;
            somePhaseMoved |= before.channels[c].operators[o].phase != 0;
        }
    // Without moved phases, the phase exception would go untested.
    ASSERT_TRUE (somePhaseMoved) << "the fixture must move the phases for the test to mean anything";
    EXPECT_TRUE (static_cast<const YM2612State&> (synth) == expected);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (synth.channels[c].channelNumber, c);
}
} // namespace

// Two chip states compare equal only when every field agrees: a change deep
// in an operator, in a channel or in the chip's timers is seen.
TEST (SynthState, ComparisonSeesEveryKindOfField)
{
    const struct
    {
        const char* what;
        void (*change) (YM2612State&);
    } cases[] = {
        { "operator phase", [] (YM2612State& s) { s.channels[5].operators[3].phase = 1; } },
        { "operator SSG-EG hold", [] (YM2612State& s) { s.channels[2].operators[1].ssgHold = true; } },
        { "operator release rate", [] (YM2612State& s) { s.channels[0].operators[0].releaseRate = 3; } },
        { "channel feedback history", [] (YM2612State& s) { s.channels[4].feedbackHistory[1] = -5; } },
        { "channel special mode", [] (YM2612State& s) { s.channels[2].specialMode = true; } },
        { "LFO timer", [] (YM2612State& s) { s.lfoTimer = 7; } },
        { "envelope timer", [] (YM2612State& s) { s.egTimer = 2; } },
        { "DAC byte", [] (YM2612State& s) { s.dacValue = 0; } },
    };
    const YM2612State reference;
    for (const auto& c : cases)
    {
        // Each case first confirms that a plain copy compares equal, so a failure after the change
        // is due to that field alone.
        YM2612State changed = reference;
        EXPECT_TRUE (changed == reference) << c.what;
        c.change (changed);
        EXPECT_FALSE (changed == reference) << c.what;
    }
}

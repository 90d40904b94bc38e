/*
 * Unit tests for one FM operator: its lookup tables, its output stage, key code and rate scaling,
 * each envelope state, the phase increment under multiple, detune and LFO vibrato, the SSG-EG
 * modes, and Reset. The fixture owns one channel and drives that channel's first operator through
 * UpdateOperator. tick() advances the envelope counter and flags an envelope tick, while cycle()
 * leaves both alone. keyOn() and keyOff() copy the old key state into lastKeyOn, so the next
 * update sees an edge. Output tests write the phase directly, call ComputeOutput and read
 * op.output.
 */
#include "Chips/Channel.h"
#include "Chips/Operator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// One operator on its own channel, driven cycle by cycle.
class OperatorFixture : public ::testing::Test
{
protected:
    // The operator takes its pitch from this channel through OperatorFNumber and OperatorBlock
    // with index 0, so tests change pitch by setting channel.fNumber and channel.block.
    Channel channel { 0 };
    Operator& op = channel.operators[0];
    // Pre-incremented by tick(), so the first tick sees 1. Tests that count to a given counter
    // value reset it to 0 first.
    unsigned egCounter = 0;

    // One cycle that is an envelope tick.
    void tick (unsigned lfoCounter = 0, unsigned pms = 0)
    {
        // Passing true marks the cycle as an envelope tick; rate patterns are looked up from the
        // counter given here.
        op.UpdateOperator (true, ++egCounter, lfoCounter, pms, channel.OperatorFNumber (0), channel.OperatorBlock (0));
    }

    // One cycle between envelope ticks.
    void cycle (unsigned lfoCounter = 0, unsigned pms = 0)
    {
        // The phase still advances on this call, and key edges and SSG-EG boundary checks act on
        // it. Only the envelope level step waits for a tick.
        op.UpdateOperator (false, egCounter, lfoCounter, pms, channel.OperatorFNumber (0), channel.OperatorBlock (0));
    }

    // The phase increment of the frequency the operator plays.
    std::uint32_t increment (unsigned lfoCounter, unsigned pms)
    {
        // Reads the increment without advancing the phase, so cases can be checked one after
        // another on the same operator.
        return op.PhaseIncrement (channel.OperatorFNumber (0), channel.OperatorBlock (0), lfoCounter, pms);
    }

    void keyOn()
    {
        // Storing the previous state first is what lets a later update tell a rising edge from a
        // held key.
        op.lastKeyOn = op.keyOn;
        op.keyOn = true;
    }

    void keyOff()
    {
        op.lastKeyOn = op.keyOn;
        op.keyOn = false;
    }

    // Output at full level for a given 10-bit wave phase.
    std::int32_t outputAtWavePhase (unsigned wavePhase, unsigned modulation = 0)
    {
        // The 20-bit phase accumulator holds the wave phase in its top 10 bits; shifting by 10
        // leaves the fraction at zero.
        op.phase = wavePhase << 10;
        // The AM value and its sensitivity are both 0 here, so only egLevel, totalLevel and the
        // modulation input affect the result.
        op.ComputeOutput (modulation, 0, 0);
        return op.output;
    }
};

// The log-sine table falls to 0 at the quarter-wave peak, and the exponent table runs strictly
// down from 2042 to 1024.
TEST (OperatorTables, LogSinAndExpEndpointsAndShape)
{
    EXPECT_EQ (Operator::logSinTable[0], 2137);
    EXPECT_EQ (Operator::logSinTable[255], 0);
    EXPECT_EQ (Operator::expTable[0], 2042);
    EXPECT_EQ (Operator::expTable[255], 1024);
    // Starting at 1 compares each entry with the one before it.
    for (int i = 1; i < 256; ++i)
    {
        EXPECT_LE (Operator::logSinTable[i], Operator::logSinTable[i - 1]) << i;
        EXPECT_LT (Operator::expTable[i], Operator::expTable[i - 1]) << i;
    }
}

// Rates below 44 step only when the counter reaches a multiple of 2 to the shift; from 44 up they
// step on every tick.
TEST (OperatorTables, EnvelopeShiftAndIncrementPatterns)
{
    EXPECT_EQ (Operator::egShiftTable[0], 11);
    EXPECT_EQ (Operator::egShiftTable[7], 10);
    EXPECT_EQ (Operator::egShiftTable[43], 1);
    EXPECT_EQ (Operator::egShiftTable[44], 0);
    EXPECT_EQ (Operator::egShiftTable[63], 0);

    using Row = std::array<std::uint8_t, 8>;
    // Each row is the 8-step increment pattern a rate cycles through, indexed by (counter >>
    // shift) & 7.
    const struct
    {
        int rate;
        Row increments;
    } cases[] = {
        { 0, { 0, 0, 0, 0, 0, 0, 0, 0 } }, { 1, { 0, 0, 0, 0, 0, 0, 0, 0 } }, { 2, { 0, 1, 0, 1, 0, 1, 0, 1 } },
        { 5, { 0, 1, 0, 1, 0, 1, 0, 1 } }, { 6, { 0, 1, 1, 1, 0, 1, 1, 1 } }, { 7, { 0, 1, 1, 1, 0, 1, 1, 1 } },
        { 8, { 0, 1, 0, 1, 0, 1, 0, 1 } }, { 9, { 0, 1, 0, 1, 1, 1, 0, 1 } }, { 47, { 0, 1, 1, 1, 1, 1, 1, 1 } },
        { 48, { 1, 1, 1, 1, 1, 1, 1, 1 } }, { 49, { 1, 1, 1, 2, 1, 1, 1, 2 } }, { 53, { 2, 2, 2, 4, 2, 2, 2, 4 } },
        { 58, { 4, 8, 4, 8, 4, 8, 4, 8 } }, { 59, { 4, 8, 8, 8, 4, 8, 8, 8 } }, { 60, { 8, 8, 8, 8, 8, 8, 8, 8 } },
        { 63, { 8, 8, 8, 8, 8, 8, 8, 8 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Operator::egIncrementTable[c.rate], c.increments) << "rate " << c.rate;
}

// Rows are key codes and columns detune amounts; column 0 is zero in every row, so amount 0 adds
// nothing at any pitch.
TEST (OperatorTables, DetuneColumns)
{
    EXPECT_EQ (Operator::detuneTable[0][2], 1);
    EXPECT_EQ (Operator::detuneTable[18][1], 3);
    EXPECT_EQ (Operator::detuneTable[25][3], 17);
    EXPECT_EQ (Operator::detuneTable[31][3], 22);
    for (const auto& row : Operator::detuneTable)
        EXPECT_EQ (row[0], 0);
}

// Release at 0x3FF adds 4092 in the log domain, which shifts even the 8168 peak to 0. Stepping by
// 37 samples 28 phases across all four quarters.
TEST_F (OperatorFixture, NewOperatorIsSilentInRelease)
{
    EXPECT_EQ (op.egLevel, 0x3FFu);
    EXPECT_EQ (op.egState, EnvelopeState::release);
    for (unsigned p = 0; p < 1024; p += 37)
        EXPECT_EQ (outputAtWavePhase (p), 0) << p;
}

TEST_F (OperatorFixture, OutputPeakSignAndMirror)
{
    op.egLevel = 0;
    op.egState = EnvelopeState::decay;
    // Phase index 255 of the quarter wave is the peak: expTable[0] × 4.
    EXPECT_EQ (outputAtWavePhase (255), 8168);
    // Phase 256 has bit 8 set, so the index mirrors to 255 - 0 = 255, the peak again.
    EXPECT_EQ (outputAtWavePhase (256), 8168);
    EXPECT_EQ (outputAtWavePhase (512 + 255), -8168);
    for (unsigned p = 0; p < 256; ++p)
    {
        const std::int32_t rising = outputAtWavePhase (p);
        // 511 - p has bit 8 set and low byte 255 - p, which mirrors back to index p.
        EXPECT_EQ (outputAtWavePhase (511 - p), rising) << "bit 8 mirrors the quarter wave, p " << p;
        EXPECT_EQ (outputAtWavePhase (512 + p), -rising) << "bit 9 negates, p " << p;
    }
    // The modulation input is added to the wave phase, modulo 1024.
    EXPECT_EQ (outputAtWavePhase (0, 255), 8168);
    // 1000 + 279 = 1279, and 1279 mod 1024 = 255.
    EXPECT_EQ (outputAtWavePhase (1000, 279), 8168);
}

// The output stage at every wave phase and attenuation, with and without the
// LFO's amplitude attenuation, against the log-sine and exponent tables
// applied step by step: mirror the quarter wave, add 4 × attenuation (capped
// at 0x3FF) in the log domain, mantissa from the table, integer part as a
// shift, sign from the upper half of the wave.
TEST (OperatorOutputStage, EveryWavePhaseAndAttenuationFollowsTheTables)
{
    // About two million calls; ASSERT stops at the first mismatch instead of flooding the log.
    for (unsigned wavePhase = 0; wavePhase < 1024; ++wavePhase)
        for (std::uint32_t attenuation = 0; attenuation < 0x400; ++attenuation)
            for (std::uint32_t am : { 0u, 126u })
            {
                unsigned index = wavePhase & 0xFF;
                if (wavePhase & 0x100)
                    index = 255 - index;
                // The cap applies before the ×4, so the log value never exceeds logSin + 4092.
                const std::uint32_t level = std::min (attenuation + am, 0x3FFu);
                // At the peak index the sine term is 0, so level 64 gives 256: mantissa
                // expTable[0], shift 1, (2042 × 4) >> 1 = 4084.
                const std::uint32_t logValue = Operator::logSinTable[index] + 4 * level;
                // Mantissas run from 1024 to 2042, so the magnitude is at most 8168 and the shift
                // only lowers it.
                const auto magnitude = static_cast<std::int32_t> ((Operator::expTable[logValue & 0xFF] * 4u) >> (logValue >> 8));
                const std::int32_t expected = (wavePhase & 0x200) ? -magnitude : magnitude;
                // The phase's fraction below the wave phase and a modulation
                // that wraps must not matter.
                const std::uint32_t phase = ((wavePhase + 24) & 0x3FF) << 10 | 0x3FF;
                ASSERT_EQ (Operator::OutputAt (phase, 1000, attenuation, am), expected)
                    << "wave phase " << wavePhase << ", attenuation " << attenuation << ", am " << am;
            }
}

// totalLevel 8 and egLevel 64 give the same 4084, so one totalLevel step weighs 8 egLevel units
// here.
TEST_F (OperatorFixture, AttenuationHalvesEverySixtyFourUnitsAndSilencesAtMaximum)
{
    op.egState = EnvelopeState::decay;
    op.egLevel = 0;
    op.totalLevel = 8; // 64 units: one octave of the exponent
    EXPECT_EQ (outputAtWavePhase (255), 4084);
    op.totalLevel = 0;
    op.egLevel = 64;
    EXPECT_EQ (outputAtWavePhase (255), 4084);

    // 0x3FF adds 4092 in the log domain: a shift of at least 15, which takes 8168 to 0 at every
    // phase.
    op.egLevel = 0x3FF;
    for (unsigned p = 0; p < 1024; ++p)
        ASSERT_EQ (outputAtWavePhase (p), 0) << p;
    op.egLevel = 0x300;
    // 0x300 + 127 × 8 = 1784, clipped to 0x3FF, so silence.
    op.totalLevel = 127; // the sum is clipped at 0x3FF
    EXPECT_EQ (outputAtWavePhase (255), 0);
}

// With amEnabled and sensitivity 3, an AM value of 126 attenuates exactly as egLevel 126 does.
// Sensitivity 0 shifts it away, and with amEnabled off it is ignored.
TEST_F (OperatorFixture, AmplitudeModulationAddsShiftedAmValue)
{
    op.egState = EnvelopeState::decay;
    op.phase = 255u << 10;
    op.egLevel = 126;
    op.ComputeOutput (0, 0, 0);
    const std::int32_t attenuatedBy126 = op.output;

    op.egLevel = 0;
    op.amEnabled = true;
    op.ComputeOutput (0, 126, 3);
    EXPECT_EQ (op.output, attenuatedBy126);
    op.ComputeOutput (0, 126, 0); // ams 0: 126 >> 8 = 0
    EXPECT_EQ (op.output, 8168);
    op.amEnabled = false;
    op.ComputeOutput (0, 126, 3);
    EXPECT_EQ (op.output, 8168);
}

// The key code is block × 4 plus two bits taken from the top of the f-number. For example, 0x43B
// in block 4 gives 16 + 2 = 18, and 0x7FF in block 7 gives 28 + 3 = 31.
TEST (OperatorKeyCode, FromFrequencyNumberAndBlock)
{
    const struct
    {
        unsigned fNumber, block, keyCode;
    } cases[] = {
        { 0x000, 0, 0 },  { 0x300, 0, 0 }, { 0x380, 0, 1 },  { 0x400, 0, 2 },
        { 0x480, 0, 3 },  { 0x43B, 4, 18 }, { 0x7FF, 7, 31 }, { 0x000, 4, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Operator::KeyCode (c.fNumber, c.block), c.keyCode) << std::hex << c.fNumber << " block " << c.block;
}

// Key code 31 shifted right by 3 - keyScale gives the 3, 7, 15 and 31 below.
TEST_F (OperatorFixture, RateKeyScalingAndRateLimits)
{
    const struct
    {
        unsigned keyScale, rks;
    } scales[] = { { 0, 3 }, { 1, 7 }, { 2, 15 }, { 3, 31 } };
    for (const auto& s : scales)
    {
        op.keyScale = s.keyScale;
        EXPECT_EQ (op.RateKeyScale (0x7FF, 7), s.rks) << "key scale " << s.keyScale;
    }

    // Release rates count 4 × rate + 2 and the others 2 × rate, plus the key scaling, held at 63.
    // So release 15 with 31 gives 93, held at 63; release 3 with 5 gives 19; decay 10 with 7 gives
    // 27; sustain 31 with 2 gives 64, held at 63.
    op.releaseRate = 15;
    EXPECT_EQ (op.EnvelopeRate (EnvelopeState::release, 31), 63u);
    op.releaseRate = 3;
    EXPECT_EQ (op.EnvelopeRate (EnvelopeState::release, 5), 19u);
    op.attackRate = 0;
    EXPECT_EQ (op.EnvelopeRate (EnvelopeState::attack, 31), 0u) << "rate 0 is not key scaled";
    op.decayRate = 10;
    EXPECT_EQ (op.EnvelopeRate (EnvelopeState::decay, 7), 27u);
    op.sustainRate = 31;
    EXPECT_EQ (op.EnvelopeRate (EnvelopeState::sustain, 2), 63u);
}

TEST_F (OperatorFixture, KeyOnWithFastestAttackIsInstantThenDecays)
{
    for (unsigned keyScale = 0; keyScale < 4; ++keyScale)
    {
        // Reset puts the envelope back in release at 0x3FF, so each key scale starts from the same
        // rest.
        op.Reset();
        op.keyScale = keyScale;
        op.attackRate = 31;
        op.sustainLevel = 4;
        keyOn();
        // A plain cycle is enough: the key-on edge at attack rate 31 sets the level to 0 without
        // waiting for a tick.
        cycle();
        // The state stays attack at level 0; only the following tick moves it to decay.
        EXPECT_EQ (op.egLevel, 0u);
        EXPECT_EQ (op.egState, EnvelopeState::attack);
        tick();
        EXPECT_EQ (op.egState, EnvelopeState::decay) << "key scale " << keyScale;
    }
}

TEST_F (OperatorFixture, AttackRateZeroNeverMoves)
{
    // Rate 0 has an all-zero increment row. 3000 ticks run past the 2048-tick period of shift 11,
    // so the level would have moved if it could.
    op.attackRate = 0;
    keyOn();
    for (int i = 0; i < 3000; ++i)
        tick();
    EXPECT_EQ (op.egState, EnvelopeState::attack);
    EXPECT_EQ (op.egLevel, 0x3FFu);
}

TEST_F (OperatorFixture, AttackCurveStepsTowardZero)
{
    // Rate 60 (attack rate 30, no key scaling): increment 8 on every tick,
    // level -= ceil(8 × (level + 1) / 16).
    op.attackRate = 30;
    keyOn();
    // The key-on cycle starts the attack but, at rate 60, does not jump the level.
    cycle();
    EXPECT_EQ (op.egLevel, 0x3FFu);
    // From 1023 the step is ceil(8 × 1024 / 16) = 512, leaving 511. From 511 the step is 256,
    // leaving 255, and so on, halving down to 0.
    const std::uint32_t expected[] = { 511, 255, 127, 63, 31, 15, 7, 3, 1, 0 };
    for (const std::uint32_t level : expected)
    {
        tick();
        EXPECT_EQ (op.egLevel, level);
        EXPECT_EQ (op.egState, EnvelopeState::attack);
    }
    // Reaching 0 alone keeps the attack state; the switch to decay comes on the next tick.
    tick();
    EXPECT_EQ (op.egState, EnvelopeState::decay);
}

TEST_F (OperatorFixture, KeyOnDuringAttackResetsPhaseOnly)
{
    // 1083 in block 4 at multiple 1 gives an increment of 8664, which the expected phase uses.
    channel.fNumber = 1083;
    channel.block = 4;
    op.multiple = 1;
    op.attackRate = 20;
    keyOn();
    for (int i = 0; i < 30; ++i)
        tick();
    const std::uint32_t levelBefore = op.egLevel;
    ASSERT_LT (levelBefore, 0x3FFu);
    ASSERT_GT (levelBefore, 0u);
    ASSERT_EQ (op.egState, EnvelopeState::attack);

    keyOff();
    keyOn(); // key-off and key-on before the next cycle: seen as a rising edge
    op.lastKeyOn = false;
    cycle();
    EXPECT_EQ (op.egState, EnvelopeState::attack);
    // The edge restarts only the phase; the attack level carries on from where it was. Being a
    // cycle and not a tick, this call does not step the level either.
    EXPECT_EQ (op.egLevel, levelBefore);
    EXPECT_EQ (op.phase, 8664u) << "phase restarts at 0, then advances once";
}

TEST_F (OperatorFixture, DecayEndsAtSustainThreshold)
{
    // Decay rate 31 adds 8 per tick; every threshold here is a multiple of 8.
    const struct
    {
        unsigned sustainLevel;
        std::uint32_t threshold;
    } cases[] = { { 15, 0x3E0 }, { 14, 448 }, { 1, 32 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        op.Reset();
        op.egState = EnvelopeState::decay;
        op.egLevel = 0;
        op.decayRate = 31;
        op.sustainLevel = c.sustainLevel;
        int ticks = 0;
        // The 200-tick guard makes a decay that never reaches sustain fail instead of loop
        // forever.
        while (op.egState == EnvelopeState::decay && ticks++ < 200)
            tick();
        EXPECT_EQ (op.egState, EnvelopeState::sustain) << "sustain level " << c.sustainLevel;
        EXPECT_EQ (op.egLevel, c.threshold) << "sustain level " << c.sustainLevel;
    }
}

TEST_F (OperatorFixture, SustainAndReleaseRiseToSilence)
{
    op.egState = EnvelopeState::sustain;
    // Sustain rate 31 adds 8 per tick, so 0x3E0 passes 0x3FF within four ticks and must hold there
    // for the rest.
    op.egLevel = 0x3E0;
    op.sustainRate = 31;
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ (op.egLevel, 0x3FFu);

    op.egLevel = 0;
    op.keyOn = true;
    // Both set true so that keyOff() below makes a falling edge.
    op.lastKeyOn = true;
    keyOff();
    op.releaseRate = 15;
    // A cycle, not a tick, is enough to enter release; the level waits for the tick.
    cycle();
    EXPECT_EQ (op.egState, EnvelopeState::release);
    tick(); // rate 62: increment 8
    EXPECT_EQ (op.egLevel, 8u);
}

// Envelopes that have come to rest (release at full attenuation, sustain at
// second decay rate 0) and their neighbours one step away from rest: a key
// edge, SSG-EG, or a level just short of (or beyond) the ceiling must still
// act on the next ticks.
TEST_F (OperatorFixture, EnvelopeAtAndNearRest)
{
    struct Case
    {
        const char* name;
        EnvelopeState state;
        std::uint32_t level;
        std::uint32_t sustainRate;
        bool ssg;
        bool keyOnEdge;
        EnvelopeState expectedState;
        std::uint32_t expectedLevel;
    };
    const Case cases[] = {
        { "released and silent", EnvelopeState::release, 0x3FF, 0, false, false, EnvelopeState::release, 0x3FF },
        { "released one step short", EnvelopeState::release, 0x3FE, 0, false, false, EnvelopeState::release, 0x3FF },
        { "sustained at rate 0", EnvelopeState::sustain, 0x100, 0, false, false, EnvelopeState::sustain, 0x100 },
        { "sustained above the ceiling", EnvelopeState::sustain, 0x400, 0, false, false, EnvelopeState::sustain, 0x3FF },
        { "sustained at rate 1", EnvelopeState::sustain, 0x100, 1, false, false, EnvelopeState::sustain, 0x101 },
        // SSG-EG repeat: the level at or past 0x200 restarts the attack,
        // which at attack rate 31 jumps to 0 and becomes decay.
        { "sustained with SSG-EG", EnvelopeState::sustain, 0x300, 0, true, false, EnvelopeState::decay, 0 },
        { "released, key going on", EnvelopeState::release, 0x3FF, 0, false, true, EnvelopeState::decay, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        op.Reset();
        // Restarting the counter gives each case ticks 1 to 2048, which the rate-1 case needs in
        // order to step exactly once.
        egCounter = 0;
        op.egState = c.state;
        op.egLevel = c.level;
        op.sustainRate = c.sustainRate;
        op.ssgEnabled = c.ssg;
        // Attack 31 is instant and decay 0 never moves, so a key-on lands at 0 and stays there in
        // decay. Sustain level 15 puts the threshold at 0x3E0, out of reach.
        op.attackRate = 31;
        op.decayRate = 0;
        op.sustainLevel = 15;
        op.releaseRate = 15;
        if (c.keyOnEdge)
            keyOn();
        // Rate 2 (sustain rate 1) steps once per 2048 ticks, at counter 2048.
        for (int i = 0; i < 2048; ++i)
            tick();
        EXPECT_EQ (op.egState, c.expectedState);
        EXPECT_EQ (op.egLevel, c.expectedLevel);
    }
}

TEST_F (OperatorFixture, EnvelopeAdvancesOnlyOnCounterMultiplesOfTheShift)
{
    // Rate 8 (decay rate 4, no key scaling) has shift 9: one step per 512 ticks.
    op.egState = EnvelopeState::decay;
    op.egLevel = 0;
    op.decayRate = 4;
    op.sustainLevel = 15;
    // Starting from 0, the 512th tick is the first to see a counter that is a multiple of 512.
    egCounter = 0;
    for (int i = 0; i < 511; ++i)
        tick();
    EXPECT_EQ (op.egLevel, 0u);
    tick(); // counter 512: pattern step (512 >> 9) & 7 = 1 → increment 1
    EXPECT_EQ (op.egLevel, 1u);
}

TEST_F (OperatorFixture, MultipleAndDetuneScaleThePhaseIncrement)
{
    channel.fNumber = 1083; // key code 18 in block 4
    channel.block = 4;
    const struct
    {
        unsigned multiple, detune;
        // Detune is added to the increment before the multiple, and detune values 4 to 7 subtract
        // it. So detune 2 at multiple 3 is 3 × (8664 + 6), and multiple 0 halves the result.
        std::uint32_t increment;
    } cases[] = {
        { 1, 0, 8664 },       { 0, 0, 4332 },       { 2, 0, 17328 },      { 15, 0, 129960 },
        { 1, 4, 8664 },       { 1, 1, 8664 + 3 },   { 1, 5, 8664 - 3 },   { 1, 3, 8664 + 9 },
        { 1, 7, 8664 - 9 },   { 3, 2, 3 * 8670 },   { 0, 6, (8664 - 6) / 2 },
    };
    for (const auto& c : cases)
    {
        op.multiple = c.multiple;
        op.detune = c.detune;
        EXPECT_EQ (increment (0, 0), c.increment) << "multiple " << c.multiple << " detune " << c.detune;
    }
}

TEST_F (OperatorFixture, NegativeDetuneWrapsAtSeventeenBits)
{
    op.multiple = 1;
    // F-number 0 gives increment 0, and detuneTable[0][2] = 1 lowers it to -1, which wraps within
    // 17 bits to 0x1FFFF.
    op.detune = 6; // key code 0, amount 1, lowered
    EXPECT_EQ (increment (0, 0), 0x1FFFFu);
}

TEST_F (OperatorFixture, PhaseAccumulatesAt440Hz)
{
    // f-number 1083, block 4, multiple 1: 8664 phase steps per cycle, that is
    // 8664 × 53266 / 2^20 ≈ 440.12 Hz at the default chip rate.
    channel.fNumber = 1083;
    channel.block = 4;
    op.multiple = 1;
    std::uint32_t expected = 0;
    int wraps = 0;
    for (int i = 0; i < 53266; ++i)
    {
        const std::uint32_t before = op.phase;
        cycle();
        // The expected value mirrors the 20-bit accumulator, so a mismatch shows on the first
        // cycle that differs.
        expected = (expected + 8664) & 0xFFFFF;
        ASSERT_EQ (op.phase, expected);
        // 8664 is far below 2^20, so the phase wraps at most once per cycle and a drop counts
        // exactly one period.
        wraps += op.phase < before ? 1 : 0;
    }
    EXPECT_EQ (wraps, 440) << "waveform periods in one second";
}

TEST_F (OperatorFixture, SpecialModeUsesOwnFrequency)
{
    channel.fNumber = 1083;
    channel.block = 4;
    op.fNumber = 1083;
    op.block = 3;
    op.multiple = 1;
    EXPECT_EQ (increment (0, 0), 8664u);
    // In special mode the channel hands operator 0 the operator's own f-number and block. Block 3
    // then halves the increment to 4332.
    channel.specialMode = true;
    EXPECT_EQ (increment (0, 0), 4332u);
}

TEST_F (OperatorFixture, LfoPhaseModulation)
{
    // The deviation is added to the f-number before the block shift, which is why every expected
    // value below is (1083 ± d) × 8.
    channel.fNumber = 1083;
    channel.block = 4;
    op.multiple = 1;
    // Deviation = pmTable[pms][step] × f, applied as a flooring >> 9.
    const struct
    {
        unsigned lfoCounter, pms;
        std::uint32_t increment;
    } cases[] = {
        { 0x1C, 7, (1083 + 50) * 8 }, // step 7: 24 × 1083 = 25992 → +50
        { 0x5C, 7, (1083 - 51) * 8 }, // bit 6 negates: lowered by ceil(25992 / 512)
        { 0x3C, 7, 1083 * 8 },        // bit 5 mirrors step 7 to step 0
        { 0x30, 7, (1083 + 25) * 8 }, // step 4 mirrored to 3: 12 × 1083 >> 9
        { 0x03, 7, 1083 * 8 },        // bits 2-6 clear: no modulation
        { 0x1C, 0, 1083 * 8 },        // pms 0
        { 0x10, 1, (1083 + 2) * 8 },  // pms 1, step 4: 1083 >> 9
    };
    for (const auto& c : cases)
        EXPECT_EQ (increment (c.lfoCounter, c.pms), c.increment) << std::hex << c.lfoCounter << " pms " << c.pms;
}

class SsgFixture : public OperatorFixture
{
protected:
    void SetUp() override
    {
        op.ssgEnabled = true;
        // With the channel at f-number 0 the phase stays where a test puts it, so a reset to 0 is
        // visible.
        op.multiple = 1; // channel frequency 0: the phase does not advance
    }
};

TEST_F (SsgFixture, RepeatModeRestartsAttackAndPhaseAtBoundary)
{
    op.attackRate = 10;
    // At 0x200 in decay with SSG-EG on, a plain cycle restarts the attack and zeroes the phase.
    // Attack rate 10 does not jump, and no tick occurs, so the level stays at 0x200.
    op.egState = EnvelopeState::decay;
    op.egLevel = 0x200;
    op.phase = 0x12345;
    cycle();
    EXPECT_EQ (op.egState, EnvelopeState::attack);
    EXPECT_EQ (op.phase, 0u);
    EXPECT_EQ (op.egLevel, 0x200u);

    op.attackRate = 31; // instant attack
    // Sustain reaching the boundary restarts the same way; at rate 31 the attack then jumps to 0.
    op.egState = EnvelopeState::sustain;
    op.phase = 0x12345;
    cycle();
    EXPECT_EQ (op.egLevel, 0u);
    EXPECT_EQ (op.phase, 0u);
}

TEST_F (SsgFixture, DecayIsFourTimesFasterAndStopsAtBoundary)
{
    op.egState = EnvelopeState::decay;
    // Rate 62 with no key scaling steps 8, times 4 with SSG-EG: 0x1F0 + 32 = 0x210, past the
    // boundary. The next tick adds nothing.
    op.decayRate = 31; // increment 8 → 32 per tick
    op.sustainLevel = 15;
    op.egLevel = 0x1F0;
    tick();
    EXPECT_EQ (op.egLevel, 0x210u);
    op.ssgHold = true; // keeps the level from looping; inversion off
    op.ssgAttack = true;
    tick();
    EXPECT_EQ (op.egLevel, 0x210u);
}

TEST_F (SsgFixture, AlternateTogglesInversionEveryCycleAboveBoundary)
{
    // While the level is at or above 0x200, alternate flips ssgInverted on each cycle, not just on
    // ticks.
    op.ssgAlternate = true;
    op.egState = EnvelopeState::attack;
    op.egLevel = 0x300;
    bool expected = false;
    for (int i = 0; i < 5; ++i)
    {
        cycle();
        expected = ! expected;
        EXPECT_EQ (op.ssgInverted, expected);
    }
    op.ssgHold = true;
    cycle();
    EXPECT_TRUE (op.ssgInverted);
    cycle();
    EXPECT_TRUE (op.ssgInverted) << "alternate with hold sets, not toggles";
}

TEST_F (SsgFixture, HoldParksLevelWhenInversionMatchesAttackBit)
{
    // With hold, the level is sent to 0x3FF only when ssgInverted equals ssgAttack. Here true
    // against false leaves 0x200, while false against false gives 0x3FF.
    op.ssgHold = true;
    op.egState = EnvelopeState::decay;
    op.egLevel = 0x200;
    op.ssgAttack = false;
    op.ssgInverted = true;
    cycle();
    EXPECT_EQ (op.egLevel, 0x200u);
    op.ssgInverted = false;
    cycle();
    EXPECT_EQ (op.egLevel, 0x3FFu);

    op.egState = EnvelopeState::release;
    op.egLevel = 0x250;
    op.ssgHold = false;
    cycle();
    EXPECT_EQ (op.egLevel, 0x3FFu) << "release above the boundary ends at silence";
}

TEST_F (SsgFixture, InversionMirrorsOutputLevelAndKeyOffFreezesIt)
{
    op.egState = EnvelopeState::decay;
    op.egLevel = 0;
    op.ssgAttack = true; // inverted output while ssgInverted is false
    // Inverted level 0x200 - 0 = 0x200: 8168 >> 8.
    EXPECT_EQ (outputAtWavePhase (255), 31);
    op.egLevel = 0x200;
    EXPECT_EQ (outputAtWavePhase (255), 8168);

    op.egLevel = 0x100;
    op.keyOn = true;
    op.lastKeyOn = true;
    // The key-off edge stores the inverted level 0x200 - 0x100 into egLevel. Release output then
    // uses 4 × 0x100 = 1024, a shift of 4: 8168 >> 4 = 510.
    keyOff();
    cycle();
    EXPECT_EQ (op.egState, EnvelopeState::release);
    EXPECT_EQ (op.egLevel, 0x100u) << "0x200 - 0x100";
    EXPECT_EQ (outputAtWavePhase (255), 8168 >> 4) << "release is never inverted";
}

TEST_F (SsgFixture, KeyOnClearsInversion)
{
    // Attack 31 on the key-on cycle both clears the inversion and sets the level to 0.
    op.ssgInverted = true;
    op.attackRate = 31;
    keyOn();
    cycle();
    EXPECT_FALSE (op.ssgInverted);
    EXPECT_EQ (op.egLevel, 0u);
}

TEST_F (OperatorFixture, ResetKeepsPhase)
{
    // Reset returns the envelope to release at 0x3FF, clears the key and registers such as
    // multiple, but leaves the phase where it was.
    op.phase = 0xABCDE;
    op.egLevel = 5;
    op.egState = EnvelopeState::decay;
    op.keyOn = true;
    op.multiple = 3;
    op.Reset();
    EXPECT_EQ (op.phase, 0xABCDEu);
    EXPECT_EQ (op.egLevel, 0x3FFu);
    EXPECT_EQ (op.egState, EnvelopeState::release);
    EXPECT_FALSE (op.keyOn);
    EXPECT_EQ (op.multiple, 0u);
}
} // namespace

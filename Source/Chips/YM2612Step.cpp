// The YM2612, one chip cycle at a time: the reference the fast renderer
// (YM2612Runs.cpp) is tested against, and the readable description of the
// chip. Nothing here is cached or specialised; every value is worked out
// from the registers when it is needed.
//
// One cycle, in the chip's order (YM2612State::AdvanceOneCycle):
//   1. the envelope timer (a tick every third cycle) and the LFO timer;
//   2. each operator: key edge, SSG-EG, envelope (on ticks), phase
//      (Operator::UpdateOperator), reading the LFO counter of before step 1;
//   3. each channel: the operators' output stage through the algorithm
//      (Channel::UpdateOutput), with the LFO amplitude of after step 1.
// The DAC and the mix follow in Synth.

#include "Chips/ChannelAlgorithms.h"
#include "Chips/YM2612State.h"

#include <algorithm>
#include <tuple>

namespace
{
constexpr std::uint32_t maxLevel = 0x3FF;
} // namespace

// ---------------------------------------------------------------------------
// Operator: the envelope generator and the phase generator.

void Operator::UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned f,
                               unsigned b)
{
    // The envelope scales its rates by the key code of the unmodulated
    // frequency; the phase steps by the modulated one.
    UpdateEnvelopeGenerator (egTick, egCounter, RateKeyScale (f, b));
    phase = (phase + PhaseIncrement (f, b, lfoCounter, pms)) & 0xFFFFF;
}

void Operator::UpdateEnvelopeGenerator (bool egTick, unsigned egCounter, unsigned rks)
{
    if (keyOn != lastKeyOn)
        ApplyKeyEdge (rks);

    if (ssgEnabled && egLevel >= ssgBoundary)
        ApplySsgEg (rks);

    if (egTick)
        UpdateEnvelope (egCounter, rks);
}

void Operator::StartAttack (unsigned rks)
{
    // Rates 62 and 63 jump straight to full level.
    if (attackRate != 0 && rks + 2 * attackRate >= 62)
        egLevel = 0;
    egState = EnvelopeState::attack;
}

void Operator::ApplyKeyEdge (unsigned rks)
{
    if (keyOn)
    {
        // Key on: the attack starts (unless one is running), the wave from
        // its start, and SSG-EG from its first, uninverted, repeat.
        if (egState != EnvelopeState::attack)
            StartAttack (rks);
        phase = 0;
        ssgInverted = false;
    }
    else
    {
        egState = EnvelopeState::release;
        // Key-off freezes an inverted SSG-EG output at its audible level.
        if (ssgEnabled && ssgInverted != ssgAttack)
            egLevel = (ssgBoundary - egLevel) & maxLevel;
    }
    lastKeyOn = keyOn;
}

void Operator::ApplySsgEg (unsigned rks)
{
    // Runs every cycle while the level is at or past the 0x200 boundary,
    // which is where one repeat of the SSG-EG shape ends. First the
    // inversion and the wave for the next repeat:
    // - alternating modes (alternateDecayFirst, alternateRiseFirst) flip the
    //   inversion; with hold as well (decayThenLoud, riseThenSilence) the
    //   output stays inverted from now on;
    // - repeating modes (repeatDecay, repeatRise) restart the wave;
    // - the holding modes without alternate (decayThenSilence,
    //   riseThenLoud) change neither.
    if (ssgAlternate)
    {
        if (ssgHold)
            ssgInverted = true;
        else
            ssgInverted = ! ssgInverted;
    }
    else if (! ssgHold)
    {
        phase = 0;
    }

    // Then the level: an attack runs its course (in alternating modes the
    // inversion then flips on every cycle until the level falls below the
    // boundary); a released operator is silent; in decay and sustain a
    // holding mode parks the level at silence, where it is heard as silent
    // or (inverted) as loud, and the others start the next repeat's attack.
    switch (egState)
    {
        case EnvelopeState::attack:
            break;
        case EnvelopeState::release:
            egLevel = maxLevel;
            break;
        case EnvelopeState::decay:
        case EnvelopeState::sustain:
            if (ssgHold)
            {
                if (ssgInverted == ssgAttack)
                    egLevel = maxLevel;
            }
            else
            {
                StartAttack (rks);
            }
            break;
    }
}

void Operator::UpdateEnvelope (unsigned egCounter, unsigned rks)
{
    // One state change per tick, at most: attack ends at full level, the
    // first decay at the sustain level.
    if (egState == EnvelopeState::attack)
    {
        if (egLevel == 0)
            egState = EnvelopeState::decay;
    }
    else if (egState == EnvelopeState::decay)
    {
        if (egLevel >= DecayThreshold())
            egState = EnvelopeState::sustain;
    }

    // The state's rate (0-63) decides on which ticks the level moves (every
    // 2^shift-th) and by how much (the eight-step pattern, indexed by the
    // tick count above the shift).
    const unsigned rate = EnvelopeRate (egState, rks);
    const unsigned shift = egShiftTable[rate];
    if ((egCounter & ((1u << shift) - 1)) != 0)
        return;
    const std::uint32_t increment = egIncrementTable[rate][(egCounter >> shift) & 7];

    if (egState == EnvelopeState::attack)
    {
        // Exponential approach to 0: level -= ceil(increment × (level + 1) / 16).
        // The level is at least 1 here (0 left attack above), so it cannot
        // step below 0. Rates 62 and 63 do not move (StartAttack jumped).
        if (rate <= 61)
            egLevel -= (increment * (egLevel + 1) + 15) >> 4;
        return;
    }

    // Decay, sustain and release: linear rise of the attenuation. SSG-EG
    // decays four times as fast and stops at the boundary, where ApplySsgEg
    // takes over.
    if (ssgEnabled)
    {
        if (egLevel < ssgBoundary)
            egLevel += 4 * increment;
    }
    else
    {
        egLevel += increment;
    }
    egLevel = std::min (egLevel, maxLevel);
}

// ---------------------------------------------------------------------------
// Channel: the operators' cycle, then their outputs through the algorithm.

void Channel::UpdateOperators (bool egTick, unsigned egCounter, unsigned lfoCounter)
{
    for (int k = 0; k < 4; ++k)
        operators[k].UpdateOperator (egTick, egCounter, lfoCounter, pms, OperatorFNumber (k), OperatorBlock (k));
}

void Channel::UpdateOutput (unsigned lfoCounter)
{
    const unsigned am = AmplitudeModulation (lfoCounter);
    auto compute = [this, am] (int k, unsigned modulation) {
        Operator& op = operators[k];
        op.ComputeOutput (modulation, am, ams);
        return op.output;
    };

    // Operator 1 is modulated by its own two previous outputs.
    const std::int32_t op1 = compute (0, FmAlgorithms::SelfModulation (feedback, feedbackHistory[0], feedbackHistory[1]));
    feedbackHistory[0] = feedbackHistory[1];
    feedbackHistory[1] = op1;
    std::int32_t sum = 0;
    switch (algorithm & 7)
    {
        case 0: sum = FmAlgorithms::Route<0> (op1, compute); break;
        case 1: sum = FmAlgorithms::Route<1> (op1, compute); break;
        case 2: sum = FmAlgorithms::Route<2> (op1, compute); break;
        case 3: sum = FmAlgorithms::Route<3> (op1, compute); break;
        case 4: sum = FmAlgorithms::Route<4> (op1, compute); break;
        case 5: sum = FmAlgorithms::Route<5> (op1, compute); break;
        case 6: sum = FmAlgorithms::Route<6> (op1, compute); break;
        default: sum = FmAlgorithms::Route<7> (op1, compute); break;
    }

    // Four carriers at ±8168 reach ±130688 after the ×4; the DAC range is
    // symmetric, so -32768 is clipped to -32767 as well.
    output = std::clamp (4 * sum, -32767, 32767);
    outputLeft = leftEnabled ? output : 0;
    outputRight = rightEnabled ? output : 0;
}

// ---------------------------------------------------------------------------
// The chip.

void YM2612State::Reset()
{
    dacValue = 0x80;
    lfoFrequency = 0;
    dacEnabled = false;
    lfoEnabled = false;
    egTimer = 0;
    egCounter = 0;
    lfoTimer = 0;
    lfoCounter = 0;
    for (auto& channel : channels)
        channel.Reset();
}

void YM2612State::AdvanceOneCycle()
{
    std::uint32_t lfoBefore = 0;
    const bool egTick = StepCounters (lfoBefore);
    for (auto& channel : channels)
        channel.UpdateOperators (egTick, egCounter, lfoBefore);

    for (auto& channel : channels)
        channel.UpdateOutput (lfoCounter);
}

bool YM2612State::operator== (const YM2612State& other) const
{
    auto fieldsOf = [] (const YM2612State& s) {
        return std::tie (s.channels[0], s.channels[1], s.channels[2], s.channels[3], s.channels[4], s.channels[5],
                         s.dacValue, s.lfoFrequency, s.dacEnabled, s.lfoEnabled, s.egCounter, s.lfoTimer,
                         s.lfoCounter, s.egTimer);
    };
    return fieldsOf (*this) == fieldsOf (other);
}

// The field list above must name every field.
static_assert (sizeof (YM2612State) == 6 * sizeof (Channel) + 28, "a field was added or removed: update operator==");

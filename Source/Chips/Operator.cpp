#include "Chips/Operator.h"

#include "Chips/Channel.h"

#include <algorithm>
#include <cmath>

const std::array<std::uint16_t, 256> Operator::logSinTable = [] {
    std::array<std::uint16_t, 256> table {};
    const double pi = std::acos (-1.0);
    for (unsigned i = 0; i < 256; ++i)
    {
        const double attenuation = -std::log2 (std::sin ((i + 0.5) * pi / 512.0)) * 256.0;
        table[i] = static_cast<std::uint16_t> (std::lround (attenuation));
    }
    return table;
}();

const std::array<std::uint16_t, 256> Operator::expTable = [] {
    std::array<std::uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint16_t> (std::lround (std::exp2 ((255 - i) / 256.0) * 1024.0));
    return table;
}();

const std::array<std::uint16_t, 1024> Operator::waveTable = [] {
    std::array<std::uint16_t, 1024> table {};
    for (unsigned wavePhase = 0; wavePhase < 1024; ++wavePhase)
    {
        unsigned index = wavePhase & 0xFF;
        if (wavePhase & 0x100)
            index = 255 - index;
        const unsigned negative = (wavePhase & 0x200) ? largestLogValue + 1 : 0;
        table[wavePhase] = static_cast<std::uint16_t> (logSinTable[index] + negative);
    }
    return table;
}();

const std::array<std::int16_t, 2 * (Operator::largestLogValue + 1)> Operator::signedLinearTable = [] {
    std::array<std::int16_t, 2 * (largestLogValue + 1)> table {};
    for (unsigned v = 0; v <= largestLogValue; ++v)
    {
        const auto magnitude = static_cast<std::int16_t> ((expTable[v & 0xFF] * 4u) >> (v >> 8));
        table[v] = magnitude;
        table[largestLogValue + 1 + v] = static_cast<std::int16_t> (-magnitude);
    }
    return table;
}();

namespace
{
constexpr std::uint32_t maxLevel = 0x3FF;
constexpr std::uint32_t ssgThreshold = 0x200;

// Right shift of a signed value that rounds toward minus infinity, as the
// chip's arithmetic shifts do (independent of the compiler's choice for >>).
constexpr int floorShiftRight (int value, unsigned shift)
{
    return value >= 0 ? value >> shift : ~(~value >> shift);
}
} // namespace

Operator::Operator (Channel* owner) : channel (owner)
{
}

void Operator::Reset()
{
    egLevel = maxLevel;
    egState = EnvelopeState::release;
    keyOn = false;
    lastKeyOn = false;
    ssgInverted = false;
    ssgEnabled = false;
    ssgAttack = false;
    ssgAlternate = false;
    ssgHold = false;
    amEnabled = false;
    output = 0;
    fNumber = 0;
    block = 0;
    detune = 0;
    multiple = 0;
    totalLevel = 0;
    keyScale = 0;
    attackRate = 0;
    decayRate = 0;
    sustainLevel = 0;
    sustainRate = 0;
    releaseRate = 0;
}

unsigned Operator::KeyCode (unsigned f, unsigned b)
{
    const unsigned f11 = (f >> 10) & 1;
    const unsigned upperBits = (f >> 7) & 7;
    const unsigned n3 = f11 ? (upperBits != 0) : (upperBits == 7);
    return (b & 7) * 4 + f11 * 2 + n3;
}

unsigned Operator::RateKeyScale (unsigned f, unsigned b) const
{
    return KeyCode (f, b) >> (3 - (keyScale & 3));
}

unsigned Operator::EnvelopeRate (EnvelopeState state, unsigned rks) const
{
    auto scaled = [rks] (unsigned rate) { return rate == 0 ? 0u : std::min (rks + 2 * rate, 63u); };
    switch (state)
    {
        case EnvelopeState::attack:
            return scaled (attackRate);
        case EnvelopeState::decay:
            return scaled (decayRate);
        case EnvelopeState::sustain:
            return scaled (sustainRate);
        case EnvelopeState::release:
            break;
    }
    return std::min (rks + 4 * releaseRate + 2, 63u);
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
            egLevel = (ssgThreshold - egLevel) & maxLevel;
    }
    lastKeyOn = keyOn;
}

void Operator::ApplySsgEg (unsigned rks)
{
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

Operator::EnvelopeWaits Operator::WaitsAt (unsigned rks) const
{
    // Remembered for the last combination of its inputs, as runs ask for it
    // again and again with the same rates (fields wider than the registers'
    // bits are worked out afresh).
    const bool fits = rks < 32 && attackRate < 32 && decayRate < 32 && sustainRate < 32 && releaseRate < 16
                      && sustainLevel < 16;
    const std::uint32_t key = (1u << 31) | rks | (attackRate << 5) | (decayRate << 10) | (sustainRate << 15)
                              | (releaseRate << 20) | (sustainLevel << 24);
    if (fits && key == waitsKey)
        return cachedWaits;

    EnvelopeWaits waits {};
    for (unsigned state = 0; state < 4; ++state)
    {
        const unsigned rate = EnvelopeRate (static_cast<EnvelopeState> (state), rks);
        waits.counterMask[state] = (1u << egShiftTable[rate]) - 1;
    }
    const std::uint32_t sl = sustainLevel & 15;
    waits.decayThreshold = sl == 15 ? 0x3E0 : sl * 32;
    if (fits)
    {
        waitsKey = key;
        cachedWaits = waits;
    }
    return waits;
}

void Operator::UpdateEnvelope (unsigned egCounter, unsigned rks)
{
    // One state change per tick, at most.
    if (egState == EnvelopeState::attack)
    {
        if (egLevel == 0)
            egState = EnvelopeState::decay;
    }
    else if (egState == EnvelopeState::decay)
    {
        // Sustain level 15 means 93 dB (0x3E0), not 15 × 32.
        const std::uint32_t sl = sustainLevel & 15;
        const std::uint32_t threshold = sl == 15 ? 0x3E0 : sl * 32;
        if (egLevel >= threshold)
            egState = EnvelopeState::sustain;
    }

    const unsigned rate = EnvelopeRate (egState, rks);
    const unsigned shift = egShiftTable[rate];
    if ((egCounter & ((1u << shift) - 1)) != 0)
        return;
    const std::uint32_t increment = egIncrementTable[rate][(egCounter >> shift) & 7];

    if (egState == EnvelopeState::attack)
    {
        // Exponential approach to 0: level -= ceil(increment × (level + 1) / 16).
        // The level is at least 1 here (0 left attack above), so it cannot
        // step below 0.
        if (rate <= 61)
            egLevel -= (increment * (egLevel + 1) + 15) >> 4;
        return;
    }

    if (ssgEnabled)
    {
        // SSG-EG decays four times as fast and stops at the 0x200 boundary,
        // where the loop logic takes over.
        if (egLevel < ssgThreshold)
            egLevel += 4 * increment;
    }
    else
    {
        egLevel += increment;
    }
    egLevel = std::min (egLevel, maxLevel);
}

unsigned Operator::ModulatedFNumber (unsigned f, unsigned lfoCounter, unsigned pms)
{
    // LFO vibrato: a triangle over the 32 steps of bits 2-6 of the counter,
    // bit 5 mirrors the step and bit 6 inverts the sign.
    if (pms == 0 || (lfoCounter & 0x7C) == 0)
        return f;
    unsigned step = (lfoCounter >> 2) & 7;
    if (lfoCounter & 0x20)
        step = 7 - step;
    int deviation = static_cast<int> (pmTable[pms & 7][step] * f);
    if (lfoCounter & 0x40)
        deviation = -deviation;
    return static_cast<unsigned> (static_cast<int> (f) + floorShiftRight (deviation, 9)) & 0x7FF;
}

std::uint32_t Operator::UnmodulatedIncrement (unsigned f, unsigned b) const
{
    const std::uint32_t base = (f << b) >> 1;
    const std::uint32_t detuneAmount = detuneTable[KeyCode (f, b)][detune & 3];
    const std::uint32_t detuned = ((detune & 4) ? base - detuneAmount : base + detuneAmount) & 0x1FFFF;
    const std::uint32_t mul = multiple & 15;
    return mul == 0 ? detuned >> 1 : detuned * mul;
}

std::uint32_t Operator::PhaseIncrement (unsigned lfoCounter, unsigned pms) const
{
    return UnmodulatedIncrement (ModulatedFNumber (EffectiveFNumber(), lfoCounter, pms), EffectiveBlock());
}

void Operator::UpdateEnvelopeGenerator (bool egTick, unsigned egCounter, unsigned f, unsigned b)
{
    // The envelope scales its rates by the key code of the unmodulated
    // frequency.
    UpdateEnvelopeGeneratorAt (egTick, egCounter, RateKeyScale (f, b));
}

void Operator::UpdateEnvelopeGeneratorAt (bool egTick, unsigned egCounter, unsigned rks)
{
    if (keyOn != lastKeyOn)
        ApplyKeyEdge (rks);

    if (ssgEnabled && egLevel >= ssgThreshold)
        ApplySsgEg (rks);

    if (egTick)
        UpdateEnvelope (egCounter, rks);
}

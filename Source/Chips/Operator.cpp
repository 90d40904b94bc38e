#include "Chips/Operator.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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
// Every field of an operator, for comparisons.
auto fieldsOf (const Operator& op)
{
    return std::tie (op.egLevel, op.phase, op.egState, op.keyOn, op.lastKeyOn, op.ssgInverted, op.ssgEnabled,
                     op.ssgAttack, op.ssgAlternate, op.ssgHold, op.amEnabled, op.output, op.fNumber, op.block,
                     op.detune, op.multiple, op.totalLevel, op.keyScale, op.attackRate, op.decayRate,
                     op.sustainLevel, op.sustainRate, op.releaseRate);
}

// Right shift of a signed value that rounds toward minus infinity, as the
// chip's arithmetic shifts do (independent of the compiler's choice for >>).
constexpr int floorShiftRight (int value, unsigned shift)
{
    return value >= 0 ? value >> shift : ~(~value >> shift);
}
} // namespace

// The field list above must name every field: an operator's 23 fields
// take 68 bytes.
static_assert (sizeof (Operator) == 68, "a field was added or removed: update fieldsOf");

bool Operator::operator== (const Operator& other) const
{
    return fieldsOf (*this) == fieldsOf (other);
}

void Operator::Reset()
{
    const std::uint32_t keptPhase = phase;
    *this = Operator();
    phase = keptPhase;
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
    // Attack, first and second decay: 2 × the 5-bit register plus the key
    // scaling; rate 0 stays 0 (the envelope stands still). Release: 4 × the
    // 4-bit register + 2 plus the key scaling.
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
    // The frequency number shifted by the block is twice the increment at
    // multiple 1; detune adds a key-code dependent amount (wrapping at 17
    // bits); the multiple scales the result.
    const std::uint32_t base = (f << b) >> 1;
    const std::uint32_t detuneAmount = detuneTable[KeyCode (f, b)][detune & 3];
    const std::uint32_t detuned = ((detune & 4) ? base - detuneAmount : base + detuneAmount) & 0x1FFFF;
    const std::uint32_t mul = multiple & 15;
    return mul == 0 ? detuned >> 1 : detuned * mul;
}

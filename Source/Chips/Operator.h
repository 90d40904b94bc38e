#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// Envelope generator phase of one operator. The numeric values are the
// hardware's state numbers.
enum class EnvelopeState : std::uint8_t
{
    attack = 0,
    decay = 1,
    sustain = 2,
    release = 3
};

// The eight shapes of SSG-EG (register 0x90-0x9F with bit 3 set; the value
// is the register's low four bits). The drawing shows the audible level over
// the repeats of the envelope while the key is held: '\' a decay, '/' a rise,
// '_' silence, '-' held loud. Bit 2 (attack) starts inverted, bit 1
// (alternate) inverts at every boundary, bit 0 (hold) stops at the first.
enum class SsgEgMode : std::uint8_t
{
    repeatDecay = 8,           // \\\\  decay, restart, decay, ...
    decayThenSilence = 9,      // \___  one decay, then silent
    alternateDecayFirst = 10,  // \/\/  decay, rise, decay, ...
    decayThenLoud = 11,        // \---  one decay, then held loud
    repeatRise = 12,           // ////  rise, restart, rise, ...
    riseThenLoud = 13,         // /---  one rise, then held loud
    alternateRiseFirst = 14,   // /\/\  rise, decay, rise, ...
    riseThenSilence = 15,      // /___  one rise, then silent
};

// One of the 24 YM2612 operators: its registers and running state in plain
// fields, and the pieces of its cycle.
//
// The per-cycle step (key edge, SSG-EG, envelope, phase) is UpdateOperator,
// written out in the chip's order in YM2612Step.cpp; the output stage is
// ComputeOutput. The fast renderer (YM2612Runs.cpp) runs the same pieces on
// copies of the state over many cycles and is tested bit for bit against
// them.
//
// Units used throughout:
// - levels and attenuations: 10 bits, 0 = loudest, 0x3FF = silent, in steps
//   of 3/32 dB (0.09375 dB); 0x200 (48 dB) is SSG-EG's boundary;
// - phase: 20-bit accumulator, a 10.10 fixed-point count of waveform
//   periods; the upper 10 bits index the sine wave, the lower 10 are the
//   fraction;
// - phase increment: the same 10.10 units per chip cycle, so the tone's
//   frequency is increment × chip rate / 2^20;
// - log domain (the output stage): 4.8 fixed point of log2 attenuation,
//   i.e. 1/256 of a factor of two per unit.
class Operator
{
public:
    // Restores the power-on state of every field except `phase`.
    void Reset();

    // Advances the operator by one chip cycle, in the chip's order: key
    // edge, SSG-EG, envelope (on envelope ticks only), phase. `egCounter` is
    // the synthesizer's envelope counter, already advanced for this tick;
    // `lfoCounter` the LFO step counter of the previous cycle; `pms` the
    // owning channel's phase modulation sensitivity; `fNumber` and `block`
    // the frequency this operator plays (its channel's, or its own in
    // channel 3's special mode: Channel::OperatorFNumber / OperatorBlock).
    void UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned fNumber,
                         unsigned block);

    // Key edge, SSG-EG and envelope steps of one cycle (UpdateOperator
    // without the phase step), with the rate key-scale value worked out.
    void UpdateEnvelopeGenerator (bool egTick, unsigned egCounter, unsigned rks);

    // The envelope step of one tick at `egCounter`: the state change that
    // is due, then the level step of the state's rate when the counter is
    // on one of its steps.
    void UpdateEnvelope (unsigned egCounter, unsigned rks);

    // Output stage: computes and stores `output` from the current phase and
    // envelope. `modulation` is a 10-bit phase offset (in units of the upper
    // 10 phase bits), `am` the LFO amplitude value (0-126) and `ams` the
    // channel's amplitude modulation sensitivity.
    void ComputeOutput (unsigned modulation, unsigned am, unsigned ams)
    {
        output = OutputAt (phase, modulation, AudibleLevel() + 8 * (totalLevel & 0x7F),
                           amEnabled ? am >> amShiftTable[ams & 3] : 0);
    }

    // The output stage on its own: the sample of an operator at `phase`
    // with `modulation` added, at the attenuation `attenuation` (envelope
    // level, SSG-EG inversion applied, plus total level × 8) before the LFO's
    // `amAttenuation`.
    static std::int32_t OutputAt (std::uint32_t phase, unsigned modulation, std::uint32_t attenuation,
                                  std::uint32_t amAttenuation);

    // The envelope level the output stage reads: egLevel, inverted about
    // 0x200 while an SSG-EG output is inverted.
    std::uint32_t AudibleLevel() const
    {
        if (ssgEnabled && egState != EnvelopeState::release && ssgInverted != ssgAttack)
            return (0x200u - egLevel) & 0x3FFu;
        return egLevel;
    }

    // The SSG-EG shape in use, from the four register bits.
    SsgEgMode SsgMode() const
    {
        return static_cast<SsgEgMode> (8 | (ssgAttack ? 4 : 0) | (ssgAlternate ? 2 : 0) | (ssgHold ? 1 : 0));
    }

    // Whether this cycle's step must take the general envelope path (key
    // edge and SSG-EG before the envelope) whatever the tick: a key edge is
    // pending, or the operator sits at or past its SSG-EG boundary.
    bool GeneralStepDue() const { return keyOn != lastKeyOn || (ssgEnabled && egLevel >= ssgBoundary); }

    // Whether an envelope tick would leave this operator as it is: released
    // to silence, or sustaining at a sustain rate of 0. (A general step may
    // still be due; see GeneralStepDue.)
    bool EnvelopeAtRest() const
    {
        return (egState == EnvelopeState::release && egLevel == 0x3FF)
               || (egState == EnvelopeState::sustain && sustainRate == 0 && egLevel <= 0x3FF);
    }

    // Level at which the first decay ends: sustainLevel × 32 (3 dB steps),
    // except that sustain level 15 means 93 dB (0x3E0), not 15 × 32.
    std::uint32_t DecayThreshold() const
    {
        const std::uint32_t sl = sustainLevel & 15;
        return sl == 15 ? 0x3E0 : sl * 32;
    }

    // 5-bit key code: block × 4 + F11 × 2 + N3, where F11 is bit 10 of the
    // frequency number and N3 is "bits 9-7 not all zero" when F11 is set,
    // "bits 9-7 all set" otherwise.
    static unsigned KeyCode (unsigned fNumber, unsigned block);

    // Rate key-scale value of this operator for an unmodulated frequency.
    unsigned RateKeyScale (unsigned fNumber, unsigned block) const;

    // Envelope rate (0-63) of the given state at rate key-scale value `rks`.
    unsigned EnvelopeRate (EnvelopeState state, unsigned rks) const;

    // Phase increment per chip cycle (10.10 phase units) of the frequency
    // `fNumber`, `block` under LFO phase modulation at `lfoCounter` with
    // sensitivity `pms`, with detune and multiple applied.
    std::uint32_t PhaseIncrement (unsigned fNumber, unsigned block, unsigned lfoCounter, unsigned pms) const
    {
        return UnmodulatedIncrement (ModulatedFNumber (fNumber, lfoCounter, pms & 7), block);
    }

    // Phase increment of a frequency already modulated by the LFO, with
    // detune and multiple applied.
    std::uint32_t UnmodulatedIncrement (unsigned fNumber, unsigned block) const;

    // Frequency number after LFO phase modulation.
    static unsigned ModulatedFNumber (unsigned fNumber, unsigned lfoCounter, unsigned pms);

    bool operator== (const Operator& other) const;
    bool operator!= (const Operator& other) const { return ! (*this == other); }

    // Running state.
    std::uint32_t egLevel = 0x3FF;          // envelope attenuation, 10 bits (see units above)
    std::uint32_t phase = 0;                // 10.10 phase accumulator, 20 bits
    EnvelopeState egState = EnvelopeState::release;
    bool keyOn = false;                     // key state last written through register 0x28
    bool lastKeyOn = false;                 // key state the envelope last acted on
    bool ssgInverted = false;               // SSG-EG output currently inverted about 0x200
    // Registers. 0x90: SSG-EG, bit 3 enable, bit 2 attack (start
    // inverted), bit 1 alternate, bit 0 hold (see SsgEgMode).
    bool ssgEnabled = false;
    bool ssgAttack = false;
    bool ssgAlternate = false;
    bool ssgHold = false;
    bool amEnabled = false;                 // 0x60 bit 7: LFO amplitude modulation applies
    std::int32_t output = 0;                // last output sample, -8168..8168 (14-bit range)
    std::uint32_t fNumber = 0;              // own frequency number, 11 bits (channel 3 special mode only)
    std::uint32_t block = 0;                // own block (octave), 3 bits, likewise
    std::uint32_t detune = 0;               // 0x30 bits 4-6: 0-3 raise, 4-7 lower by detuneTable
    std::uint32_t multiple = 0;             // 0x30 bits 0-3: frequency × multiple, 0 means × 1/2
    std::uint32_t totalLevel = 0;           // 0x40: 7 bits, 0.75 dB (8 level units) per step
    std::uint32_t keyScale = 0;             // 0x50 bits 6-7: rate key scaling, 2 bits
    std::uint32_t attackRate = 0;           // 0x50 bits 0-4: 5 bits, doubled into the 0-63 rate scale
    std::uint32_t decayRate = 0;            // 0x60 bits 0-4: first decay rate, likewise
    std::uint32_t sustainLevel = 0;         // 0x80 bits 4-7: first decay's end, 3 dB steps (DecayThreshold)
    std::uint32_t sustainRate = 0;          // 0x70 bits 0-4: second decay rate, 5 bits
    std::uint32_t releaseRate = 0;          // 0x80 bits 0-3: 4 bits, × 4 + 2 on the 0-63 rate scale

    // SSG-EG's boundary level (48 dB): at and past it the SSG-EG step acts.
    static constexpr std::uint32_t ssgBoundary = 0x200;

    // Quarter sine wave as log2 attenuation in 1/256 steps (4.8 fixed
    // point): round(-log2(sin((i + 0.5) * pi / 512)) * 256).
    static const std::array<std::uint16_t, 256> logSinTable;

    // Fractional part of the exponent: round(2^((255 - i) / 256) * 1024).
    static const std::array<std::uint16_t, 256> expTable;

    // The largest log-domain value the output stage forms: the quarter
    // wave's largest entry (logSinTable[0]) plus 4 × the largest attenuation.
    static constexpr std::uint32_t largestLogValue = 2137 + 4 * 0x3FF;

    // The output stage's two lookups. waveTable, by 10-bit wave phase: the
    // quarter-wave table's entry for the phase mirrored into the first
    // quarter, plus largestLogValue + 1 in the second half, where the sine
    // is negative. signedLinearTable, by that plus 4 × attenuation: the
    // exponent stage, (expTable[v & 0xFF] × 4) >> (v >> 8) of the log value
    // v, negated in the table's second half.
    static const std::array<std::uint16_t, 1024> waveTable;
    static const std::array<std::int16_t, 2 * (largestLogValue + 1)> signedLinearTable;

    // Envelope counter shift per rate: the envelope advances only when the
    // counter is a multiple of 2^shift.
    static constexpr std::array<std::uint8_t, 64> egShiftTable = [] {
        std::array<std::uint8_t, 64> table {};
        for (unsigned r = 0; r < 64; ++r)
            table[r] = static_cast<std::uint8_t> (r < 44 ? 11 - r / 4 : 0);
        return table;
    }();

    // Envelope increment per rate and step of the eight-step pattern.
    static constexpr std::array<std::array<std::uint8_t, 8>, 64> egIncrementTable = [] {
        constexpr std::uint8_t low[4][8] = { { 0, 1, 0, 1, 0, 1, 0, 1 },
                                             { 0, 1, 0, 1, 1, 1, 0, 1 },
                                             { 0, 1, 1, 1, 0, 1, 1, 1 },
                                             { 0, 1, 1, 1, 1, 1, 1, 1 } };
        constexpr std::uint8_t high[4][8] = { { 1, 1, 1, 1, 1, 1, 1, 1 },
                                              { 1, 1, 1, 2, 1, 1, 1, 2 },
                                              { 1, 2, 1, 2, 1, 2, 1, 2 },
                                              { 1, 2, 2, 2, 1, 2, 2, 2 } };
        std::array<std::array<std::uint8_t, 8>, 64> table {};
        for (unsigned r = 0; r < 64; ++r)
        {
            for (unsigned k = 0; k < 8; ++k)
            {
                std::uint8_t value = 0;
                if (r < 2)
                    value = 0;
                else if (r < 6)
                    value = low[0][k];
                else if (r < 8)
                    value = low[2][k];
                else if (r < 48)
                    value = low[r % 4][k];
                else if (r < 60)
                    value = static_cast<std::uint8_t> (high[r % 4][k] << (r / 4 - 12));
                else
                    value = 8;
                table[r][k] = value;
            }
        }
        return table;
    }();

    // LFO phase modulation depth per sensitivity and LFO step, in units of
    // fNumber / 512.
    static constexpr std::uint8_t pmTable[8][8] = {
        { 0, 0, 0, 0, 0, 0, 0, 0 },      { 0, 0, 0, 0, 1, 1, 1, 1 },
        { 0, 0, 0, 1, 1, 1, 2, 2 },      { 0, 0, 1, 1, 2, 2, 3, 3 },
        { 0, 0, 1, 2, 2, 2, 3, 4 },      { 0, 0, 2, 3, 4, 4, 5, 6 },
        { 0, 0, 4, 6, 8, 8, 10, 12 },    { 0, 0, 8, 12, 16, 16, 20, 24 },
    };

    // Detune amount in phase-increment units per key code (0-31) and detune
    // 0-3; detune 4-7 subtract the same amounts. Built from the chip's three
    // non-zero columns.
    static constexpr std::array<std::array<std::uint8_t, 4>, 32> detuneTable = [] {
        constexpr std::uint8_t columns[3][32] = {
            { 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
              2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8 },
            { 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
              5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16 },
            { 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7,
              8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22 },
        };
        std::array<std::array<std::uint8_t, 4>, 32> table {};
        for (unsigned keyCode = 0; keyCode < 32; ++keyCode)
            for (unsigned d = 1; d < 4; ++d)
                table[keyCode][d] = columns[d - 1][keyCode];
        return table;
    }();

    // Attenuation (before amplitude modulation) from which the output is 0.
    static constexpr std::uint32_t silentAttenuation = 832;

    // Right shift applied to the LFO amplitude value per channel AMS.
    static constexpr std::uint8_t amShiftTable[4] = { 8, 3, 1, 0 };

private:
    void StartAttack (unsigned rks);
    void ApplyKeyEdge (unsigned rks);
    void ApplySsgEg (unsigned rks);
};

inline std::int32_t Operator::OutputAt (std::uint32_t phase, unsigned modulation, std::uint32_t attenuation,
                                        std::uint32_t amAttenuation)
{
    // From 832 (78 dB) on, the shift below is at least 13, which leaves
    // nothing of the largest mantissa (2042 × 4): the output is 0 whatever
    // the phase, and the LFO's amplitude modulation only adds to it. Silent
    // operators (finished notes, muted modulators) are common enough to
    // skip the lookups.
    if (attenuation >= silentAttenuation)
        return 0;
    attenuation = std::min (attenuation + amAttenuation, 0x3FFu);

    // Log-domain sum of sine and attenuation (4 units per 3/32 dB step), then
    // back to linear with the sine's sign (see waveTable).
    const unsigned wavePhase = ((phase >> 10) + modulation) & 0x3FF;
    return signedLinearTable[waveTable[wavePhase] + 4 * attenuation];
}

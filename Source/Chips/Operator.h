#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

class Channel;

// Envelope generator phase of one operator. The numeric values are the
// hardware's state numbers.
enum class EnvelopeState : std::uint8_t
{
    attack = 0,
    decay = 1,
    sustain = 2,
    release = 3
};

// One of the 24 YM2612 operators: phase generator, envelope generator and the
// log-sine / exponent output stage. The register interface (YM2612Registers)
// writes the register fields directly; Synth::RenderOneCycle calls
// UpdateOperator once per chip cycle and Channel::UpdateOutput then runs the
// output stage (ComputeOutput).
//
// Level units: egLevel and the attenuation are 10-bit values in steps of
// 3/32 dB (0 = loudest, 0x3FF = silent). The phase accumulator is 20 bits; its
// upper 10 bits are the waveform phase.
class Operator
{
public:
    explicit Operator (Channel* owner = nullptr);

    // Restores the power-on state of every field except `phase` (and the
    // owner pointer).
    void Reset();

    // Advances the operator by one chip cycle: key edge, SSG-EG, envelope (on
    // envelope ticks only) and phase. `egCounter` is the synthesizer's
    // envelope counter, already advanced for this tick; `lfoCounter` is the
    // LFO step counter of the previous cycle; `pms` the owning channel's
    // phase modulation sensitivity.
    // Defined in Channel.h, next to the channel fields it reads.
    void UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms);

    // The same with the frequency number and block this operator plays
    // (EffectiveFNumber, EffectiveBlock) already known: the synthesizer reads
    // them once per channel.
    void UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned fNumber, unsigned block);

    // UpdateOperator for operators that play their channel's frequency, with
    // that channel's FrequencyKey.
    void UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned fNumber,
                         unsigned block, std::uint32_t frequencyKey);

    // The part of the phase increment's key that the operators of a channel
    // share (frequency, block, PMS and the LFO bits it reads), worked out once
    // per channel and cycle. `fNumber` and `block` are already masked.
    static std::uint32_t FrequencyKey (unsigned fNumber, unsigned block, unsigned lfoCounter, unsigned pms)
    {
        const std::uint32_t lfoBits = (pms & 7) != 0 ? (lfoCounter & 0x7C) : 0;
        return validKey | fNumber | (block << 11) | ((pms & 7) << 21) | (lfoBits << 22);
    }

    // Output stage: computes and stores `output` from the current phase and
    // envelope. `modulation` is a 10-bit phase offset, `am` the LFO amplitude
    // value (0-126) and `ams` the channel's amplitude modulation sensitivity.
    void ComputeOutput (unsigned modulation, unsigned am, unsigned ams);

    // The same with the total level already times 8 (8 × (totalLevel & 0x7F))
    // and the LFO's amplitude attenuation for this operator already worked
    // out (0 unless AM is enabled): what stays the same across many cycles.
    void ComputeOutputWith (unsigned modulation, std::uint32_t totalLevel8, std::uint32_t amAttenuation);

    // The output stage on its own: the sample of an operator at `phase`
    // with `modulation` added, at the attenuation `attenuation` (envelope
    // level, SSG-EG inversion applied, plus total level × 8) before the LFO's
    // `amAttenuation`.
    static std::int32_t OutputAt (std::uint32_t phase, unsigned modulation, std::uint32_t attenuation,
                                  std::uint32_t amAttenuation);

    // Advances only the phase by `cycles` cycles of one unchanging increment
    // (the frequency key, frequency and block as UpdateOperator takes them):
    // what that many UpdateOperator calls do to an operator whose envelope
    // has nothing to do.
    void AdvancePhase (std::uint32_t cycles, std::uint32_t frequencyKey, unsigned fNumber, unsigned block,
                       unsigned lfoCounter, unsigned pms)
    {
        const std::uint64_t increment = IncrementFor (frequencyKey, fNumber, block, lfoCounter, pms);
        phase = static_cast<std::uint32_t> ((phase + increment * cycles) & 0xFFFFF);
    }

    // The phase increment for the given frequency key, frequency and block
    // (as UpdateOperator takes them) and LFO state.
    std::uint32_t IncrementFor (std::uint32_t frequencyKey, unsigned fNumber, unsigned block, unsigned lfoCounter,
                                unsigned pms)
    {
        return CachedPhaseIncrement (frequencyKey, fNumber, block, lfoCounter, pms);
    }

    // When an envelope tick can act, for a run of cycles over which the
    // rates stay as they are (the registers do): per envelope state, the
    // counter bits that must be 0 for the envelope to step, and the decay's
    // sustain threshold. `rks` is RateKeyScale of the frequency played.
    struct EnvelopeWaits
    {
        std::uint32_t counterMask[4];
        std::uint32_t decayThreshold;
    };
    EnvelopeWaits WaitsAt (unsigned rks) const;

    // Key edge, SSG-EG and envelope steps of one cycle (what UpdateOperator
    // does besides the phase step) with the rate key-scale value already
    // worked out.
    void UpdateEnvelopeGeneratorAt (bool egTick, unsigned egCounter, unsigned rks);

    // The envelope level the output stage reads: egLevel, inverted about
    // 0x200 while an SSG-EG output is inverted.
    std::uint32_t AudibleLevel() const
    {
        if (ssgEnabled && egState != EnvelopeState::release && ssgInverted != ssgAttack)
            return (0x200u - egLevel) & 0x3FFu;
        return egLevel;
    }

    // The envelope step of a tick at `egCounter`, for an operator with no
    // key edge pending and not at an SSG-EG boundary (nothing else acts then).
    void TickEnvelope (unsigned egCounter, unsigned rks) { UpdateEnvelope (egCounter, rks); }

    // Whether an envelope tick would leave this operator as it is: released
    // to silence, or sustaining at a sustain rate of 0 (an SSG-EG boundary is
    // not rest; UpdateOperator checks for it first).
    bool EnvelopeAtRest() const
    {
        return (egState == EnvelopeState::release && egLevel == 0x3FF)
               || (egState == EnvelopeState::sustain && sustainRate == 0 && egLevel <= 0x3FF);
    }

    // Frequency number and block this operator plays: the channel's, or its
    // own while the channel is in special mode. Defined in Channel.h.
    unsigned EffectiveFNumber() const;
    unsigned EffectiveBlock() const;

    // 5-bit key code: block × 4 + F11 × 2 + N3, where F11 is bit 10 of the
    // frequency number and N3 is "bits 9-7 not all zero" when F11 is set,
    // "bits 9-7 all set" otherwise.
    static unsigned KeyCode (unsigned fNumber, unsigned block);

    // Rate key-scale value of this operator for an unmodulated frequency.
    unsigned RateKeyScale (unsigned fNumber, unsigned block) const;

    // Envelope rate (0-63) of the given state at rate key-scale value `rks`.
    unsigned EnvelopeRate (EnvelopeState state, unsigned rks) const;

    // Phase increment per chip cycle (20-bit phase units) for the given LFO
    // counter and phase modulation sensitivity, computed from the register
    // fields.
    std::uint32_t PhaseIncrement (unsigned lfoCounter, unsigned pms) const;

    // Frequency number after LFO phase modulation.
    static unsigned ModulatedFNumber (unsigned fNumber, unsigned lfoCounter, unsigned pms);

    std::uint32_t egLevel = 0x3FF;
    std::uint32_t phase = 0;
    EnvelopeState egState = EnvelopeState::release;
    bool keyOn = false;
    bool lastKeyOn = false;
    bool ssgInverted = false;
    bool ssgEnabled = false;
    bool ssgAttack = false;
    bool ssgAlternate = false;
    bool ssgHold = false;
    bool amEnabled = false;
    Channel* channel = nullptr;
    std::int32_t output = 0;
    std::uint32_t fNumber = 0;
    std::uint32_t block = 0;
    std::uint32_t detune = 0;
    std::uint32_t multiple = 0;
    std::uint32_t totalLevel = 0;
    std::uint32_t keyScale = 0;
    std::uint32_t attackRate = 0;
    std::uint32_t decayRate = 0;
    std::uint32_t sustainLevel = 0;
    std::uint32_t sustainRate = 0;
    std::uint32_t releaseRate = 0;

    // Quarter sine wave as log2 attenuation in 1/256 steps:
    // round(-log2(sin((i + 0.5) * pi / 512)) * 256).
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
    // Phase increment of a (possibly modulated) frequency with detune and
    // multiple applied.
    std::uint32_t UnmodulatedIncrement (unsigned fNumber, unsigned block) const;

    // PhaseIncrement, remembered for the last combination of its inputs. Not
    // part of the chip state: the key holds every input, so a stale value is
    // never returned, whoever wrote the fields.
    std::uint32_t CachedPhaseIncrement (unsigned fNumber, unsigned block, unsigned lfoCounter, unsigned pms);
    static constexpr std::uint32_t validKey = 1u << 29;
    std::uint32_t CachedPhaseIncrement (std::uint32_t frequencyKey, unsigned fNumber, unsigned block,
                                        unsigned lfoCounter, unsigned pms);
    std::uint32_t incrementKey = 0;
    std::uint32_t incrementValue = 0;
    // WaitsAt, remembered the same way (its key has bit 31 set).
    mutable std::uint32_t waitsKey = 0;
    mutable EnvelopeWaits cachedWaits {};

    // Key edge, SSG-EG and envelope steps of UpdateOperator, for cycles where
    // any of them can act.
    void UpdateEnvelopeGenerator (bool egTick, unsigned egCounter, unsigned fNumber, unsigned block);

    void StartAttack (unsigned rks);
    void ApplyKeyEdge (unsigned rks);
    void ApplySsgEg (unsigned rks);
    void UpdateEnvelope (unsigned egCounter, unsigned rks);
};

inline std::uint32_t Operator::CachedPhaseIncrement (unsigned f, unsigned b, unsigned lfoCounter, unsigned pms)
{
    return CachedPhaseIncrement (FrequencyKey (f, b, lfoCounter, pms), f, b, lfoCounter, pms);
}

inline std::uint32_t Operator::CachedPhaseIncrement (std::uint32_t frequencyKey, unsigned f, unsigned b,
                                                     unsigned lfoCounter, unsigned pms)
{
    // The increment depends only on these inputs (the LFO counter only through
    // bits 2-6, and not at all when pms is 0); it is recomputed whenever any
    // of them differs from the last call.
    const std::uint32_t key = frequencyKey | ((detune & 7) << 14) | ((multiple & 15) << 17);
    if (key != incrementKey)
    {
        incrementKey = key;
        incrementValue = UnmodulatedIncrement (ModulatedFNumber (f, lfoCounter, pms & 7), b);
    }
    return incrementValue;
}

// Runs once per operator per cycle from Channel::UpdateOutput; defined here
// so that the channel's algorithm code is compiled as one piece.
inline void Operator::ComputeOutput (unsigned modulation, unsigned am, unsigned ams)
{
    ComputeOutputWith (modulation, 8 * (totalLevel & 0x7F), amEnabled ? am >> amShiftTable[ams & 3] : 0);
}

inline void Operator::ComputeOutputWith (unsigned modulation, std::uint32_t totalLevel8, std::uint32_t amAttenuation)
{
    output = OutputAt (phase, modulation, AudibleLevel() + totalLevel8, amAttenuation);
}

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

#pragma once

#include "Chips/Operator.h"

#include <cstdint>

// When an envelope tick can act, for a run of cycles over which the rates
// stay as they are (the registers do): per envelope state, the counter bits
// that must be 0 for the envelope to step at that state's rate, and the
// level at which the first decay ends (Operator::DecayThreshold).
struct EnvelopeWaits
{
    std::uint32_t counterMask[4];
    std::uint32_t decayThreshold;
};

// What the fast renderer remembers of one operator between runs: values
// worked out from registers that seldom change. Not part of the chip's
// state; each value is kept with the inputs it was worked out from (packed
// into a key), so a stale value is never used, whoever wrote the registers.
struct OperatorRunCache
{
    std::uint32_t incrementKey = 0;
    std::uint32_t incrementValue = 0;
    std::uint32_t waitsKey = 0;
    EnvelopeWaits waits {};
};

// One of the six YM2612 FM channels: four operators connected by one of
// eight algorithms, with operator 1 feeding back on itself. Plain state:
// copies compare equal with == exactly when they would render alike.
//
// Operators are stored in algorithm order: operators[0] is operator 1,
// operators[3] operator 4 (the register interface maps the chip's slot order
// 1, 3, 2, 4 onto them).
class Channel
{
public:
    explicit Channel (int channelNumber = 0);

    // Restores the power-on state of the channel and its operators (operator
    // phases are kept).
    void Reset();

    // The frequency number (11 bits) and block (3 bits) operator k plays:
    // the channel's, or in special mode (channel 3 only) the operator's own.
    unsigned OperatorFNumber (int k) const { return (specialMode ? operators[k].fNumber : fNumber) & 0x7FF; }
    unsigned OperatorBlock (int k) const { return (specialMode ? operators[k].block : block) & 7; }

    // One cycle of the four operators (Operator::UpdateOperator), each with
    // the frequency it plays.
    void UpdateOperators (bool egTick, unsigned egCounter, unsigned lfoCounter);

    // Runs the output stage of the four operators through the algorithm and
    // stores the channel sample. UpdateOperators must already have run for
    // this cycle. `lfoCounter` is the LFO counter after this cycle's LFO
    // step (its amplitude modulation: AmplitudeModulation).
    void UpdateOutput (unsigned lfoCounter);

    // The fast path: `n` cycles in a row without register writes, with
    // what the reference gives cycle by cycle (YM2612Runs.cpp). Per cycle the
    // envelope tick, envelope counter and LFO counter before the cycle's LFO
    // step come from the arrays, the LFO amplitude from `am`; the outputs go
    // to out[0..n-1]. The state afterwards is the one n cycles of
    // UpdateOperators and UpdateOutput leave. `cache` holds four entries,
    // one per operator, kept by the caller from run to run.
    void RenderRun (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* lfoCounter,
                    const std::int32_t* vibratoEnd, const std::uint32_t* am, std::int32_t* out,
                    OperatorRunCache* cache);

    // Whether the four operators are released to silence with nothing
    // pending (no key edge, no SSG-EG): until a register write they stay
    // so, and the channel outputs 0 whatever its other settings.
    bool Idle() const;

    // LFO amplitude modulation value (0-126) for an LFO counter: 126 → 0 over
    // the first half of the 128-step period, 0 → 126 over the second.
    static unsigned AmplitudeModulation (unsigned lfoCounter);

    bool operator== (const Channel& other) const;
    bool operator!= (const Channel& other) const { return ! (*this == other); }

    int channelNumber = 0;                  // 0-5
    Operator operators[4];
    std::uint32_t fNumber = 0;              // 0xA0 and 0xA4 bits 0-2: frequency number, 11 bits
    std::uint32_t block = 0;                // 0xA4 bits 3-5: block (octave), 3 bits
    std::uint32_t feedback = 0;             // 0xB0 bits 3-5: operator 1's self-modulation, 0 = none
    std::uint32_t algorithm = 0;            // 0xB0 bits 0-2: connection of the operators, 0-7
    std::uint32_t ams = 0;                  // 0xB4 bits 4-5: amplitude modulation sensitivity
    std::uint32_t pms = 0;                  // 0xB4 bits 0-2: phase modulation sensitivity
    std::int32_t output = 0;                // last channel sample, -32767..32767
    std::int32_t outputLeft = 0;            // output, or 0 when the side is off
    std::int32_t outputRight = 0;
    bool leftEnabled = true;                // 0xB4 bit 7
    bool rightEnabled = true;               // 0xB4 bit 6
    bool specialMode = false;               // 0x27 bits 6-7 (channel 3 only): operators play their own pitch
    // The two previous outputs of operator 1, older first.
    std::int32_t feedbackHistory[2] = { 0, 0 };

private:
    // The fast path's pieces (YM2612Runs.cpp). RunSpan: a stretch of a run
    // whose phase increments stay the same; it picks the RunOperators copy
    // that fits the channel's AM and SSG-EG settings. RunOperators: the
    // stretch's cycles with the operators' phases, outputs and attenuations
    // in locals, left only for an operator whose envelope can change.
    // `withAm`: whether the LFO's amplitude modulation reaches any operator.
    // `withSsg`: whether any operator has SSG-EG on.
    template <int algorithmNumber>
    void RunSpan (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                  std::int32_t* out, const unsigned* f, const unsigned* b, const std::uint32_t* increment,
                  OperatorRunCache* cache);
    template <int algorithmNumber, bool withAm, bool withSsg>
    void RunOperators (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                       std::int32_t* __restrict out, const unsigned* f, const unsigned* b,
                       const std::uint32_t* increment, OperatorRunCache* cache);
};

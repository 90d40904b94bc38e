#pragma once

#include "Chips/Operator.h"

#include <cstdint>

// One of the six YM2612 FM channels: four operators connected by one of
// eight algorithms, with operator 1 feeding back on itself.
//
// Operators are stored in algorithm order: operators[0] is operator 1,
// operators[3] operator 4 (the register interface maps the chip's slot order
// 1, 3, 2, 4 onto them). Each operator keeps a pointer to its channel, so a
// channel is neither copied nor moved.
class Channel
{
public:
    explicit Channel (int channelNumber);

    Channel (const Channel&) = delete;
    Channel& operator= (const Channel&) = delete;

    // Restores the power-on state of the channel and its operators (operator
    // phases are kept).
    void Reset();

    // Runs the output stage of the four operators through the algorithm and
    // stores the channel sample. Operator::UpdateOperator must already have run
    // for this cycle. `lfoCounter` is the LFO counter after this cycle's step.
    void UpdateOutput (unsigned lfoCounter) { UpdateOutputWith (AmplitudeModulation (lfoCounter)); }

    // The same with the LFO amplitude modulation value already worked out
    // (all channels share it).
    void UpdateOutputWith (unsigned am);

    // Key edges, envelopes and phases of the four operators for one cycle,
    // with the envelope tick known at compile time (two copies of the loop).
    // Every operator plays the channel's frequency, or in special mode its
    // own (what Operator::EffectiveFNumber and EffectiveBlock choose).
    template <bool egTick>
    void UpdateOperators (unsigned egCounter, unsigned lfoCounter)
    {
        if (specialMode)
        {
            for (auto& op : operators)
                op.UpdateOperator (egTick, egCounter, lfoCounter, pms, op.fNumber & 0x7FF, op.block & 7);
        }
        else
        {
            const unsigned f = fNumber & 0x7FF;
            const unsigned b = block & 7;
            const std::uint32_t key = Operator::FrequencyKey (f, b, lfoCounter, pms);
            for (auto& op : operators)
                op.UpdateOperator (egTick, egCounter, lfoCounter, pms, f, b, key);
        }
    }

    // `n` cycles in a row without register writes: per cycle the operator
    // updates (envelope tick, envelope counter and LFO counter before the
    // cycle's LFO step from the arrays) and the output stage (LFO amplitude
    // from `am`); the outputs go to out[0..n-1]. The state afterwards is the
    // one n cycles of UpdateOperators and UpdateOutputWith leave.
    void RenderRun (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* lfoCounter,
                    const std::int32_t* vibratoEnd, const std::uint32_t* am, std::int32_t* out);

    // Whether the four operators are released to silence with nothing
    // pending (no key edge, no SSG-EG): until a register write they stay
    // so, and the channel outputs 0 whatever its other settings.
    bool Idle() const;

private:
    // The operators' output stage for one cycle through algorithm
    // `algorithmNumber`, feedback included; returns the carriers' sum.
    // totalLevel8 and amAttenuation hold each operator's
    // 8 × (totalLevel & 0x7F) and its LFO amplitude attenuation.
    template <int algorithmNumber>
    std::int32_t AlgorithmSum (const std::uint32_t* totalLevel8, const std::uint32_t* amAttenuation);
    std::int32_t AlgorithmSumOf (unsigned algorithmNumber, const std::uint32_t* totalLevel8,
                                 const std::uint32_t* amAttenuation);
    // The channel sample from the carriers' sum, clipped, and its two sides.
    void StoreOutput (std::int32_t sum);
    // RenderRun for a span whose phase increments stay the same: picks the
    // RunPlain that fits the channel's AM and SSG-EG settings.
    template <int algorithmNumber>
    void RunSpan (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                  std::int32_t* out, const unsigned* f, const unsigned* b, const std::uint32_t* increment);
    // The span's cycles with the operators' phases, outputs and
    // attenuations in locals, left only for an operator whose envelope
    // steps, takes a key edge or sits at an SSG-EG boundary.
    // `withAm`: whether the LFO's amplitude modulation reaches any operator.
    // `withSsg`: whether any operator has SSG-EG on.
    template <int algorithmNumber, bool withAm, bool withSsg>
    void RunPlain (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                   std::int32_t* __restrict out, const unsigned* f, const unsigned* b, const std::uint32_t* increment);

public:
    // LFO amplitude modulation value (0-126) for an LFO counter: 126 → 0 over
    // the first half of the 128-step period, 0 → 126 over the second.
    static unsigned AmplitudeModulation (unsigned lfoCounter);

    int channelNumber = 0;
    Operator operators[4];
    std::uint32_t fNumber = 0;
    std::uint32_t block = 0;
    std::uint32_t feedback = 0;
    std::uint32_t algorithm = 0;
    std::uint32_t ams = 0;
    std::uint32_t pms = 0;
    std::int32_t output = 0;
    std::int32_t outputLeft = 0;
    std::int32_t outputRight = 0;
    bool leftEnabled = true;
    bool rightEnabled = true;
    bool specialMode = false;
    // The two previous outputs of operator 1, older first.
    std::int32_t feedbackHistory[2] = { 0, 0 };
};

// Operator members that read the owning channel, defined here so that the
// per-cycle loop over all operators compiles to straight-line code.

inline unsigned Operator::EffectiveFNumber() const
{
    return (channel->specialMode ? fNumber : channel->fNumber) & 0x7FF;
}

inline unsigned Operator::EffectiveBlock() const
{
    return (channel->specialMode ? block : channel->block) & 7;
}

inline void Operator::UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms)
{
    UpdateOperator (egTick, egCounter, lfoCounter, pms, EffectiveFNumber(), EffectiveBlock());
}

inline void Operator::UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned f, unsigned b)
{
    UpdateOperator (egTick, egCounter, lfoCounter, pms, f, b, FrequencyKey (f, b, lfoCounter, pms));
}

inline void Operator::UpdateOperator (bool egTick, unsigned egCounter, unsigned lfoCounter, unsigned pms, unsigned f,
                                      unsigned b, std::uint32_t frequencyKey)
{
    // Most cycles have no key edge, no envelope tick and no SSG-EG boundary,
    // and an envelope tick changes nothing for an operator at rest.
    if (keyOn != lastKeyOn || (ssgEnabled && egLevel >= 0x200) || (egTick && ! EnvelopeAtRest()))
        UpdateEnvelopeGenerator (egTick, egCounter, f, b);

    phase = (phase + CachedPhaseIncrement (frequencyKey, f, b, lfoCounter, pms)) & 0xFFFFF;
}

// The YM2612's fast path: a channel through many cycles at once, between
// two register writes, giving bit for bit what the one-cycle reference
// (YM2612Step.cpp) gives. Three things make it fast:
// - a run goes in spans over which every operator's phase increment stays
//   the same, worked out once per span (and remembered between runs);
// - within a span, an operator's phase, attenuation and output live in
//   locals, and its envelope is stepped only on the ticks where it can
//   change (NextEnvelopeChange) or when a key edge or an SSG-EG boundary
//   calls for the general step;
// - a channel released to silence only advances its phases.

#include "Chips/ChannelAlgorithms.h"
#include "Chips/Synth.h"

#include <algorithm>
#include <type_traits>

namespace
{
using FmAlgorithms::Route;
using FmAlgorithms::SelfModulation;

// Operator::PhaseIncrement, remembered in `cache` for the last combination of
// its inputs: the frequency, detune, multiple, PMS and the LFO bits vibrato
// reads (2-6, and none when PMS is 0). `f` and `b` are already masked.
std::uint32_t cachedIncrement (const Operator& op, OperatorRunCache& cache, unsigned f, unsigned b,
                               unsigned lfoCounter, unsigned pms)
{
    constexpr std::uint32_t validKey = 1u << 29;
    const std::uint32_t lfoBits = (pms & 7) != 0 ? (lfoCounter & 0x7C) : 0;
    const std::uint32_t key = validKey | f | (b << 11) | ((op.detune & 7) << 14) | ((op.multiple & 15) << 17)
                              | ((pms & 7) << 21) | (lfoBits << 22);
    if (key != cache.incrementKey)
    {
        cache.incrementKey = key;
        cache.incrementValue = op.PhaseIncrement (f, b, lfoCounter, pms);
    }
    return cache.incrementValue;
}

// The operator's EnvelopeWaits at rate key-scale value `rks`, remembered in
// `cache` for the last combination of the rates (fields wider than the
// registers' bits are worked out afresh every time).
EnvelopeWaits cachedWaits (const Operator& op, OperatorRunCache& cache, unsigned rks)
{
    const bool fits = rks < 32 && op.attackRate < 32 && op.decayRate < 32 && op.sustainRate < 32
                      && op.releaseRate < 16 && op.sustainLevel < 16;
    const std::uint32_t key = (1u << 31) | rks | (op.attackRate << 5) | (op.decayRate << 10)
                              | (op.sustainRate << 15) | (op.releaseRate << 20) | (op.sustainLevel << 24);
    if (fits && key == cache.waitsKey)
        return cache.waits;

    EnvelopeWaits waits {};
    for (unsigned state = 0; state < 4; ++state)
    {
        const unsigned rate = op.EnvelopeRate (static_cast<EnvelopeState> (state), rks);
        waits.counterMask[state] = (1u << Operator::egShiftTable[rate]) - 1;
    }
    waits.decayThreshold = op.DecayThreshold();
    if (fits)
    {
        cache.waitsKey = key;
        cache.waits = waits;
    }
    return waits;
}

// When the envelope of an operator with no general step due can change
// next, as a test on the envelope counter c of each tick to come: the tick
// steps it when (c & mask) == value. At rest (Operator::EnvelopeAtRest):
// never (mask 0, value 1). A change of state due (attack at full level,
// decay at its end): at the next tick (mask 0, value 0). Otherwise on the
// ticks of the state's rate. Ticks come every third cycle, so this is also
// how many cycles the operator can be left alone.
struct EnvelopeWake
{
    std::uint32_t mask;
    std::uint32_t value;
};

EnvelopeWake NextEnvelopeChange (const Operator& op, const EnvelopeWaits& waits)
{
    if (op.EnvelopeAtRest())
        return { 0, 1 };
    const bool due = (op.egState == EnvelopeState::attack && op.egLevel == 0)
                     || (op.egState == EnvelopeState::decay && op.egLevel >= waits.decayThreshold);
    return { due ? 0 : waits.counterMask[static_cast<unsigned> (op.egState) & 3], 0 };
}
} // namespace

void Channel::RenderRun (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter,
                         const std::uint32_t* lfoCounter, const std::int32_t* vibratoEnd, const std::uint32_t* am,
                         std::int32_t* out, OperatorRunCache* cache)
{
    if (n <= 0)
        return;

    // The run goes in spans over which every operator's phase increment
    // stays the same: the whole run without vibrato, otherwise each stretch
    // in which the LFO bits that vibrato reads (2-6) stand still.
    auto spanEnd = [&] (int start) { return (pms & 7) == 0 ? n : vibratoEnd[start]; };

    if (Idle())
    {
        // Released to silence: every operator output is 0 (its attenuation
        // is past the silent level whatever the total level and AM), so the
        // channel's is, and its envelopes rest. Only the phases move on,
        // span by span.
        for (int start = 0, end = 0; start < n; start = end)
        {
            end = spanEnd (start);
            for (int k = 0; k < 4; ++k)
            {
                Operator& op = operators[k];
                const std::uint64_t increment
                    = cachedIncrement (op, cache[k], OperatorFNumber (k), OperatorBlock (k), lfoCounter[start], pms);
                op.phase = static_cast<std::uint32_t> ((op.phase + increment * static_cast<std::uint32_t> (end - start))
                                                       & 0xFFFFF);
            }
        }
        for (auto& op : operators)
            op.output = 0;
        feedbackHistory[0] = n >= 2 ? 0 : feedbackHistory[1];
        feedbackHistory[1] = 0;
        output = 0;
        outputLeft = 0;
        outputRight = 0;
        std::fill (out, out + n, 0);
        return;
    }

    for (int start = 0, end = 0; start < n; start = end)
    {
        end = spanEnd (start);
        unsigned f[4], b[4];
        std::uint32_t increment[4];
        for (int k = 0; k < 4; ++k)
        {
            f[k] = OperatorFNumber (k);
            b[k] = OperatorBlock (k);
            increment[k] = cachedIncrement (operators[k], cache[k], f[k], b[k], lfoCounter[start], pms);
        }
        const int length = end - start;
        const std::uint8_t* ticks = egTick + start;
        const std::uint32_t* counters = egCounter + start;
        const std::uint32_t* amplitudes = am + start;
        std::int32_t* outputs = out + start;
        switch (algorithm & 7)
        {
            case 0: RunSpan<0> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 1: RunSpan<1> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 2: RunSpan<2> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 3: RunSpan<3> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 4: RunSpan<4> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 5: RunSpan<5> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            case 6: RunSpan<6> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
            default: RunSpan<7> (length, ticks, counters, amplitudes, outputs, f, b, increment, cache); break;
        }
    }
}

template <int algorithmNumber>
void Channel::RunSpan (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                       std::int32_t* out, const unsigned* f, const unsigned* b, const std::uint32_t* increment,
                       OperatorRunCache* cache)
{
    bool withAm = false, withSsg = false;
    for (const auto& op : operators)
    {
        withAm = withAm || op.amEnabled;
        withSsg = withSsg || op.ssgEnabled;
    }
    withAm = withAm && (ams & 3) != 0;
    if (withSsg)
        RunOperators<algorithmNumber, true, true> (n, egTick, egCounter, am, out, f, b, increment, cache);
    else if (withAm)
        RunOperators<algorithmNumber, true, false> (n, egTick, egCounter, am, out, f, b, increment, cache);
    else
        RunOperators<algorithmNumber, false, false> (n, egTick, egCounter, am, out, f, b, increment, cache);
}

template <int algorithmNumber, bool withAm, bool withSsg>
void Channel::RunOperators (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter,
                            const std::uint32_t* am, std::int32_t* __restrict out, const unsigned* f, const unsigned* b,
                            const std::uint32_t* increment, OperatorRunCache* cache)
{
    // A cycle changes an operator's envelope only on an envelope tick that
    // UpdateEnvelope acts on (NextEnvelopeChange), or through the general
    // envelope step when a key edge is pending (only at the start of a run:
    // keys change by register writes) or the operator sits at an SSG-EG
    // boundary (Operator::GeneralStepDue).
    // Everything else the cycle does is the phase step and the output stage,
    // done here on copies in locals (which the compiler can keep in
    // registers, as it cannot keep fields across the stores to `out`).
    const unsigned amShift = Operator::amShiftTable[ams & 3];
    std::uint32_t phase[4], step[4], totalLevel8[4], amMask[4], attenuation[4];
    std::int32_t operatorOutput[4];
    unsigned rks[4];
    EnvelopeWaits waits[4];
    // An envelope tick at counter c steps operator k when
    // (c & wakeMask[k]) == wakeValue[k] (see NextEnvelopeChange).
    std::uint32_t wakeMask[4], wakeValue[4];
    // Whether an operator's next envelope step is the general one: a key
    // edge is pending, or it sits at its SSG-EG boundary.
    bool general[4] = {};

    // The envelope's part of an operator, read again after each step.
    auto readEnvelope = [&] (int k) __attribute__ ((noinline)) {
        const Operator& op = operators[k];
        attenuation[k] = (withSsg ? op.AudibleLevel() : op.egLevel) + totalLevel8[k];
        general[k] = op.GeneralStepDue();
        const EnvelopeWake wake = NextEnvelopeChange (op, waits[k]);
        wakeMask[k] = wake.mask;
        wakeValue[k] = wake.value;
    };
    for (int k = 0; k < 4; ++k)
    {
        const Operator& op = operators[k];
        phase[k] = op.phase;
        step[k] = increment[k];
        operatorOutput[k] = op.output;
        totalLevel8[k] = 8 * (op.totalLevel & 0x7F);
        amMask[k] = op.amEnabled ? ~0u : 0u;
        rks[k] = op.RateKeyScale (f[k], b[k]);
        waits[k] = cachedWaits (op, cache[k], rks[k]);
        readEnvelope (k);
    }
    std::int32_t older = feedbackHistory[0], newer = feedbackHistory[1];
    const std::uint32_t feedbackBits = feedback;
    std::int32_t sample = output;

    // One cycle; the operators' outputs are kept only from the last one,
    // and general steps are looked for only where they can be due.
    auto cycle = [&] (int i, auto keepOutputs, auto checkGeneral) {
        const bool tick = egTick[i] != 0;
        const unsigned counter = egCounter[i];
        // Operators due a general step take it, tick included; the others
        // step their envelope on the ticks that act.
        unsigned handled = 0;
        if constexpr (decltype (checkGeneral)::value)
            for (int k = 0; k < 4; ++k)
                if (general[k])
                {
                    Operator& op = operators[k];
                    const bool edge = op.keyOn != op.lastKeyOn;
                    op.phase = phase[k];
                    op.UpdateEnvelopeGenerator (tick, counter, rks[k]);
                    phase[k] = op.phase;
                    readEnvelope (k);
                    handled |= 1u << k;
                    // Held at the boundary in sustain or release, a step
                    // that started there (not a key edge's, which may leave
                    // the boundary and come back within the step) has set
                    // all it sets (the inversion, the level) and from now on
                    // changes nothing, tick or not, until a register write:
                    // the operator stands still.
                    if (! edge && op.ssgEnabled && op.ssgHold && op.egLevel >= Operator::ssgBoundary
                        && (op.egState == EnvelopeState::sustain || op.egState == EnvelopeState::release))
                    {
                        general[k] = false;
                        wakeMask[k] = 0;
                        wakeValue[k] = 1;
                    }
                }
        if (tick)
            for (int k = 0; k < 4; ++k)
                if ((counter & wakeMask[k]) == wakeValue[k] && (handled & (1u << k)) == 0)
                {
                    operators[k].UpdateEnvelope (counter, rks[k]);
                    readEnvelope (k);
                }
        for (int k = 0; k < 4; ++k)
            phase[k] = (phase[k] + step[k]) & 0xFFFFF;

        const std::uint32_t amValue = withAm ? am[i] >> amShift : 0;
        auto compute = [&] (int k, unsigned modulation) {
            // Without AM the attenuation stays below 832 on the audible path,
            // so the clamp to 0x3FF folds away.
            const std::int32_t value = Operator::OutputAt (phase[k], modulation, attenuation[k],
                                                           withAm ? amValue & amMask[k] : 0u);
            if constexpr (decltype (keepOutputs)::value)
                operatorOutput[k] = value;
            return value;
        };
        const std::int32_t op1 = compute (0, SelfModulation (feedbackBits, older, newer));
        older = newer;
        newer = op1;
        sample = std::clamp (4 * Route<algorithmNumber> (op1, compute), -32767, 32767);
        out[i] = sample;
    };
    // The first cycle may apply a key edge; after it only SSG-EG boundaries
    // call for the general step.
    constexpr std::bool_constant<withSsg> boundaries {};
    cycle (0, std::true_type {}, std::true_type {});
    for (int i = 1; i < n - 1; ++i)
        cycle (i, std::false_type {}, boundaries);
    if (n > 1)
        cycle (n - 1, std::true_type {}, boundaries);

    for (int k = 0; k < 4; ++k)
    {
        operators[k].phase = phase[k];
        operators[k].output = operatorOutput[k];
    }
    feedbackHistory[0] = older;
    feedbackHistory[1] = newer;
    output = sample;
    outputLeft = leftEnabled ? sample : 0;
    outputRight = rightEnabled ? sample : 0;
}

void Synth::RenderRun (int n)
{
    // The counters every channel sees, cycle by cycle, stepped exactly as
    // AdvanceOneCycle steps them: the operators read the LFO counter before
    // the cycle's LFO step, the outputs the amplitude after it.
    for (int i = 0; i < n; ++i)
    {
        runTick[i] = StepCounters (runLfoBefore[i]) ? 1 : 0;
        runEgCounter[i] = egCounter;
        runAm[i] = Channel::AmplitudeModulation (lfoCounter);
    }

    // Where each stretch of cycles whose LFO bits 2-6 (what vibrato reads)
    // stand still ends, found once for every channel with vibrato.
    bool vibrato = false;
    for (const auto& channel : channels)
        vibrato = vibrato || (channel.pms & 7) != 0;
    if (vibrato)
    {
        runVibratoEnd[n - 1] = n;
        for (int i = n - 2; i >= 0; --i)
            runVibratoEnd[i] = (runLfoBefore[i] & 0x7C) == (runLfoBefore[i + 1] & 0x7C) ? runVibratoEnd[i + 1] : i + 1;
    }

    // Each channel through the whole run: nothing but the counters above
    // ties the channels together within a cycle.
    for (int c = 0; c < 6; ++c)
        channels[c].RenderRun (n, runTick, runEgCounter, runLfoBefore, runVibratoEnd, runAm, runOutput[c], runCache[c]);
}

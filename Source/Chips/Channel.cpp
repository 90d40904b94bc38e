#include "Chips/Channel.h"

#include <algorithm>
#include <type_traits>

namespace
{
// Modulation input of operators 2-4: half the modulating sum, as a 10-bit
// phase offset. The low bits of an arithmetic and a logical shift agree, so
// the mask makes the result independent of the sign handling of >>.
unsigned modulationFrom (std::int32_t sum)
{
    return (static_cast<std::uint32_t> (sum) >> 1) & 0x3FF;
}

// The wiring of the eight algorithms. `compute (k, modulation)` runs the
// output stage of operator k + 1 and returns its output; `op1` is operator
// 1's output of this cycle, already computed (its modulation is feedback).
// Returns the carriers' sum.
template <int algorithmNumber, typename Compute>
std::int32_t Route (std::int32_t op1, Compute&& compute)
{
    if constexpr (algorithmNumber == 0) // 1 → 2 → 3 → 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, modulationFrom (op2));
        return compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 1) // (1 + 2) → 3 → 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, modulationFrom (op1 + op2));
        return compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 2) // (1 + (2 → 3)) → 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, modulationFrom (op2));
        return compute (3, modulationFrom (op1 + op3));
    }
    else if constexpr (algorithmNumber == 3) // ((1 → 2) + 3) → 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return compute (3, modulationFrom (op2 + op3));
    }
    else if constexpr (algorithmNumber == 4) // (1 → 2) + (3 → 4)
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return op2 + compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 5) // 1 → each of 2, 3, 4
    {
        const unsigned m = modulationFrom (op1);
        const std::int32_t op2 = compute (1, m);
        const std::int32_t op3 = compute (2, m);
        return op2 + op3 + compute (3, m);
    }
    else if constexpr (algorithmNumber == 6) // (1 → 2) + 3 + 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return op2 + op3 + compute (3, 0);
    }
    else // 1 + 2 + 3 + 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, 0);
        return op1 + op2 + op3 + compute (3, 0);
    }
}

// Operator 1's modulation: the sum of its two previous outputs, scaled down
// by 10 - feedback bits (none at feedback 0).
unsigned SelfModulation (std::uint32_t feedback, std::int32_t older, std::int32_t newer)
{
    if (feedback == 0)
        return 0;
    const auto history = static_cast<std::uint32_t> (older + newer);
    return (history >> (10 - (feedback & 7))) & 0x3FF;
}
} // namespace

Channel::Channel (int number)
    : channelNumber (number), operators { Operator (this), Operator (this), Operator (this), Operator (this) }
{
}

void Channel::Reset()
{
    fNumber = 0;
    block = 0;
    feedback = 0;
    algorithm = 0;
    ams = 0;
    pms = 0;
    output = 0;
    outputLeft = 0;
    outputRight = 0;
    feedbackHistory[0] = 0;
    feedbackHistory[1] = 0;
    leftEnabled = true;
    rightEnabled = true;
    specialMode = false;
    for (auto& op : operators)
        op.Reset();
}

unsigned Channel::AmplitudeModulation (unsigned lfoCounter)
{
    const unsigned a = lfoCounter & 0x3F;
    return (lfoCounter & 0x40) ? 2 * a : 2 * (a ^ 0x3F);
}

template <int algorithmNumber>
std::int32_t Channel::AlgorithmSum (const std::uint32_t* totalLevel8, const std::uint32_t* amAttenuation)
{
    auto compute = [&] (int k, unsigned modulation) {
        Operator& op = operators[k];
        op.ComputeOutputWith (modulation, totalLevel8[k], amAttenuation[k]);
        return op.output;
    };

    const std::int32_t op1 = compute (0, SelfModulation (feedback, feedbackHistory[0], feedbackHistory[1]));
    feedbackHistory[0] = feedbackHistory[1];
    feedbackHistory[1] = op1;
    return Route<algorithmNumber> (op1, compute);
}

std::int32_t Channel::AlgorithmSumOf (unsigned algorithmNumber, const std::uint32_t* totalLevel8,
                                      const std::uint32_t* amAttenuation)
{
    switch (algorithmNumber & 7)
    {
        case 0: return AlgorithmSum<0> (totalLevel8, amAttenuation);
        case 1: return AlgorithmSum<1> (totalLevel8, amAttenuation);
        case 2: return AlgorithmSum<2> (totalLevel8, amAttenuation);
        case 3: return AlgorithmSum<3> (totalLevel8, amAttenuation);
        case 4: return AlgorithmSum<4> (totalLevel8, amAttenuation);
        case 5: return AlgorithmSum<5> (totalLevel8, amAttenuation);
        case 6: return AlgorithmSum<6> (totalLevel8, amAttenuation);
        default: return AlgorithmSum<7> (totalLevel8, amAttenuation);
    }
}

void Channel::StoreOutput (std::int32_t sum)
{
    // Four carriers at ±8168 reach ±130688 after the ×4; the DAC range is
    // symmetric, so -32768 is clipped to -32767 as well.
    output = std::clamp (4 * sum, -32767, 32767);
    outputLeft = leftEnabled ? output : 0;
    outputRight = rightEnabled ? output : 0;
}

void Channel::UpdateOutputWith (unsigned am)
{
    const unsigned amValue = am >> Operator::amShiftTable[ams & 3];
    std::uint32_t totalLevel8[4], amAttenuation[4];
    for (int k = 0; k < 4; ++k)
    {
        totalLevel8[k] = 8 * (operators[k].totalLevel & 0x7F);
        amAttenuation[k] = operators[k].amEnabled ? amValue : 0;
    }
    StoreOutput (AlgorithmSumOf (algorithm, totalLevel8, amAttenuation));
}

bool Channel::Idle() const
{
    for (const auto& op : operators)
        if (op.egState != EnvelopeState::release || op.egLevel != 0x3FF || op.ssgEnabled || op.keyOn != op.lastKeyOn)
            return false;
    return true;
}

void Channel::RenderRun (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter,
                         const std::uint32_t* lfoCounter, const std::int32_t* vibratoEnd, const std::uint32_t* am,
                         std::int32_t* out)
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
            for (auto& op : operators)
            {
                const unsigned f = op.EffectiveFNumber();
                const unsigned b = op.EffectiveBlock();
                op.AdvancePhase (static_cast<std::uint32_t> (end - start),
                                 Operator::FrequencyKey (f, b, lfoCounter[start], pms), f, b, lfoCounter[start], pms);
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
            Operator& op = operators[k];
            f[k] = op.EffectiveFNumber();
            b[k] = op.EffectiveBlock();
            increment[k] = op.IncrementFor (Operator::FrequencyKey (f[k], b[k], lfoCounter[start], pms), f[k], b[k],
                                            lfoCounter[start], pms);
        }
        const int length = end - start;
        const std::uint8_t* ticks = egTick + start;
        const std::uint32_t* counters = egCounter + start;
        const std::uint32_t* amplitudes = am + start;
        std::int32_t* outputs = out + start;
        switch (algorithm & 7)
        {
            case 0: RunSpan<0> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 1: RunSpan<1> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 2: RunSpan<2> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 3: RunSpan<3> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 4: RunSpan<4> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 5: RunSpan<5> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 6: RunSpan<6> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            default: RunSpan<7> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
        }
    }
}

template <int algorithmNumber>
void Channel::RunSpan (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                       std::int32_t* out, const unsigned* f, const unsigned* b, const std::uint32_t* increment)
{
    bool withAm = false, withSsg = false;
    for (const auto& op : operators)
    {
        withAm = withAm || op.amEnabled;
        withSsg = withSsg || op.ssgEnabled;
    }
    withAm = withAm && (ams & 3) != 0;
    if (withSsg)
        RunPlain<algorithmNumber, true, true> (n, egTick, egCounter, am, out, f, b, increment);
    else if (withAm)
        RunPlain<algorithmNumber, true, false> (n, egTick, egCounter, am, out, f, b, increment);
    else
        RunPlain<algorithmNumber, false, false> (n, egTick, egCounter, am, out, f, b, increment);
}

template <int algorithmNumber, bool withAm, bool withSsg>
void Channel::RunPlain (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                        std::int32_t* __restrict out, const unsigned* f, const unsigned* b,
                        const std::uint32_t* increment)
{
    // A cycle changes an operator's envelope only on an envelope tick that
    // UpdateEnvelope acts on, or through the general envelope step when a
    // key edge is pending (only at the start of a run: keys change by
    // register writes) or the operator sits at an SSG-EG boundary.
    // Everything else the cycle does is the phase step and the output stage,
    // done here on copies in locals (which the compiler can keep in
    // registers, as it cannot keep fields across the stores to `out`).
    const unsigned amShift = Operator::amShiftTable[ams & 3];
    std::uint32_t phase[4], step[4], totalLevel8[4], amMask[4], attenuation[4];
    std::int32_t operatorOutput[4];
    unsigned rks[4];
    Operator::EnvelopeWaits waits[4];
    // An envelope tick at counter c steps operator k when
    // (c & wakeMask[k]) == wakeValue[k]: never at rest, always when a change
    // of state is due, otherwise on the steps of the state's rate.
    std::uint32_t wakeMask[4], wakeValue[4];
    // Whether an operator's next envelope step is the general one: a key
    // edge is pending, or it sits at its SSG-EG boundary.
    bool general[4] = {};

    // The envelope's part of an operator, read again after each step.
    auto readEnvelope = [&] (int k) __attribute__ ((noinline)) {
        const Operator& op = operators[k];
        attenuation[k] = (withSsg ? op.AudibleLevel() : op.egLevel) + totalLevel8[k];
        general[k] = op.keyOn != op.lastKeyOn || (op.ssgEnabled && op.egLevel >= 0x200);
        const bool due = (op.egState == EnvelopeState::attack && op.egLevel == 0)
                         || (op.egState == EnvelopeState::decay && op.egLevel >= waits[k].decayThreshold);
        wakeMask[k] = due ? 0 : waits[k].counterMask[static_cast<unsigned> (op.egState) & 3];
        wakeValue[k] = 0;
        if (op.EnvelopeAtRest())
        {
            wakeMask[k] = 0;
            wakeValue[k] = 1;
        }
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
        waits[k] = op.WaitsAt (rks[k]);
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
                    op.UpdateEnvelopeGeneratorAt (tick, counter, rks[k]);
                    phase[k] = op.phase;
                    readEnvelope (k);
                    handled |= 1u << k;
                    // Held at the boundary in sustain or release, a step
                    // that started there (not a key edge's, which may leave
                    // the boundary and come back within the step) has set
                    // all it sets (the inversion, the level) and from now on
                    // changes nothing, tick or not, until a register write:
                    // the operator stands still.
                    if (! edge && op.ssgEnabled && op.ssgHold && op.egLevel >= 0x200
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
                    operators[k].TickEnvelope (counter, rks[k]);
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

#include "Chips/Channel.h"

#include <algorithm>

namespace
{
// Modulation input of operators 2-4: half the modulating sum, as a 10-bit
// phase offset. The low bits of an arithmetic and a logical shift agree, so
// the mask makes the result independent of the sign handling of >>.
unsigned modulationFrom (std::int32_t sum)
{
    return (static_cast<std::uint32_t> (sum) >> 1) & 0x3FF;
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
    Operator& op1 = operators[0];
    Operator& op2 = operators[1];
    Operator& op3 = operators[2];
    Operator& op4 = operators[3];
    auto compute = [&] (Operator& op, int k, unsigned modulation) {
        op.ComputeOutputWith (modulation, totalLevel8[k], amAttenuation[k]);
    };

    // Operator 1 modulates itself with the sum of its two previous outputs,
    // scaled down by 10 - feedback bits.
    unsigned selfModulation = 0;
    if (feedback != 0)
    {
        const auto history = static_cast<std::uint32_t> (feedbackHistory[0] + feedbackHistory[1]);
        selfModulation = (history >> (10 - (feedback & 7))) & 0x3FF;
    }
    compute (op1, 0, selfModulation);
    feedbackHistory[0] = feedbackHistory[1];
    feedbackHistory[1] = op1.output;

    if constexpr (algorithmNumber == 0) // 1 → 2 → 3 → 4
    {
        compute (op2, 1, modulationFrom (op1.output));
        compute (op3, 2, modulationFrom (op2.output));
        compute (op4, 3, modulationFrom (op3.output));
        return op4.output;
    }
    else if constexpr (algorithmNumber == 1) // (1 + 2) → 3 → 4
    {
        compute (op2, 1, 0);
        compute (op3, 2, modulationFrom (op1.output + op2.output));
        compute (op4, 3, modulationFrom (op3.output));
        return op4.output;
    }
    else if constexpr (algorithmNumber == 2) // (1 + (2 → 3)) → 4
    {
        compute (op2, 1, 0);
        compute (op3, 2, modulationFrom (op2.output));
        compute (op4, 3, modulationFrom (op1.output + op3.output));
        return op4.output;
    }
    else if constexpr (algorithmNumber == 3) // ((1 → 2) + 3) → 4
    {
        compute (op2, 1, modulationFrom (op1.output));
        compute (op3, 2, 0);
        compute (op4, 3, modulationFrom (op2.output + op3.output));
        return op4.output;
    }
    else if constexpr (algorithmNumber == 4) // (1 → 2) + (3 → 4)
    {
        compute (op2, 1, modulationFrom (op1.output));
        compute (op3, 2, 0);
        compute (op4, 3, modulationFrom (op3.output));
        return op2.output + op4.output;
    }
    else if constexpr (algorithmNumber == 5) // 1 → each of 2, 3, 4
    {
        const unsigned m = modulationFrom (op1.output);
        compute (op2, 1, m);
        compute (op3, 2, m);
        compute (op4, 3, m);
        return op2.output + op3.output + op4.output;
    }
    else if constexpr (algorithmNumber == 6) // (1 → 2) + 3 + 4
    {
        compute (op2, 1, modulationFrom (op1.output));
        compute (op3, 2, 0);
        compute (op4, 3, 0);
        return op2.output + op3.output + op4.output;
    }
    else // 1 + 2 + 3 + 4
    {
        compute (op2, 1, 0);
        compute (op3, 2, 0);
        compute (op4, 3, 0);
        return op1.output + op2.output + op3.output + op4.output;
    }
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
                         const std::uint32_t* lfoCounter, const std::uint32_t* am, std::int32_t* out)
{
    if (n <= 0)
        return;

    // The run goes in spans over which every operator's phase increment
    // stays the same: the whole run without vibrato, otherwise each stretch
    // in which the LFO bits that vibrato reads (2-6) stand still.
    auto spanEnd = [&] (int start) {
        if ((pms & 7) == 0)
            return n;
        const std::uint32_t bits = lfoCounter[start] & 0x7C;
        int end = start + 1;
        while (end < n && (lfoCounter[end] & 0x7C) == bits)
            ++end;
        return end;
    };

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
            case 0: RunSteady<0> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 1: RunSteady<1> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 2: RunSteady<2> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 3: RunSteady<3> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 4: RunSteady<4> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 5: RunSteady<5> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            case 6: RunSteady<6> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
            default: RunSteady<7> (length, ticks, counters, amplitudes, outputs, f, b, increment); break;
        }
    }
}

template <int algorithmNumber>
void Channel::RunSteady (int n, const std::uint8_t* egTick, const std::uint32_t* egCounter, const std::uint32_t* am,
                         std::int32_t* out, const unsigned* f, const unsigned* b, const std::uint32_t* increment)
{
    // What UpdateOutputWith works out per cycle from registers, once per run.
    const unsigned amShift = Operator::amShiftTable[ams & 3];
    std::uint32_t totalLevel8[4], amMask[4];
    unsigned rks[4];
    Operator::EnvelopeWaits waits[4];
    for (int k = 0; k < 4; ++k)
    {
        totalLevel8[k] = 8 * (operators[k].totalLevel & 0x7F);
        amMask[k] = operators[k].amEnabled ? ~0u : 0u;
        rks[k] = operators[k].RateKeyScale (f[k], b[k]);
        waits[k] = operators[k].WaitsAt (rks[k]);
    }

    for (int i = 0; i < n; ++i)
    {
        if (egTick[i] != 0)
            for (int k = 0; k < 4; ++k)
                operators[k].UpdateWithIncrement<true> (egCounter[i], rks[k], increment[k], waits[k]);
        else
            for (int k = 0; k < 4; ++k)
                operators[k].UpdateWithIncrement<false> (egCounter[i], rks[k], increment[k], waits[k]);

        const std::uint32_t amValue = am[i] >> amShift;
        const std::uint32_t amAttenuation[4] = { amValue & amMask[0], amValue & amMask[1], amValue & amMask[2],
                                                 amValue & amMask[3] };
        StoreOutput (AlgorithmSum<algorithmNumber> (totalLevel8, amAttenuation));
        out[i] = output;
    }
}

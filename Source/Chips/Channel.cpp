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

void Channel::UpdateOutputWith (unsigned am)
{
    Operator& op1 = operators[0];
    Operator& op2 = operators[1];
    Operator& op3 = operators[2];
    Operator& op4 = operators[3];

    // Operator 1 modulates itself with the sum of its two previous outputs,
    // scaled down by 10 - feedback bits.
    unsigned selfModulation = 0;
    if (feedback != 0)
    {
        const auto history = static_cast<std::uint32_t> (feedbackHistory[0] + feedbackHistory[1]);
        selfModulation = (history >> (10 - (feedback & 7))) & 0x3FF;
    }
    op1.ComputeOutput (selfModulation, am, ams);
    feedbackHistory[0] = feedbackHistory[1];
    feedbackHistory[1] = op1.output;

    std::int32_t sum = 0;
    switch (algorithm & 7)
    {
        case 0: // 1 → 2 → 3 → 4
            op2.ComputeOutput (modulationFrom (op1.output), am, ams);
            op3.ComputeOutput (modulationFrom (op2.output), am, ams);
            op4.ComputeOutput (modulationFrom (op3.output), am, ams);
            sum = op4.output;
            break;
        case 1: // (1 + 2) → 3 → 4
            op2.ComputeOutput (0, am, ams);
            op3.ComputeOutput (modulationFrom (op1.output + op2.output), am, ams);
            op4.ComputeOutput (modulationFrom (op3.output), am, ams);
            sum = op4.output;
            break;
        case 2: // (1 + (2 → 3)) → 4
            op2.ComputeOutput (0, am, ams);
            op3.ComputeOutput (modulationFrom (op2.output), am, ams);
            op4.ComputeOutput (modulationFrom (op1.output + op3.output), am, ams);
            sum = op4.output;
            break;
        case 3: // ((1 → 2) + 3) → 4
            op2.ComputeOutput (modulationFrom (op1.output), am, ams);
            op3.ComputeOutput (0, am, ams);
            op4.ComputeOutput (modulationFrom (op2.output + op3.output), am, ams);
            sum = op4.output;
            break;
        case 4: // (1 → 2) + (3 → 4)
            op2.ComputeOutput (modulationFrom (op1.output), am, ams);
            op3.ComputeOutput (0, am, ams);
            op4.ComputeOutput (modulationFrom (op3.output), am, ams);
            sum = op2.output + op4.output;
            break;
        case 5: // 1 → each of 2, 3, 4
        {
            const unsigned m = modulationFrom (op1.output);
            op2.ComputeOutput (m, am, ams);
            op3.ComputeOutput (m, am, ams);
            op4.ComputeOutput (m, am, ams);
            sum = op2.output + op3.output + op4.output;
            break;
        }
        case 6: // (1 → 2) + 3 + 4
            op2.ComputeOutput (modulationFrom (op1.output), am, ams);
            op3.ComputeOutput (0, am, ams);
            op4.ComputeOutput (0, am, ams);
            sum = op2.output + op3.output + op4.output;
            break;
        default: // 1 + 2 + 3 + 4
            op2.ComputeOutput (0, am, ams);
            op3.ComputeOutput (0, am, ams);
            op4.ComputeOutput (0, am, ams);
            sum = op1.output + op2.output + op3.output + op4.output;
            break;
    }

    // Four carriers at ±8168 reach ±130688 after the ×4; the DAC range is
    // symmetric, so -32768 is clipped to -32767 as well.
    output = std::clamp (4 * sum, -32767, 32767);
    outputLeft = leftEnabled ? output : 0;
    outputRight = rightEnabled ? output : 0;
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

    if (Idle())
    {
        // Released to silence: every operator output is 0 (its attenuation
        // is past the silent level whatever the total level and AM), so the
        // channel's is, and its envelopes rest. Only the phases move on:
        // with one increment all run long when no vibrato applies, cycle by
        // cycle otherwise.
        if ((pms & 7) == 0)
        {
            for (auto& op : operators)
            {
                const unsigned f = (specialMode ? op.fNumber : fNumber) & 0x7FF;
                const unsigned b = (specialMode ? op.block : block) & 7;
                op.AdvancePhase (static_cast<std::uint32_t> (n), Operator::FrequencyKey (f, b, lfoCounter[0], pms), f, b,
                                 lfoCounter[0], pms);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                UpdateOperators<false> (egCounter[i], lfoCounter[i]);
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

    // Without vibrato, or with the LFO bits it reads standing still, every
    // operator's phase increment is the same all run long: worked out once.
    bool steadyIncrements = (pms & 7) == 0;
    if (! steadyIncrements)
    {
        const std::uint32_t bits = lfoCounter[0] & 0x7C;
        steadyIncrements = std::all_of (lfoCounter, lfoCounter + n, [bits] (std::uint32_t c) { return (c & 0x7C) == bits; });
    }
    if (steadyIncrements)
    {
        unsigned f[4], b[4];
        std::uint32_t increment[4];
        for (int k = 0; k < 4; ++k)
        {
            Operator& op = operators[k];
            f[k] = (specialMode ? op.fNumber : fNumber) & 0x7FF;
            b[k] = (specialMode ? op.block : block) & 7;
            increment[k] = op.IncrementFor (Operator::FrequencyKey (f[k], b[k], lfoCounter[0], pms), f[k], b[k],
                                            lfoCounter[0], pms);
        }
        for (int i = 0; i < n; ++i)
        {
            if (egTick[i] != 0)
                for (int k = 0; k < 4; ++k)
                    operators[k].UpdateWithIncrement<true> (egCounter[i], f[k], b[k], increment[k]);
            else
                for (int k = 0; k < 4; ++k)
                    operators[k].UpdateWithIncrement<false> (egCounter[i], f[k], b[k], increment[k]);
            UpdateOutputWith (am[i]);
            out[i] = output;
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (egTick[i] != 0)
            UpdateOperators<true> (egCounter[i], lfoCounter[i]);
        else
            UpdateOperators<false> (egCounter[i], lfoCounter[i]);
        UpdateOutputWith (am[i]);
        out[i] = output;
    }
}

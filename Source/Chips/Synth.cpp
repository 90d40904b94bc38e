#include "Chips/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
double toUnit (std::int32_t sample)
{
    return Synth::ToUnit (sample);
}

// Conversion toward zero to a 32-bit integer. Values outside the int32 range
// saturate instead of being undefined (only reachable with huge quantizer
// settings); NaN becomes 0.
std::int32_t truncateToInt32 (double value)
{
    if (std::isnan (value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (value);
}

// The ladder effect: `value` less `offset` when below `threshold`. Written
// as a subtraction of 0 otherwise (which changes no value, -0 included) so
// that it compiles without a branch: channel values cross the threshold
// unpredictably.
double lowerBelow (double value, double threshold, double offset)
{
    return value - (value < threshold ? offset : 0.0);
}

// 1 / q when q is a power of two (then n × (1 / q) equals n / q exactly),
// otherwise 0.
double exactReciprocal (double q)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &q, sizeof bits);
    const auto exponent = static_cast<int> ((bits >> 52) & 0x7FF);
    if ((bits & 0x800FFFFFFFFFFFFFull) != 0 || exponent == 0 || exponent >= 2046)
        return 0.0;
    const std::uint64_t reciprocal = static_cast<std::uint64_t> (2046 - exponent) << 52;
    double r = 0.0;
    std::memcpy (&r, &reciprocal, sizeof r);
    return r;
}

} // namespace

Synth::Synth()
{
    Reset();
}

void Synth::Reset()
{
    dacValue = 0x80;
    lfoFrequency = 0;
    dacEnabled = false;
    lfoEnabled = false;
    egTimer = 0;
    egCounter = 0;
    lfoTimer = 0;
    lfoCounter = 0;
    for (auto& channel : channels)
        channel.Reset();
}

float Synth::Quantize (double mix, double steps)
{
    const auto q = static_cast<double> (static_cast<float> (steps));
    return QuantizeBy (mix, q, exactReciprocal (q));
}

float Synth::QuantizeBy (double mix, double q, double reciprocal)
{
    // 0 steps per unit tends to silence; avoid 0 / 0.
    if (q == 0.0)
        return 0.0f;
    // The usual step counts are powers of two: a multiplication then gives
    // the quotient exactly, without the division's latency.
    const auto steps32 = truncateToInt32 (mix * q);
    return static_cast<float> (reciprocal != 0.0 ? steps32 * reciprocal : steps32 / q);
}

std::int32_t Synth::DacSample() const
{
    // Widened so that out-of-range values written by a caller cannot
    // overflow the shift.
    const std::int64_t sample = static_cast<std::int64_t> (dacValue) * 256 - 32768;
    return static_cast<std::int32_t> (std::clamp<std::int64_t> (sample, -32767, 32767));
}

template <bool egTick>
void Synth::UpdateOperators()
{
    // Every operator plays its channel's frequency, or in special mode its
    // own (what Operator::EffectiveFNumber and EffectiveBlock choose).
    for (auto& channel : channels)
    {
        const unsigned pms = channel.pms;
        if (channel.specialMode)
        {
            for (auto& op : channel.operators)
                op.UpdateOperator (egTick, egCounter, lfoCounter, pms, op.fNumber & 0x7FF, op.block & 7);
        }
        else
        {
            const unsigned f = channel.fNumber & 0x7FF;
            const unsigned b = channel.block & 7;
            const std::uint32_t key = Operator::FrequencyKey (f, b, lfoCounter, pms);
            for (auto& op : channel.operators)
                op.UpdateOperator (egTick, egCounter, lfoCounter, pms, f, b, key);
        }
    }
}

void Synth::AdvanceOneCycle()
{
    // 1. Envelope timer: a tick every third cycle, starting with the first.
    const bool egTick = egTimer < 2;
    --egTimer;
    if (egTick)
    {
        egTimer = 3;
        ++egCounter;
    }

    // 2. Operators see the LFO counter of the previous cycle. Two copies of
    // the loop, with and without the envelope tick, so that the two cycles
    // in three without one test nothing for it.
    if (egTick)
        UpdateOperators<true>();
    else
        UpdateOperators<false>();

    // 3. LFO step.
    if (lfoEnabled)
    {
        const bool step = lfoTimer < 2;
        --lfoTimer;
        if (step)
        {
            lfoTimer = static_cast<std::int32_t> (lfoPeriodTable[lfoFrequency & 7]);
            ++lfoCounter;
        }
    }
    else
    {
        lfoCounter = 0;
    }

    // 4. Channel outputs.
    const unsigned am = Channel::AmplitudeModulation (lfoCounter);
    for (auto& channel : channels)
        channel.UpdateOutputWith (am);
}

void Synth::RenderOneCycle (float& left, float& right, float* channelOut)
{
    AdvanceOneCycle();

    // 5. DAC sample, replacing channel 6 when enabled.
    const double dac = toUnit (DacSample());

    // 6. Mix with the ladder effect: values below the threshold are pushed
    // further down by the offset, imitating the YM2612 DAC's crossover step.
    const double threshold = ladderThreshold;
    const double offset = ladderOffset;
    auto ladder = [threshold, offset] (double value) { return lowerBelow (value, threshold, offset); };

    double mixLeft = 0.0;
    double mixRight = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        const Channel& channel = channels[i];
        double l = 0.0;
        double r = 0.0;
        double m = 0.0;
        if (i == 5 && dacEnabled)
        {
            l = channel.leftEnabled ? dac : 0.0;
            r = channel.rightEnabled ? dac : 0.0;
            m = dac;
        }
        else
        {
            // outputLeft and outputRight are either `output` or 0, so the
            // division is done once per channel.
            m = toUnit (channel.output);
            l = channel.outputLeft == channel.output ? m : toUnit (channel.outputLeft);
            r = channel.outputRight == channel.output ? m : toUnit (channel.outputRight);
        }
        l = ladder (l);
        r = ladder (r);
        if (! channelMute[i])
        {
            mixLeft += l;
            mixRight += r;
        }
        if (channelOut != nullptr)
            channelOut[i] = static_cast<float> (ladder (m));
    }

    // 7-8. Quantizer.
    const auto q = static_cast<double> (static_cast<float> (quantizer));
    const double reciprocal = exactReciprocal (q);
    left = QuantizeBy (mixLeft, q, reciprocal);
    right = QuantizeBy (mixRight, q, reciprocal);
}

void Synth::RenderChannelsOneCycle (double* left, double* right)
{
    AdvanceOneCycle();

    const double dac = toUnit (DacSample());
    const double threshold = ladderThreshold;
    const double offset = ladderOffset;
    auto ladder = [threshold, offset] (double value) { return lowerBelow (value, threshold, offset); };

    const auto q = static_cast<double> (static_cast<float> (quantizer));
    const double reciprocal = exactReciprocal (q);
    for (int i = 0; i < 6; ++i)
    {
        const Channel& channel = channels[i];
        if (i == 5 && dacEnabled)
        {
            // The DAC drives the chip's output directly, past the quantizer.
            left[i] = ladder (channel.leftEnabled ? dac : 0.0);
            right[i] = ladder (channel.rightEnabled ? dac : 0.0);
        }
        else
        {
            left[i] = QuantizeBy (ladder (toUnit (channel.outputLeft)), q, reciprocal);
            right[i] = QuantizeBy (ladder (toUnit (channel.outputRight)), q, reciprocal);
        }
    }
}

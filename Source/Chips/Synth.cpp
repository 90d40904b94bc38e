#include "Chips/Synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float fullScale = 32767.0f;

// Channel value on the -1..1 scale: divided in single precision, then
// widened for the double-precision mix.
double toUnit (std::int32_t sample)
{
    return static_cast<double> (static_cast<float> (sample) / fullScale);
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
    // 0 steps per unit tends to silence; avoid 0 / 0.
    if (q == 0.0)
        return 0.0f;
    return static_cast<float> (truncateToInt32 (mix * q) / q);
}

std::int32_t Synth::DacSample() const
{
    // Widened so that out-of-range values written by a caller cannot
    // overflow the shift.
    const std::int64_t sample = static_cast<std::int64_t> (dacValue) * 256 - 32768;
    return static_cast<std::int32_t> (std::clamp<std::int64_t> (sample, -32767, 32767));
}

void Synth::RenderOneCycle (float& left, float& right, float* channelOut)
{
    // 1. Envelope timer: a tick every third cycle, starting with the first.
    const bool egTick = egTimer < 2;
    --egTimer;
    if (egTick)
    {
        egTimer = 3;
        ++egCounter;
    }

    // 2. Operators see the LFO counter of the previous cycle.
    for (auto& channel : channels)
        for (auto& op : channel.operators)
            op.UpdateOperator (egTick, egCounter, lfoCounter, channel.pms);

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
    for (auto& channel : channels)
        channel.UpdateOutput (lfoCounter);

    // 5. DAC sample, replacing channel 6 when enabled.
    const double dac = toUnit (DacSample());

    // 6. Mix with the ladder effect: values below the threshold are pushed
    // further down by the offset, imitating the YM2612 DAC's crossover step.
    const double threshold = ladderThreshold;
    const double offset = ladderOffset;
    auto ladder = [threshold, offset] (double value) { return value < threshold ? value - offset : value; };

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
        m = ladder (m);
        if (! channelMute[i])
        {
            mixLeft += l;
            mixRight += r;
        }
        channelOut[i] = static_cast<float> (m);
    }

    // 7-8. Quantizer.
    left = Quantize (mixLeft, quantizer);
    right = Quantize (mixRight, quantizer);
}

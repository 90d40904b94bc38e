#include "Engine/DspButterworth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Dsp
{
namespace Butterworth
{
namespace
{
constexpr double pi = 3.14159265358979323846;
const std::complex<double> infinity { std::numeric_limits<double>::infinity(), 0.0 };

bool isPositiveFinite (double value)
{
    return std::isfinite (value) && value > 0.0;
}

// Bilinear transform with prewarping: an analog pole or zero c (for a
// prototype normalised to a cutoff of 1 rad/s) maps to (1 + f·c) / (1 − f·c),
// where f = tan(π·cutoff / sampleRate); a zero at infinity maps to z = -1.
std::complex<double> bilinear (std::complex<double> c, double f)
{
    if (std::isinf (c.real()))
        return -1.0;
    return (1.0 + f * c) / (1.0 - f * c);
}
} // namespace

bool LowPassBase::acceptParams (Params& parameters, int highestOrder)
{
    const double order = parameters[orderParam];
    const double sampleRate = parameters[sampleRateParam];
    double& cutoff = parameters[cutoffParam];

    // The order is a whole number given as a double and is truncated; the
    // range is checked before the conversion so that it is always defined.
    if (! (order >= 1.0 && order < highestOrder + 1.0))
        return false;
    if (! isPositiveFinite (sampleRate) || ! isPositiveFinite (cutoff))
        return false;

    cutoff = std::min (cutoff, maxCutoffRatio * sampleRate);
    return true;
}

bool LowPassBase::setup (int order, double sampleRate, double cutoffFrequency)
{
    Params parameters {};
    parameters[sampleRateParam] = sampleRate;
    parameters[orderParam] = order;
    parameters[cutoffParam] = cutoffFrequency;
    if (! acceptParams (parameters, maxOrder))
        return false;

    if (order != prototypeOrder)
        designAnalogPrototype (order);

    const double f = std::tan (pi * parameters[cutoffParam] / sampleRate);

    digital.numEntries = analog.numEntries;
    cascade.numSections = analog.numEntries;
    for (int i = 0; i < analog.numEntries; ++i)
    {
        const PoleZeroPair& a = analog.entries[(size_t) i];
        PoleZeroPair& d = digital.entries[(size_t) i];
        d.pole = bilinear (a.pole, f);
        d.zero = bilinear (a.zero, f);
        d.conjugatePair = a.conjugatePair;

        Biquad& s = cascade.sections[(size_t) i];
        s.a0 = 1.0;
        s.b0 = 1.0;
        if (d.conjugatePair)
        {
            // (1 − p·z⁻¹)(1 − p*·z⁻¹) = 1 − 2·Re(p)·z⁻¹ + |p|²·z⁻², likewise
            // for the zeros.
            s.a1 = -2.0 * d.pole.real();
            s.a2 = std::norm (d.pole);
            s.b1 = -2.0 * d.zero.real();
            s.b2 = std::norm (d.zero);
        }
        else
        {
            s.a1 = -d.pole.real();
            s.a2 = 0.0;
            s.b1 = -d.zero.real();
            s.b2 = 0.0;
        }
    }

    // Unit gain at 0 Hz, applied to the first section's numerator. At 0 Hz
    // (z = 1) each section's response is the real number
    // (b0 + b1 + b2) / (a0 + a1 + a2); this runs for every sample of a glide,
    // so it is computed without complex arithmetic.
    double gainAtZeroHertz = 1.0;
    for (int i = 0; i < cascade.numSections; ++i)
    {
        const Biquad& s = cascade.sections[(size_t) i];
        gainAtZeroHertz *= (s.b0 + s.b1 + s.b2) / (s.a0 + s.a1 + s.a2);
    }
    const double scale = 1.0 / std::abs (gainAtZeroHertz);
    Biquad& first = cascade.sections[0];
    first.b0 *= scale;
    first.b1 *= scale;
    first.b2 *= scale;
    return true;
}

bool LowPassBase::setup (const Params& parameters)
{
    Params checked = parameters;
    if (! acceptParams (checked, maxOrder))
        return false;
    return setup (static_cast<int> (checked[orderParam]), checked[sampleRateParam], checked[cutoffParam]);
}

void LowPassBase::designAnalogPrototype (int order)
{
    // The poles of an order-n Butterworth prototype lie evenly on the left
    // half of the unit circle: conjugate pairs at angles
    // π/2 + (2k + 1)·π / (2n), plus a real pole at -1 when n is odd. All
    // zeros are at infinity.
    analog.numEntries = 0;
    for (int k = 0; k < order / 2; ++k)
    {
        const double angle = pi / 2.0 + (2 * k + 1) * pi / (2.0 * order);
        analog.entries[(size_t) analog.numEntries++] = { std::polar (1.0, angle), infinity, true };
    }
    if (order % 2 == 1)
        analog.entries[(size_t) analog.numEntries++] = { -1.0, infinity, false };

    prototypeOrder = order;
}
} // namespace Butterworth
} // namespace Dsp

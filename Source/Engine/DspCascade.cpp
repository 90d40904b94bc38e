/*
 * Evaluates the complex frequency response of one section and of a whole cascade.
 */
#include "Engine/DspCascade.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

namespace Dsp
{
std::complex<double> Biquad::response (double normalisedFrequency) const
{
    const double w = 2.0 * pi * normalisedFrequency;
    // z⁻¹ = e^(−jw); normalised frequency 0.25 gives w = π/2 and z⁻¹ = −j.
    const std::complex<double> zInverse = std::polar (1.0, -w);
    const std::complex<double> zInverse2 = zInverse * zInverse;
    const std::complex<double> numerator = b0 + b1 * zInverse + b2 * zInverse2;
    const std::complex<double> denominator = a0 + a1 * zInverse + a2 * zInverse2;
    return numerator / denominator;
}

std::complex<double> Cascade::response (double normalisedFrequency) const
{
    // A cascade without sections yields 1: every frequency passes unchanged.
    std::complex<double> product = 1.0;
    for (int i = 0; i < numSections; ++i)
        product *= sections[(size_t) i].response (normalisedFrequency);
    return product;
}
} // namespace Dsp

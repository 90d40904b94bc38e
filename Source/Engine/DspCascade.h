#pragma once

#include <array>
#include <complex>

namespace Dsp
{
// One second-order section, normalised so that a0 = 1. Its transfer function
// is (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²).
struct Biquad
{
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double b0 = 1.0;

    std::complex<double> response (double normalisedFrequency) const;
};

// Series of sections applied one after the other. Up to three sections: the
// designs of this library go up to order 6.
struct Cascade
{
    static constexpr int maxSections = 3;

    std::array<Biquad, maxSections> sections {};
    int numSections = 0;

    // Product of the sections' responses at frequency / sample rate.
    std::complex<double> response (double normalisedFrequency) const;
};

// State of one audio channel running through a cascade in direct form II:
// the two delayed values of every section, plus a tiny offset whose sign
// flips every sample. The offset keeps the recursion away from subnormal
// numbers, which are very slow on x86, when the input falls silent.
struct DirectFormII
{
    static constexpr double denormalOffset = 1e-8;

    struct Delays
    {
        double m1 = 0.0;
        double m2 = 0.0;
    };

    std::array<Delays, Cascade::maxSections> delays {};
    double denormal = denormalOffset;

    void reset()
    {
        delays = {};
        denormal = denormalOffset;
    }

    // Runs one sample through every section of `cascade`; the offset enters
    // the first section only. A cascade without sections passes the input on.
    double process (double input, const Cascade& cascade)
    {
        if (cascade.numSections == 0)
            return input;

        const Biquad& first = cascade.sections[0];
        Delays& state = delays[0];
        const double w = input - first.a1 * state.m1 - first.a2 * state.m2 - denormal;
        double value = first.b0 * w + first.b1 * state.m1 + first.b2 * state.m2;
        state.m2 = state.m1;
        state.m1 = w;
        denormal = -denormal;

        for (int i = 1; i < cascade.numSections; ++i)
        {
            const Biquad& s = cascade.sections[(size_t) i];
            Delays& d = delays[(size_t) i];
            const double wi = value - s.a1 * d.m1 - s.a2 * d.m2;
            value = s.b0 * wi + s.b1 * d.m1 + s.b2 * d.m2;
            d.m2 = d.m1;
            d.m1 = wi;
        }
        return value;
    }
};
} // namespace Dsp

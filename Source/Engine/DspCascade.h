#pragma once

#include <array>
#include <complex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Runs two channels through one cascade, each with its own state, sample by
// sample: what `process` does for each of them. With SSE2 the two channels
// go side by side in the two lanes of one register, each lane taking
// exactly the scalar operations in the scalar order.
template <class Sample>
void processPair (DirectFormII& left, DirectFormII& right, const Cascade& cascade, Sample* leftSamples,
                  Sample* rightSamples, int begin, int end)
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float>)
    {
        if (cascade.numSections == 0 || begin >= end)
            return;
        const int sections = cascade.numSections;
        __m128d m1[Cascade::maxSections], m2[Cascade::maxSections];
        __m128d a1[Cascade::maxSections], a2[Cascade::maxSections];
        __m128d b0[Cascade::maxSections], b1[Cascade::maxSections], b2[Cascade::maxSections];
        for (int k = 0; k < sections; ++k)
        {
            const Biquad& s = cascade.sections[(size_t) k];
            m1[k] = _mm_set_pd (right.delays[(size_t) k].m1, left.delays[(size_t) k].m1);
            m2[k] = _mm_set_pd (right.delays[(size_t) k].m2, left.delays[(size_t) k].m2);
            a1[k] = _mm_set1_pd (s.a1);
            a2[k] = _mm_set1_pd (s.a2);
            b0[k] = _mm_set1_pd (s.b0);
            b1[k] = _mm_set1_pd (s.b1);
            b2[k] = _mm_set1_pd (s.b2);
        }
        __m128d denormal = _mm_set_pd (right.denormal, left.denormal);
        const __m128d signBit = _mm_set1_pd (-0.0);

        for (int i = begin; i < end; ++i)
        {
            __m128d value = _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, rightSamples[i], leftSamples[i]));
            for (int k = 0; k < sections; ++k)
            {
                __m128d w = _mm_sub_pd (_mm_sub_pd (value, _mm_mul_pd (a1[k], m1[k])), _mm_mul_pd (a2[k], m2[k]));
                if (k == 0)
                    w = _mm_sub_pd (w, denormal);
                value = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0[k], w), _mm_mul_pd (b1[k], m1[k])),
                                    _mm_mul_pd (b2[k], m2[k]));
                m2[k] = m1[k];
                m1[k] = w;
            }
            denormal = _mm_xor_pd (denormal, signBit);
            const __m128 out = _mm_cvtpd_ps (value);
            leftSamples[i] = _mm_cvtss_f32 (out);
            rightSamples[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
        }

        for (int k = 0; k < sections; ++k)
        {
            _mm_storel_pd (&left.delays[(size_t) k].m1, m1[k]);
            _mm_storeh_pd (&right.delays[(size_t) k].m1, m1[k]);
            _mm_storel_pd (&left.delays[(size_t) k].m2, m2[k]);
            _mm_storeh_pd (&right.delays[(size_t) k].m2, m2[k]);
        }
        _mm_storel_pd (&left.denormal, denormal);
        _mm_storeh_pd (&right.denormal, denormal);
        return;
    }
#endif
    for (int i = begin; i < end; ++i)
    {
        leftSamples[i] = static_cast<Sample> (left.process (leftSamples[i], cascade));
        rightSamples[i] = static_cast<Sample> (right.process (rightSamples[i], cascade));
    }
}
} // namespace Dsp

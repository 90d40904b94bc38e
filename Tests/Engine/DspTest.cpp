/*
 * Tests the smoothed Butterworth low-pass, which wraps a design of up to order six and runs two
 * channels in direct form II. Each test configures the filter through setParams, which applies the
 * first setting at once and glides later ones over glideLength samples. It then pushes stereo
 * blocks through process and compares the result with an independent model: the design's own
 * cascade run per channel, the closed-form Butterworth magnitude, or FirstOrderReference
 * recomputed every sample. Noise supplies repeatable input, and ProcessInBlocks splits it so that
 * block boundaries fall at different points of a glide.
 */
#include "Engine/Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Number of samples each parameter glide takes. Every SmoothedLowPass here is built with it, and
// the glide tests assume 512.
constexpr int glideLength = 512;

using LowPass = Dsp::Butterworth::Design::LowPass<6>;
using SmoothedLowPass = Dsp::SmoothedFilterDesign<LowPass, 2, Dsp::DirectFormII>;

Dsp::Params MakeParams (double sampleRate, double order, double cutoff)
{
    // Index 0 is the sample rate, 1 the order and 2 the cutoff, which is how getParams and
    // getTransitionParams are read below.
    return { sampleRate, order, cutoff };
}

// Runs both channels of `left`/`right` through the filter in blocks of at
// most `blockSize` samples.
void ProcessInBlocks (Dsp::Filter& filter, std::vector<float>& left, std::vector<float>& right, size_t begin, size_t end, size_t blockSize)
{
    for (size_t start = begin; start < end; start += blockSize)
    {
        // The last block is shortened so the range ends exactly at end. When begin equals end,
        // nothing is processed.
        const size_t count = std::min (blockSize, end - start);
        float* channels[] = { left.data() + start, right.data() + start };
        filter.process (static_cast<int> (count), channels);
    }
}

// Deterministic noise in [-1, 1).
std::vector<float> Noise (size_t count, std::uint32_t seed)
{
    std::vector<float> values (count);
    for (auto& v : values)
    {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 keeps 24 bits, 0 to 16777215. Dividing by 8388608 gives 0 to just under 2, and
        // subtracting 1 gives the stated range.
        v = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    return values;
}

// Magnitude of an order-n Butterworth low-pass after the bilinear transform
// with prewarping: 1 / sqrt(1 + Ω^(2n)), Ω the prewarped frequency relative
// to the prewarped cutoff.
double ButterworthMagnitude (int order, double frequency, double cutoff, double sampleRate)
{
    // Prewarping makes omega exactly 1 at the cutoff, so the magnitude there is 1/sqrt(2) at every
    // order.
    const double omega = std::tan (pi * frequency / sampleRate) / std::tan (pi * cutoff / sampleRate);
    return 1.0 / std::sqrt (1.0 + std::pow (omega, 2.0 * order));
}

// Order-1 low-pass written from its closed form, f = tan(π·fc/fs):
// b0 = b1 = f / (1 + f), a1 = −(1 − f) / (1 + f), in direct form II with the
// alternating ±1e-8 offset. Its coefficients may change every sample.
struct FirstOrderReference
{
    double m1 = 0.0;
    double offset = 1e-8;

    float Process (float input, double sampleRate, double cutoff)
    {
        // Recomputed on every call so that the reference can follow a sample rate and cutoff that
        // change from one sample to the next during a glide.
        const double f = std::tan (pi * cutoff / sampleRate);
        const double b = f / (1.0 + f);
        const double a1 = -(1.0 - f) / (1.0 + f);
        // m1 holds the previous w. Since b0 equals b1, the output is b·(w + m1).
        const double w = input - a1 * m1 - offset;
        const double output = b * w + b * m1;
        m1 = w;
        offset = -offset;
        return static_cast<float> (output);
    }
};
} // namespace

TEST (ButterworthLowPass, FirstOrderCoefficientsForTheDefaultChipRateAndCutoff)
{
    SmoothedLowPass filter (glideLength);
    // With f = tan(π·3835/53266) ≈ 0.23013, b = 0.23013/1.23013 ≈ 0.187074 and a1 =
    // −0.76987/1.23013 ≈ −0.625853, the values checked below. The zero at −1 makes the response at
    // half the sample rate zero.
    filter.setParams (MakeParams (53266.0, 1.0, 3835.0));

    const Dsp::Cascade& cascade = filter.getDesign().getCascade();
    ASSERT_EQ (cascade.numSections, 1);
    const Dsp::Biquad& s = cascade.sections[0];
    EXPECT_NEAR (s.b0, 0.187074, 1e-6);
    EXPECT_NEAR (s.b1, 0.187074, 1e-6);
    EXPECT_EQ (s.b2, 0.0);
    EXPECT_EQ (s.a0, 1.0);
    EXPECT_NEAR (s.a1, -0.625853, 1e-6);
    EXPECT_EQ (s.a2, 0.0);
    EXPECT_NEAR (std::abs (filter.response (0.5)), 0.0, 1e-12);
}

// A stereo filter's two channels come out exactly as each channel alone
// through the design's cascade, at every order (one to three sections) and
// across blocks, including loud input and a silent stretch.
TEST (ButterworthLowPass, StereoChannelsMatchEachChannelAlone)
{
    for (int order = 1; order <= 6; ++order)
    {
        SmoothedLowPass filter (glideLength);
        filter.setParams (MakeParams (53266.0, order, 3835.0));
        const Dsp::Cascade& cascade = filter.getDesign().getCascade();

        std::vector<float> left = Noise (3000, 7), right = Noise (3000, 8);
        // Loud left input for the first 500 samples, and a silent right stretch from 1000 to 2500,
        // cover large values and the decay into silence in one run.
        for (size_t i = 0; i < 500; ++i)
            left[i] *= 30000.0f;
        std::fill (right.begin() + 1000, right.begin() + 2500, 0.0f);
        // Each reference starts from fresh state, like the filter, and runs sample by sample over
        // the whole signal.
        Dsp::DirectFormII alone[2];
        std::vector<float> want[2] = { left, right };
        for (int c = 0; c < 2; ++c)
            for (auto& sample : want[c])
                sample = static_cast<float> (alone[c].process (sample, cascade));

        // Blocks of 700 split the 3000 samples unevenly, so state must carry across process calls.
        // memcmp then demands bit-identical floats, not merely close ones.
        ProcessInBlocks (filter, left, right, 0, left.size(), 700);
        EXPECT_EQ (std::memcmp (left.data(), want[0].data(), left.size() * sizeof (float)), 0) << "order " << order;
        EXPECT_EQ (std::memcmp (right.data(), want[1].data(), right.size() * sizeof (float)), 0) << "order " << order;
    }
}

// Every order from 1 to 6 at a few rates: unit gain at 0 Hz, −3.01 dB at the
// cutoff and the Butterworth magnitude elsewhere, both from the design's
// response and from the filtered signal.
class ButterworthOrders : public testing::TestWithParam<int>
{
};

TEST_P (ButterworthOrders, UnitGainAtZeroHertzAndMinus3DecibelsAtTheCutoff)
{
    const int order = GetParam();
    struct Rates
    {
        double sampleRate;
        double cutoff;
    };
    const Rates rates[] = { { 53266.0, 3835.0 }, { 44100.0, 1000.0 }, { 53266.0, 10000.0 }, { 48000.0, 50.0 } };

    for (const auto& r : rates)
    {
        SCOPED_TRACE (testing::Message() << "fs " << r.sampleRate << ", fc " << r.cutoff);
        SmoothedLowPass filter (glideLength);
        filter.setParams (MakeParams (r.sampleRate, order, r.cutoff));

        // Each section holds up to two poles, so odd orders need a first-order section: order 5
        // gives 3 sections, and so does order 6.
        EXPECT_EQ (filter.getDesign().getCascade().numSections, (order + 1) / 2);
        EXPECT_NEAR (std::abs (filter.response (0.0)), 1.0, 1e-12);
        // response takes frequency as a fraction of the sample rate.
        EXPECT_NEAR (std::abs (filter.response (r.cutoff / r.sampleRate)), 1.0 / std::sqrt (2.0), 1e-9);
        for (double frequency : { r.cutoff / 4.0, r.cutoff * 2.0, r.sampleRate * 0.4 })
            EXPECT_NEAR (std::abs (filter.response (frequency / r.sampleRate)),
                         ButterworthMagnitude (order, frequency, r.cutoff, r.sampleRate),
                         1e-9)
                << "at " << frequency << " Hz";
        for (const auto& pz : filter.getPoleZeros())
        {
            EXPECT_LT (std::abs (pz.pole), 1.0);
            // Every pole inside the unit circle means the filter is stable. Every zero sits at z =
            // −1, which is half the sample rate.
            EXPECT_EQ (pz.zero, std::complex<double> (-1.0, 0.0));
        }

        // Left: a constant 1.0; right: a sine at the cutoff. Measured once
        // both have settled.
        const size_t length = 40000, settle = 20000;
        std::vector<float> left (length, 1.0f), right (length);
        for (size_t i = 0; i < length; ++i)
            right[i] = static_cast<float> (std::sin (2.0 * pi * r.cutoff * static_cast<double> (i) / r.sampleRate));
        ProcessInBlocks (filter, left, right, 0, length, 1024);

        // Once settled, unit gain at 0 Hz keeps the constant input at 1.0 to within 1e-6.
        for (size_t i = settle; i < length; ++i)
            ASSERT_NEAR (left[i], 1.0f, 1e-6f) << "sample " << i;

        // RMS over a whole number of periods.
        const double periods = std::floor (static_cast<double> (length - settle) * r.cutoff / r.sampleRate);
        // For fs 53266 and fc 3835, the 20000 settled samples hold 1439 whole periods, a window of
        // about 19987 samples. Using whole periods keeps a partial cycle from biasing the mean.
        const auto window = static_cast<size_t> (std::lround (periods * r.sampleRate / r.cutoff));
        double energy = 0.0;
        for (size_t i = length - window; i < length; ++i)
            energy += static_cast<double> (right[i]) * right[i];
        // A sine's peak is sqrt(2) times its RMS, so this recovers the amplitude. −3.0103 dB is
        // 20·log10(1/sqrt(2)).
        const double amplitude = std::sqrt (2.0 * energy / static_cast<double> (window));
        EXPECT_NEAR (20.0 * std::log10 (amplitude), -3.0103, 0.02);
    }
}

// Range(1, 7) excludes 7, giving orders 1 to 6.
INSTANTIATE_TEST_SUITE_P (Orders1To6, ButterworthOrders, testing::Range (1, 7));

TEST (ButterworthLowPass, RefusedParametersKeepThePreviousDesign)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite rates and cutoffs, and orders that are zero, fractional,
    // above six, NaN or huge.
    const Dsp::Params refused[] = {
        MakeParams (53266.0, 1.0, 0.0),
        MakeParams (53266.0, 1.0, -100.0),
        MakeParams (53266.0, 1.0, nan),
        MakeParams (53266.0, 1.0, inf),
        MakeParams (0.0, 1.0, 1000.0),
        MakeParams (-48000.0, 1.0, 1000.0),
        MakeParams (nan, 1.0, 1000.0),
        MakeParams (inf, 1.0, 1000.0),
        MakeParams (53266.0, 0.0, 1000.0),
        MakeParams (53266.0, 0.5, 1000.0),
        MakeParams (53266.0, 7.0, 1000.0),
        MakeParams (53266.0, nan, 1000.0),
        MakeParams (53266.0, 1e30, 1000.0),
    };

    const Dsp::Params accepted = MakeParams (53266.0, 2.0, 3835.0);
    for (const auto& params : refused)
    {
        SCOPED_TRACE (testing::Message() << "fs " << params[0] << ", order " << params[1] << ", fc " << params[2]);
        SmoothedLowPass filter (glideLength);
        filter.setParams (accepted);
        const Dsp::Biquad before = filter.getDesign().getCascade().sections[0];

        filter.setParams (params);

        // A refused setting leaves in place the stored parameters, the glide state and the
        // coefficients of the last accepted setting.
        EXPECT_EQ (filter.getParams(), accepted);
        EXPECT_EQ (filter.getRemainingSamples(), 0) << "a refused setting must not start a glide";
        const Dsp::Biquad& after = filter.getDesign().getCascade().sections[0];
        EXPECT_EQ (after.b0, before.b0);
        EXPECT_EQ (after.a1, before.a1);
        EXPECT_EQ (after.a2, before.a2);

        LowPass design;
        // A fresh design refuses the same parameters in setup and keeps an empty cascade.
        EXPECT_FALSE (design.setup (params));
        EXPECT_EQ (design.getCascade().numSections, 0);
    }
}

TEST (ButterworthLowPass, CutoffAtOrAboveHalfTheSampleRateIsHeldJustBelowIt)
{
    // 26633 is exactly half of 53266, and the larger cutoffs go well past it.
    for (int order : { 1, 2, 5, 6 })
        for (double cutoff : { 26633.0, 30000.0, 1e12 })
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", fc " << cutoff);
            SmoothedLowPass filter (glideLength);
            filter.setParams (MakeParams (53266.0, order, cutoff));

            // The stored cutoff is the one actually applied, lying between 0.49 of the rate and
            // half of it.
            const double stored = filter.getParams()[Dsp::cutoffParam];
            EXPECT_LT (stored, 53266.0 / 2.0);
            EXPECT_GT (stored, 0.49 * 53266.0);
            for (const auto& pz : filter.getPoleZeros())
                EXPECT_LT (std::abs (pz.pole), 1.0);
            EXPECT_NEAR (std::abs (filter.response (0.0)), 1.0, 1e-9);

            // Stable: an impulse dies away.
            std::vector<float> left (20000, 0.0f), right (20000, 0.0f);
            left[0] = right[0] = 1.0f;
            ProcessInBlocks (filter, left, right, 0, left.size(), 1024);
            // After 20000 samples of an impulse response, the left output is below 1e-6, which a
            // pole on or outside the unit circle would prevent.
            EXPECT_LT (std::fabs (left.back()), 1e-6f);
        }
}

// After a sound, silence must neither decay into subnormal numbers nor leave
// a constant offset from the anti-subnormal value in the output.
TEST (ButterworthLowPass, SilenceAfterASoundStaysCleanSilence)
{
    for (int order : { 1, 2, 3, 6 })
    {
        SCOPED_TRACE (testing::Message() << "order " << order);
        SmoothedLowPass filter (glideLength);
        filter.setParams (MakeParams (53266.0, order, 3835.0));
        std::vector<float> left (50000, 0.0f), right (50000, 0.0f);
        left[0] = right[0] = 1.0f;
        ProcessInBlocks (filter, left, right, 0, left.size(), 1024);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_NE (std::fpclassify (left[i]), FP_SUBNORMAL) << "sample " << i;
        for (size_t i = 10000; i < left.size(); ++i)
            ASSERT_LT (std::fabs (left[i]), 1e-12f) << "sample " << i;
    }
}

// Parameter glides, compared sample by sample with the closed-form order-1
// filter whose cutoff and sample rate follow the expected schedule: linear
// over 512 samples from wherever the previous glide had arrived.
struct GlideCase
{
    const char* name;
    Dsp::Params first;
    std::vector<std::pair<size_t, Dsp::Params>> changes;
    size_t length;
    size_t blockSize;
};

// Keeps test names readable: a case prints as its name.
void PrintTo (const GlideCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmoothedLowPassGlide : public testing::TestWithParam<GlideCase>
{
};

TEST_P (SmoothedLowPassGlide, FollowsTheLinearScheduleSampleBySample)
{
    const GlideCase& c = GetParam();

    // Expected sample rate and cutoff for every sample.
    std::vector<double> rates (c.length), cutoffs (c.length);
    {
        // Index 0 is the sample rate and index 2 the cutoff. The order stays 1 in every case.
        double rate = c.first[0], cutoff = c.first[2];
        double fromRate = rate, fromCutoff = cutoff, toRate = rate, toCutoff = cutoff;
        size_t glideStart = 0;
        bool gliding = false;
        size_t nextChange = 0;
        for (size_t i = 0; i < c.length; ++i)
        {
            if (nextChange < c.changes.size() && c.changes[nextChange].first == i)
            {
                // A new change starts from the value reached on the previous sample, so a glide
                // cut off half way restarts from there.
                fromRate = rate;
                fromCutoff = cutoff;
                toRate = c.changes[nextChange].second[0];
                toCutoff = c.changes[nextChange].second[2];
                glideStart = i;
                gliding = true;
                ++nextChange;
            }
            if (gliding)
            {
                // k is 1/512 on the change's own sample and 1 on its 512th sample. There gliding
                // ends and the target is held exactly.
                const double k = static_cast<double> (i - glideStart + 1) / glideLength;
                rate = fromRate + (toRate - fromRate) * k;
                cutoff = fromCutoff + (toCutoff - fromCutoff) * k;
                gliding = i - glideStart + 1 < glideLength;
            }
            rates[i] = rate;
            cutoffs[i] = cutoff;
        }
    }

    std::vector<float> left = Noise (c.length, 1), right = Noise (c.length, 2);
    std::vector<float> expectedLeft (c.length), expectedRight (c.length);
    FirstOrderReference referenceLeft, referenceRight;
    for (size_t i = 0; i < c.length; ++i)
    {
        expectedLeft[i] = referenceLeft.Process (left[i], rates[i], cutoffs[i]);
        expectedRight[i] = referenceRight.Process (right[i], rates[i], cutoffs[i]);
    }

    SmoothedLowPass filter (glideLength);
    filter.setParams (c.first);
    EXPECT_EQ (filter.getRemainingSamples(), 0) << "the first setting applies at once";

    size_t position = 0;
    for (const auto& [at, params] : c.changes)
    {
        // Processing stops just before each change so that setParams lands on the scheduled
        // sample.
        ProcessInBlocks (filter, left, right, position, at, c.blockSize);
        position = at;
        if (at > 0)
        {
            // The filter's transition parameters must match the schedule for the last processed
            // sample.
            EXPECT_NEAR (filter.getTransitionParams()[0], rates[at - 1], 1e-6) << "before the change at " << at;
            EXPECT_NEAR (filter.getTransitionParams()[2], cutoffs[at - 1], 1e-6) << "before the change at " << at;
        }
        filter.setParams (params);
        // Every accepted change, even in the middle of a glide, resets the countdown to the full
        // 512 samples.
        EXPECT_EQ (filter.getRemainingSamples(), glideLength);
    }
    ProcessInBlocks (filter, left, right, position, c.length, c.blockSize);

    for (size_t i = 0; i < c.length; ++i)
    {
        // A tolerance of 1e-6 is used rather than exact equality, since the filter's coefficients
        // come from its design while the reference computes its own.
        ASSERT_NEAR (left[i], expectedLeft[i], 1e-6f) << "left sample " << i;
        ASSERT_NEAR (right[i], expectedRight[i], 1e-6f) << "right sample " << i;
    }

    // Arrived exactly at the last setting.
    EXPECT_EQ (filter.getRemainingSamples(), 0);
    EXPECT_EQ (filter.getTransitionParams(), filter.getParams());
}

INSTANTIATE_TEST_SUITE_P (
    Glides,
    SmoothedLowPassGlide,
    testing::Values (
        GlideCase { "FirstSettingIsImmediate", MakeParams (53266.0, 1.0, 3835.0), {}, 2000, 1024 },
        GlideCase { "CutoffDown", MakeParams (53266.0, 1.0, 3835.0), { { 300, MakeParams (53266.0, 1.0, 1000.0) } }, 1500, 100 },
        GlideCase { "CutoffDownInOneLargeBlock", MakeParams (53266.0, 1.0, 3835.0), { { 0, MakeParams (53266.0, 1.0, 1000.0) } }, 1500, 1500 },
        GlideCase { "CutoffDownSampleBySample", MakeParams (53266.0, 1.0, 3835.0), { { 0, MakeParams (53266.0, 1.0, 1000.0) } }, 700, 1 },
        GlideCase { "RestartHalfWay",
                    MakeParams (53266.0, 1.0, 3835.0),
                    { { 0, MakeParams (53266.0, 1.0, 1000.0) }, { 256, MakeParams (53266.0, 1.0, 2000.0) } },
                    1500,
                    100 },
        GlideCase { "SampleRate", MakeParams (53266.0, 1.0, 3835.0), { { 10, MakeParams (44100.0, 1.0, 3835.0) } }, 1500, 64 },
        GlideCase { "SampleRateAndCutoff", MakeParams (53266.0, 1.0, 3835.0), { { 0, MakeParams (48611.0, 1.0, 8000.0) } }, 1500, 480 }),
    [] (const testing::TestParamInfo<GlideCase>& info) { return std::string (info.param.name); });

TEST (SmoothedLowPass, GlideReachesTheTargetCutoffAfter512SamplesInLinearSteps)
{
    SmoothedLowPass filter (glideLength);
    filter.setParams (MakeParams (53266.0, 1.0, 3835.0));
    filter.setParams (MakeParams (53266.0, 1.0, 1000.0));

    // (1000 − 3835) / 512 ≈ −5.537 per sample.
    const double step = (1000.0 - 3835.0) / 512.0;
    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    const size_t checkpoints[] = { 1, 100, 256, 511, 512 };
    size_t done = 0;
    for (size_t at : checkpoints)
    {
        ProcessInBlocks (filter, left, right, done, at, 1024);
        done = at;
        EXPECT_NEAR (filter.getTransitionParams()[2], 3835.0 + step * static_cast<double> (at), 1e-9) << "after " << at;
        // The remaining count falls by one per processed sample and reaches 0 after 512.
        EXPECT_EQ (filter.getRemainingSamples(), 512 - static_cast<int> (at));
    }
    // The last glide sample lands exactly on the target, not merely near it.
    EXPECT_EQ (filter.getTransitionParams()[2], 1000.0);

    // A new setting after 256 samples of a glide glides from where it got to.
    SmoothedLowPass restarted (glideLength);
    restarted.setParams (MakeParams (53266.0, 1.0, 3835.0));
    restarted.setParams (MakeParams (53266.0, 1.0, 1000.0));
    ProcessInBlocks (restarted, left, right, 0, 256, 1024);
    restarted.setParams (MakeParams (53266.0, 1.0, 2000.0));
    ProcessInBlocks (restarted, left, right, 0, 256, 1024);
    // 256 steps of −5.537 reach 2417.5. The new glide to 2000 is half done after another 256
    // samples, at 2208.75.
    EXPECT_NEAR (restarted.getTransitionParams()[2], 2417.5 + (2000.0 - 2417.5) / 2.0, 1e-9);
    ProcessInBlocks (restarted, left, right, 0, 256, 1024);
    EXPECT_EQ (restarted.getTransitionParams()[2], 2000.0);
    EXPECT_EQ (restarted.getRemainingSamples(), 0);
}

#include "Chips/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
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

// Synth::Quantize with the step count already rounded to single precision
// (q) and its exact reciprocal (0 when it has none).
float quantizeBy (double mix, double q, double reciprocal)
{
    // 0 steps per unit tends to silence; avoid 0 / 0.
    if (q == 0.0)
        return 0.0f;
    // The usual step counts are powers of two: a multiplication then gives
    // the quotient exactly, without the division's latency.
    const auto steps32 = truncateToInt32 (mix * q);
    return static_cast<float> (reciprocal != 0.0 ? steps32 * reciprocal : steps32 / q);
}
} // namespace

Synth::Synth()
{
    Reset();
}

float Synth::Quantize (double mix, double steps)
{
    const auto q = static_cast<double> (static_cast<float> (steps));
    return quantizeBy (mix, q, exactReciprocal (q));
}

std::int32_t Synth::DacSample() const
{
    return DacSampleOf (dacValue);
}

std::int32_t Synth::DacSampleOf (std::int32_t value)
{
    // Widened so that out-of-range values written by a caller cannot
    // overflow the shift.
    const std::int64_t sample = static_cast<std::int64_t> (value) * 256 - 32768;
    return static_cast<std::int32_t> (std::clamp<std::int64_t> (sample, -32767, 32767));
}

namespace
{
// lowerBelow (Synth::ToUnit (samples[i]), threshold, offset) for i < n, two
// at a time where SSE2 is there: each lane takes the scalar path's operations
// (int to double, the product, rounding to single precision and back, the
// compare, and a subtraction of the offset or of +0).
void ladderOfSamples (const std::int32_t* samples, double* values, int n, double threshold, double offset)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd (1.0 / 32767.0);
    const __m128d below = _mm_set1_pd (threshold);
    const __m128d lower = _mm_set1_pd (offset);
    for (; i + 2 <= n; i += 2)
    {
        const __m128i pair = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (samples + i));
        const __m128d unit = _mm_cvtps_pd (_mm_cvtpd_ps (_mm_mul_pd (_mm_cvtepi32_pd (pair), scale)));
        _mm_storeu_pd (values + i, _mm_sub_pd (unit, _mm_and_pd (_mm_cmplt_pd (unit, below), lower)));
    }
#endif
    for (; i < n; ++i)
        values[i] = lowerBelow (Synth::ToUnit (samples[i]), threshold, offset);
}

// quantizeBy (mixes[i], q, reciprocal) for i < n into out, two at a time
// where SSE2 is there and both products lie inside the int32 range (the
// truncation then needs none of truncateToInt32's care).
void quantizeAll (const double* mixes, float* out, int n, double q, double reciprocal)
{
    int i = 0;
#if defined(__SSE2__)
    if (q != 0.0 && reciprocal != 0.0)
    {
        const __m128d steps = _mm_set1_pd (q);
        const __m128d scale = _mm_set1_pd (reciprocal);
        const __m128d low = _mm_set1_pd (-2147483648.0);
        const __m128d high = _mm_set1_pd (2147483647.0);
        for (; i + 2 <= n; i += 2)
        {
            const __m128d product = _mm_mul_pd (_mm_loadu_pd (mixes + i), steps);
            const __m128d inside = _mm_and_pd (_mm_cmpgt_pd (product, low), _mm_cmplt_pd (product, high));
            if (_mm_movemask_pd (inside) != 3)
            {
                out[i] = quantizeBy (mixes[i], q, reciprocal);
                out[i + 1] = quantizeBy (mixes[i + 1], q, reciprocal);
                continue;
            }
            const __m128d truncated = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (product));
            _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_cvtpd_ps (_mm_mul_pd (truncated, scale)));
        }
    }
#endif
    for (; i < n; ++i)
        out[i] = quantizeBy (mixes[i], q, reciprocal);
}
} // namespace

bool Synth::LadderColumn (int c, int n, const std::int32_t* dac)
{
    const double threshold = ladderThreshold;
    const double offset = ladderOffset;
    double* column = runColumns[c];
    if (c == 5 && dacEnabled)
    {
        for (int i = 0; i < n; ++i)
            runDacSample[i] = DacSampleOf (dac[i]);
        ladderOfSamples (runDacSample, column, n, threshold, offset);
        return false;
    }
    const std::int32_t* outputs = runOutput[c];
    if (std::all_of (outputs, outputs + n, [] (std::int32_t v) { return v == 0; }))
        return true;
    ladderOfSamples (outputs, column, n, threshold, offset);
    return false;
}

namespace
{
// mix[i] = ((0 + columns[0][i]) + columns[1][i]) + ... for `count` columns,
// the sum formed in that order for every i.
template <int count>
void sumColumns (const double* const* columns, double* __restrict mix, int n)
{
    const double* c[count > 0 ? count : 1] = {};
    for (int k = 0; k < count; ++k)
        c[k] = columns[k];
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < count; ++k)
            sum += c[k][i];
        mix[i] = sum;
    }
}

void sumColumns (const double* const* columns, int count, double* mix, int n)
{
    switch (count)
    {
        case 0: sumColumns<0> (columns, mix, n); break;
        case 1: sumColumns<1> (columns, mix, n); break;
        case 2: sumColumns<2> (columns, mix, n); break;
        case 3: sumColumns<3> (columns, mix, n); break;
        case 4: sumColumns<4> (columns, mix, n); break;
        case 5: sumColumns<5> (columns, mix, n); break;
        default: sumColumns<6> (columns, mix, n); break;
    }
}
} // namespace

void Synth::MixRun (int n, const std::int32_t* dac, float* outLeft, float* outRight, float* const* channelOut)
{
    // A side that is switched off, and a channel whose outputs were all 0,
    // carry the ladder's value of 0. With the usual settings that is +0,
    // and adding +0 changes no sum here (a sum that starts at +0 never
    // becomes -0), so such columns are left out.
    const double silentLevel = lowerBelow (ToUnit (0), ladderThreshold, ladderOffset);
    const bool silentAddsNothing = silentLevel == 0.0 && ! std::signbit (silentLevel);
    bool silentFilled = false;

    // Each side's addends in channel order: a channel's column of values,
    // or a column of the silent level.
    const double* left[6];
    const double* right[6];
    int leftCount = 0, rightCount = 0;
    for (int c = 0; c < 6; ++c)
    {
        const bool silent = LadderColumn (c, n, dac);
        if (! channelMute[c])
        {
            auto addend = [&] (bool enabled) -> const double* {
                if (enabled && ! silent)
                    return runColumns[c];
                if (silentAddsNothing)
                    return nullptr;
                if (! silentFilled)
                    std::fill (runSilent, runSilent + n, silentLevel);
                silentFilled = true;
                return runSilent;
            };
            if (const double* column = addend (channels[c].leftEnabled))
                left[leftCount++] = column;
            if (const double* column = addend (channels[c].rightEnabled))
                right[rightCount++] = column;
        }
        if (channelOut != nullptr)
        {
            float* values = channelOut[c];
            if (silent)
                std::fill (values, values + n, static_cast<float> (silentLevel));
            else
                for (int i = 0; i < n; ++i)
                    values[i] = static_cast<float> (runColumns[c][i]);
        }
    }

    double* mixLeft = runMix[0];
    double* mixRight = runMix[1];
    sumColumns (left, leftCount, mixLeft, n);
    sumColumns (right, rightCount, mixRight, n);

    const auto q = static_cast<double> (static_cast<float> (quantizer));
    const double reciprocal = exactReciprocal (q);
    quantizeAll (mixLeft, outLeft, n, q, reciprocal);
    quantizeAll (mixRight, outRight, n, q, reciprocal);
}

void Synth::SplitRun (int n, const std::int32_t* dacBytes, double* const* stemLeft, double* const* stemRight)
{
    const double silentLevel = lowerBelow (ToUnit (0), ladderThreshold, ladderOffset);
    const auto q = static_cast<double> (static_cast<float> (quantizer));
    const double reciprocal = exactReciprocal (q);

    for (int c = 0; c < 6; ++c)
    {
        const bool dac = c == 5 && dacEnabled;
        const bool silent = LadderColumn (c, n, dacBytes);
        const double* column = runColumns[c];
        // The DAC drives the chip's output directly, past the quantizer.
        const double silentValue = dac ? silentLevel : quantizeBy (silentLevel, q, reciprocal);
        auto side = [&] (double* values, bool enabled) {
            if (! enabled || silent)
                std::fill (values, values + n, silentValue);
            else if (dac)
                std::copy (column, column + n, values);
            else
                for (int i = 0; i < n; ++i)
                    values[i] = quantizeBy (column[i], q, reciprocal);
        };
        side (stemLeft[c], channels[c].leftEnabled);
        side (stemRight[c], channels[c].rightEnabled);
    }
}

void Synth::RenderOneCycle (float& left, float& right, float* channelOut)
{
    AdvanceOneCycle();
    for (int c = 0; c < 6; ++c)
        runOutput[c][0] = channels[c].output;
    float* const values[6] = { channelOut, channelOut + 1, channelOut + 2, channelOut + 3, channelOut + 4, channelOut + 5 };
    MixRun (1, &dacValue, &left, &right, channelOut != nullptr ? values : nullptr);
}

void Synth::RenderChannelsOneCycle (double* left, double* right)
{
    AdvanceOneCycle();
    for (int c = 0; c < 6; ++c)
        runOutput[c][0] = channels[c].output;
    double* const stemLeft[6] = { left, left + 1, left + 2, left + 3, left + 4, left + 5 };
    double* const stemRight[6] = { right, right + 1, right + 2, right + 3, right + 4, right + 5 };
    SplitRun (1, &dacValue, stemLeft, stemRight);
}

void Synth::RenderCycles (int n, const std::int32_t* dacBytes, float* left, float* right, float* const* channelOut)
{
    for (int done = 0; done < n; done += maxRun)
    {
        const int m = std::min (maxRun, n - done);
        RenderRun (m);
        float* values[6] = {};
        if (channelOut != nullptr)
            for (int c = 0; c < 6; ++c)
                values[c] = channelOut[c] + done;
        MixRun (m, dacBytes + done, left + done, right + done, channelOut != nullptr ? values : nullptr);
    }
}

void Synth::RenderChannelCycles (int n, const std::int32_t* dacBytes, double* const* left, double* const* right)
{
    for (int done = 0; done < n; done += maxRun)
    {
        const int m = std::min (maxRun, n - done);
        RenderRun (m);
        double* stemLeft[6];
        double* stemRight[6];
        for (int c = 0; c < 6; ++c)
        {
            stemLeft[c] = left[c] + done;
            stemRight[c] = right[c] + done;
        }
        SplitRun (m, dacBytes + done, stemLeft, stemRight);
    }
}

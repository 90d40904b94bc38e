#pragma once

#include <juce_core/juce_core.h>

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The audio writers' 32-bit integer input from float samples: full scale
// 1.0 to INT_MAX, rounded to nearest by juce::roundToInt, with everything at
// or beyond ±1.0 clipped to the int range's ends. It is the conversion
// juce::AudioFormatWriter::writeFromFloatArrays makes, done by the export
// itself because that function allocates and clears a scratch buffer on
// every call.
inline int toFixedPoint (float value)
{
    constexpr int fullScale = std::numeric_limits<int>::max();
    const double sample = value;
    if (sample <= -1.0)
        return std::numeric_limits<int>::min();
    if (sample >= 1.0)
        return fullScale;
    return juce::roundToInt (fullScale * sample);
}

// The same for `count` samples.
inline void toFixedPoint (const float* samples, int* fixed, int count)
{
    int i = 0;
#if defined(__SSE2__)
    // Two at a time: inside (-1, 1) the product is well within the int
    // range, where rounding to nearest (ties to even, as roundToInt's
    // addition of 1.5 × 2^52 rounds) gives roundToInt's result.
    const __m128d scale = _mm_set1_pd (std::numeric_limits<int>::max());
    const __m128d low = _mm_set1_pd (-1.0);
    const __m128d high = _mm_set1_pd (1.0);
    for (; i + 2 <= count; i += 2)
    {
        const __m128d pair = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (samples + i))));
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpgt_pd (pair, low), _mm_cmplt_pd (pair, high))) != 3)
        {
            fixed[i] = toFixedPoint (samples[i]);
            fixed[i + 1] = toFixedPoint (samples[i + 1]);
            continue;
        }
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (fixed + i), _mm_cvtpd_epi32 (_mm_mul_pd (pair, scale)));
    }
#endif
    for (; i < count; ++i)
        fixed[i] = toFixedPoint (samples[i]);
}

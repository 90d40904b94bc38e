#include "Export/FixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The batch conversion gives, sample by sample, what the writers' own
// conversion gives: roundToInt of the sample at full scale INT_MAX, the ends
// of the int range at and beyond ±1.0. The values sit at every position of a
// batch, so both the paired and the single path meet each of them.
TEST (FixedPoint, EverySampleConvertsAsTheWritersOwnConversion)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int intMin = std::numeric_limits<int>::min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> values = { 0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, infinity, -infinity, nan,
                                        std::nextafter (1.0f, 0.0f), std::nextafter (-1.0f, 0.0f), 1e-30f, -1e-30f,
                                        0.123456f, -0.987654f };
    for (size_t shift = 0; shift < 3; ++shift)
    {
        std::vector<float> samples (shift, 0.25f);
        samples.insert (samples.end(), values.begin(), values.end());
        // And many ordinary samples, whose products have every fraction.
        std::uint32_t seed = 7;
        for (int i = 0; i < 1000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            samples.push_back ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }
        std::vector<int> fixed (samples.size(), 12345);
        toFixedPoint (samples.data(), fixed.data(), (int) samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double sample = samples[i];
            const int expected = sample <= -1.0  ? intMin
                                 : sample >= 1.0 ? intMax
                                                 : juce::roundToInt ((double) intMax * sample);
            EXPECT_EQ (fixed[i], expected) << "sample " << samples[i] << " at " << i;
        }
    }
}

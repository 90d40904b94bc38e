#include "Engine/ResamplerKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Channel signals of several kinds, chosen by the channel's number: plain
// noise; noise with stretches of -0 and of denormals; nothing but -0; values
// so large that the sums overflow to infinities and then to NaN; noise with
// one NaN. Every NaN a channel comes to is of one kind, so the results can be
// compared bit for bit.
std::vector<float> ChannelSignal (int channel, size_t length)
{
    std::vector<float> values (length);
    std::uint32_t seed = 12345u + 977u * (std::uint32_t) channel;
    for (size_t i = 0; i < length; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) (seed >> 8) / 8388608.0f - 1.0f;
        switch (channel % 5)
        {
            case 0: values[i] = noise; break;
            case 1: values[i] = (i / 50) % 3 == 0 ? -0.0f : (i / 50) % 3 == 1 ? noise * 1e-39f : noise; break;
            case 2: values[i] = -0.0f; break;
            case 3: values[i] = noise < 0 ? -3e38f : 3e38f; break;
            default: values[i] = i == length / 2 ? std::numeric_limits<float>::quiet_NaN() : noise; break;
        }
    }
    return values;
}

struct Result
{
    std::vector<std::vector<float>> outputs;
    double time;
    int produced;
};

enum class Way
{
    together,
    inPlaceTogether,
    inPlaceOneByOne
};

// Converts `inputs` in one pass starting at `time`, all channels together
// (with Convert or ConvertInPlace) or one at a time with ConvertInPlace.
Result ConvertPass (Way way, double factor, double time, int inputCount, const std::vector<std::vector<float>>& inputs)
{
    const int channels = (int) inputs.size();
    const int length = (int) inputs[0].size();
    const auto room = (size_t) (inputCount * 6.0 + 2);
    Result run { std::vector<std::vector<float>> ((size_t) channels, std::vector<float> (room, -1.0f)), time, 0 };
    std::vector<const float*> in;
    std::vector<float*> out;
    for (int c = 0; c < channels; ++c)
    {
        in.push_back (inputs[(size_t) c].data());
        out.push_back (run.outputs[(size_t) c].data());
    }

    if (way == Way::together)
        run.produced = ResamplerKernel::Convert (factor, run.time, inputCount, length, in.data(), out.data(), channels);
    else if (way == Way::inPlaceTogether)
        run.produced = ResamplerKernel::ConvertInPlace (factor, run.time, inputCount, in.data(), out.data(), channels);
    else
        for (int c = 0; c < channels; ++c)
        {
            run.time = time;
            run.produced = ResamplerKernel::ConvertInPlace (factor, run.time, inputCount, &in[(size_t) c], &out[(size_t) c], 1);
        }
    return run;
}
} // namespace

// However the channels of a pass are grouped (in vector lanes, in groups of
// four, two or one, with lanes left empty), every channel comes out exactly
// as converted alone. The inputs hold no more history than a pass needs, so
// that the address sanitizer sees any read beyond them.
TEST (ResamplerKernel, GroupsOfAnySizeConvertEachChannelAsAlone)
{
    const double factors[] = { 0.1, 0.1000001, 0.37, 0.5, 48000.0 / 53266.0, 0.9999, 1.0, 1.0001, 4.0 / 3.0, 2.0, 6.0 };
    const int channelCounts[] = { 2, 3, 4, 5, 8, 13, 20, 21, 32 };

    for (double factor : factors)
    {
        // The history the caller keeps on each side of the positions.
        const int history = (int) ((ResamplerKernel::crossings + 1) / 2 / std::min (factor, 1.0)) + 1;
        // Long enough for the window to be refilled.
        const int inputCount = 2500;
        const int length = history + inputCount + history;
        const double time = history + 0.37;

        for (int channels : channelCounts)
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << channels << " channels");
            std::vector<std::vector<float>> inputs;
            for (int c = 0; c < channels; ++c)
                inputs.push_back (ChannelSignal (c, (size_t) length));

            const Result alone = ConvertPass (Way::inPlaceOneByOne, factor, time, inputCount - 1, inputs);
            ASSERT_GT (alone.produced, 0);
            for (Way way : { Way::together, Way::inPlaceTogether })
            {
                const Result grouped = ConvertPass (way, factor, time, inputCount - 1, inputs);
                ASSERT_EQ (grouped.produced, alone.produced);
                ASSERT_EQ (grouped.time, alone.time);
                const size_t bytes = (size_t) alone.produced * sizeof (float);
                for (size_t c = 0; c < (size_t) channels; ++c)
                    ASSERT_EQ (0, std::memcmp (grouped.outputs[c].data(), alone.outputs[c].data(), bytes))
                        << "channel " << c << (way == Way::together ? "" : ", in place");
            }
        }
    }
}

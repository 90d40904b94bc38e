/*
 * Checks Channel::UpdateOutput against standalone Operator copies. For each of the eight
 * algorithms, the expected operator outputs are built by feeding each operator the flooring half
 * of its listed modulators' summed outputs. The expected channel output is four times the carrier
 * sum, clamped to ±32767. Further tests cover symmetric clamping and panning, the feedback history
 * shift, and the AM triangle and sensitivity.
 */
#include "Chips/Channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace
{
// (S >> 1) & 0x3FF with a flooring shift, written out independently of the
// code under test.
unsigned halfAsPhase (int sum)
{
    // Example: sum -3 gives -((1 + 3) / 2) = -2, the floor of -1.5, which masks to 1022; plain
    // division would give -1.
    const int half = sum >= 0 ? sum / 2 : -((1 - sum) / 2);
    return static_cast<unsigned> (half) & 0x3FF;
}

// Connections of the eight algorithms: for operators 2-4 the operators whose
// outputs are summed into its modulation input (bit 0 = operator 1), and the
// carriers summed into the channel.
struct AlgorithmCase
{
    unsigned algorithm;
    unsigned inputs[3];
    unsigned carriers;
};

// Reading a row: algorithm 4 feeds operator 2 from operator 1 and operator 4 from operator 3,
// leaves operator 3 unmodulated, and sums operators 2 and 4 (0b1010) into the channel.
const AlgorithmCase algorithms[] = {
    { 0, { 0b0001, 0b0010, 0b0100 }, 0b1000 }, { 1, { 0b0000, 0b0011, 0b0100 }, 0b1000 },
    { 2, { 0b0000, 0b0010, 0b0101 }, 0b1000 }, { 3, { 0b0001, 0b0000, 0b0110 }, 0b1000 },
    { 4, { 0b0001, 0b0000, 0b0100 }, 0b1010 }, { 5, { 0b0001, 0b0001, 0b0001 }, 0b1110 },
    { 6, { 0b0001, 0b0000, 0b0000 }, 0b1110 }, { 7, { 0b0000, 0b0000, 0b0000 }, 0b1111 },
};

TEST (ChannelAlgorithms, ModulationAndCarriersFollowTheConnectionTable)
{
    for (const auto& a : algorithms)
    {
        for (unsigned variant = 0; variant < 8; ++variant)
        {
            Channel channel { 0 };
            channel.algorithm = a.algorithm;
            for (unsigned i = 0; i < 4; ++i)
            {
                Operator& op = channel.operators[i];
                op.egState = EnvelopeState::decay;
                op.egLevel = 0;
                // Stays in 0-23; e.g. variant 2, operator 3 gives (6 + 10) % 24 = 16.
                op.totalLevel = (variant * 3 + i * 5) % 24;
                // A 10-bit phase placed above ten low bits: variant 1, operator 2 gives (131 +
                // 257) & 0x3FF = 388, stored as 388 << 10.
                op.phase = ((variant * 131 + i * 257) & 0x3FF) << 10;
            }

            // Expected values from standalone copies of the operators, fed
            // with the modulation the table prescribes.
            Operator expected[4] = { channel.operators[0], channel.operators[1], channel.operators[2],
                                     channel.operators[3] };
            expected[0].ComputeOutput (0, 126, 0);
            // Operators are computed in order because every input mask names only lower-numbered
            // operators, whose expected outputs are then already final.
            for (unsigned i = 1; i < 4; ++i)
            {
                int sum = 0;
                for (unsigned j = 0; j < 4; ++j)
                    if (a.inputs[i - 1] & (1u << j))
                        sum += expected[j].output;
                expected[i].ComputeOutput (a.inputs[i - 1] != 0 ? halfAsPhase (sum) : 0, 126, 0);
            }
            int carrierSum = 0;
            for (unsigned j = 0; j < 4; ++j)
                if (a.carriers & (1u << j))
                    carrierSum += expected[j].output;

            channel.UpdateOutput (0);
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_EQ (channel.operators[i].output, expected[i].output)
                    << "algorithm " << a.algorithm << " variant " << variant << " operator " << i + 1;
            // Example: a carrier sum of 9000 gives 36000, clamped to 32767.
            EXPECT_EQ (channel.output, std::clamp (4 * carrierSum, -32767, 32767))
                << "algorithm " << a.algorithm << " variant " << variant;
        }
    }
}

TEST (ChannelAlgorithms, FourFullCarriersClampSymmetrically)
{
    Channel channel { 0 };
    channel.algorithm = 7;
    for (auto& op : channel.operators)
    {
        op.egState = EnvelopeState::decay;
        op.egLevel = 0;
        op.phase = 255u << 10;
    }
    channel.UpdateOutput (0);
    EXPECT_EQ (channel.output, 32767);
    for (auto& op : channel.operators)
        op.phase = (512u + 255u) << 10;
    channel.UpdateOutput (0);
    EXPECT_EQ (channel.output, -32767);
    EXPECT_EQ (channel.outputLeft, -32767);
    EXPECT_EQ (channel.outputRight, -32767);

    // Disabling the left side zeroes only outputLeft; the right side keeps the clamped value.
    channel.leftEnabled = false;
    channel.UpdateOutput (0);
    EXPECT_EQ (channel.outputLeft, 0);
    EXPECT_EQ (channel.outputRight, -32767);
}

TEST (ChannelFeedback, HistorySumShiftedByTenMinusFeedback)
{
    // Each modulation is (older + newer) shifted right by 10 - feedback, floored and masked to 10
    // bits. Feedback 0 expects 0 rather than 3000 >> 10 = 2, so zero switches feedback off.
    const struct
    {
        unsigned feedback;
        std::int32_t older, newer;
        unsigned modulation;
    } cases[] = {
        { 0, 1000, 2000, 0 },
        { 7, 1000, 2000, 375 },     // 3000 >> 3
        { 7, -1000, -2000, 649 },   // floor(-3000 / 8) = -375 → 10 bits
        { 1, 3000, 3000, 11 },      // 6000 >> 9
        { 4, 8168, 8168, 255 },     // 16336 >> 6 = 255
    };
    for (const auto& c : cases)
    {
        Channel channel { 0 };
        channel.algorithm = 7;
        channel.feedback = c.feedback;
        channel.feedbackHistory[0] = c.older;
        channel.feedbackHistory[1] = c.newer;
        Operator& op1 = channel.operators[0];
        op1.egState = EnvelopeState::decay;
        op1.egLevel = 0;
        op1.phase = 0;

        Operator expected = op1;
        expected.ComputeOutput (c.modulation, 126, 0);
        channel.UpdateOutput (0);
        EXPECT_EQ (op1.output, expected.output) << "feedback " << c.feedback << " history " << c.older << ", " << c.newer;
        // The history shifts: the newer value moves to the older slot, and operator 1's fresh
        // output becomes the newer.
        EXPECT_EQ (channel.feedbackHistory[0], c.newer);
        EXPECT_EQ (channel.feedbackHistory[1], op1.output);
    }
}

TEST (ChannelAmplitudeModulation, TriangleOverTheLfoPeriod)
{
    const struct
    {
        // Expected triangle: 126 falls by 2 per count to 0 at 0x3F, then rises from 0x40 back to
        // 126 at 0x7F; 0x80 repeats 0x00.
        unsigned lfoCounter, am;
    } cases[] = { { 0x00, 126 }, { 0x01, 124 }, { 0x3F, 0 }, { 0x40, 0 }, { 0x41, 2 }, { 0x7F, 126 }, { 0x80, 126 } };
    for (const auto& c : cases)
        EXPECT_EQ (Channel::AmplitudeModulation (c.lfoCounter), c.am) << std::hex << c.lfoCounter;
}

TEST (ChannelAmplitudeModulation, AppliesThroughTheChannelSensitivity)
{
    for (unsigned ams = 0; ams < 4; ++ams)
    {
        Channel channel { 0 };
        channel.algorithm = 7;
        channel.ams = ams;
        Operator& op4 = channel.operators[3];
        op4.egState = EnvelopeState::decay;
        op4.egLevel = 0;
        op4.phase = 200u << 10;
        op4.amEnabled = true;

        Operator reference = op4;
        reference.amEnabled = false;
        // AM acts as extra envelope attenuation: 126 shifted right by the sensitivity's table
        // entry. The reference therefore adds that by hand with AM off.
        reference.egLevel = 126u >> Operator::amShiftTable[ams];
        reference.ComputeOutput (0, 0, 0);

        channel.UpdateOutput (0); // LFO stopped: am = 126
        EXPECT_EQ (op4.output, reference.output) << "ams " << ams;
    }
}
} // namespace

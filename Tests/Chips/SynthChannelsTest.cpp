#include "Chips/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
// Three channels sounding at different pitches and pannings (algorithm 7,
// all four operators at full level); channels 4 to 6 silent.
void soundThreeChannels (Synth& synth)
{
    for (int c = 0; c < 3; ++c)
    {
        Channel& channel = synth.channels[c];
        channel.algorithm = 7;
        channel.fNumber = 600 + 250u * (unsigned) c;
        channel.block = 4;
        channel.leftEnabled = c != 1;
        channel.rightEnabled = c != 2;
        for (auto& op : channel.operators)
        {
            op.multiple = 1 + (unsigned) c;
            op.attackRate = 31;
            op.totalLevel = 20;
            op.keyOn = true;
        }
    }
}
} // namespace

TEST (SynthChannels, TheChannelsSumToTheMixWithinOneQuantizerStepEach)
{
    Synth mixed, separate;
    soundThreeChannels (mixed);
    soundThreeChannels (separate);
    const double step = 1.0 / 128.0;
    double largest = 0;
    for (int cycle = 0; cycle < 4000; ++cycle)
    {
        float left = 0, right = 0, channelOut[6];
        mixed.RenderOneCycle (left, right, channelOut);
        double l[6], r[6];
        separate.RenderChannelsOneCycle (l, r);

        double sumLeft = 0, sumRight = 0;
        for (int c = 0; c < 6; ++c)
        {
            // Each channel on its own is a whole number of steps.
            EXPECT_EQ (l[c] * 128.0, std::trunc (l[c] * 128.0));
            sumLeft += l[c];
            sumRight += r[c];
        }
        // Channel 2 sounds on the right only, channel 3 on the left only: their
        // other sides hold a silent channel's value.
        EXPECT_EQ (l[1], l[3]);
        EXPECT_EQ (r[2], r[3]);
        // One truncation per channel plus one for the mix.
        EXPECT_LT (std::abs (sumLeft - left), 7 * step);
        EXPECT_LT (std::abs (sumRight - right), 7 * step);
        largest = std::max (largest, std::abs (sumLeft - left));
    }
    EXPECT_GT (largest, 0.0); // the two ways do differ at times
}

TEST (SynthChannels, TheDacOnChannelSixIsNotQuantizedAndKeepsItsPanning)
{
    Synth synth;
    synth.ladderThreshold = 0.0001; // positive, as the tweaks panel leaves it: 0 is lowered
    synth.dacEnabled = true;
    synth.dacValue = 0x81; // (0x81 << 8) - 32768 = 256
    synth.channels[5].rightEnabled = false;
    double l[6], r[6];
    synth.RenderChannelsOneCycle (l, r);
    EXPECT_EQ (l[5], (double) (256.0f / 32767.0f)); // not the 1/128 the quantizer would make of it
    EXPECT_EQ (r[5], 0.0 - 0.024);                    // the silent side: 0 through the ladder, unquantized
    EXPECT_EQ (l[0], -3.0 / 128.0);                   // a silent FM channel: -0.024 quantized
}

TEST (SynthChannels, TheQuantizerDividesWhenTheStepCountIsNoPowerOfTwo)
{
    EXPECT_EQ (Synth::Quantize (1.0 / 3.0, 100), (float) (33.0 / 100.0));
    EXPECT_EQ (Synth::Quantize (-0.999, 127), (float) (-126.0 / 127.0));
    EXPECT_EQ (Synth::Quantize (0.7, 0.5), (float) (0.0 / 0.5));
    EXPECT_EQ (Synth::Quantize (0.7, 1.0 / 1024.0), 0.0f);
}

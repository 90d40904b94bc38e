// The PSG one sample period at a time: the register writes and the
// one-cycle calls, the reference the fast path (SN76489Runs.cpp) is tested
// against.

#include "Chips/SN76489.h"

#include <cmath>

namespace
{
constexpr int noiseChannel = 3;
} // namespace

SN76489::SN76489 (double rate, std::uint32_t psgClock) : sampleRate (rate), clock (psgClock)
{
    for (int n = 0; n < 15; ++n)
        volumeTable[n] = static_cast<std::int16_t> (std::lround (32767.0 * std::pow (10.0, -n / 10.0)));
    volumeTable[15] = 0;
}

void SN76489::SetNoiseMode (std::uint8_t data)
{
    // Any write to the noise register restarts the shift register.
    noiseMode = data & 7;
    shiftRegister = 0x8000;
}

void SN76489::Write (std::uint8_t data)
{
    if (data & 0x80)
    {
        latchedChannel = (data >> 5) & 3;
        latchedVolume = (data & 0x10) != 0;
        if (latchedVolume)
            attenuation[latchedChannel] = data & 15;
        else if (latchedChannel < noiseChannel)
            tonePeriod[latchedChannel] = static_cast<std::uint16_t> ((tonePeriod[latchedChannel] & 0x3F0) | (data & 15));
        else
            SetNoiseMode (data);
        return;
    }

    if (latchedVolume)
        attenuation[latchedChannel] = data & 15;
    else if (latchedChannel < noiseChannel)
        tonePeriod[latchedChannel] = static_cast<std::uint16_t> (((data & 0x3F) << 4) | (tonePeriod[latchedChannel] & 15));
    else
        SetNoiseMode (data);
}

void SN76489::WriteStereo (std::uint8_t data)
{
    for (int i = 0; i < 4; ++i)
    {
        rightEnabled[i] = (data >> i) & 1;
        leftEnabled[i] = (data >> (i + 4)) & 1;
    }
}

double SN76489::Step() const
{
    // Worked out again only when the rate or the clock has changed: every
    // channel asks for it on every sample.
    if (sampleRate != stepRate || clock != stepClock)
    {
        // A sample rate of 0 would make the step infinite and the counter
        // loops below endless; such a chip simply stands still.
        const double step = clock / (16.0 * sampleRate);
        cachedStep = std::isfinite (step) ? step : 0.0;
        stepRate = sampleRate;
        stepClock = clock;
    }
    return cachedStep;
}

void SN76489::Mix (int channel, std::int16_t sample, std::int16_t* out) const
{
    if (channelMute[channel])
        return;
    if (leftEnabled[channel])
        out[0] = static_cast<std::int16_t> (out[0] + sample);
    if (rightEnabled[channel])
        out[1] = static_cast<std::int16_t> (out[1] + sample);
}

std::int16_t SN76489::CalculateToneSamples (int channel, int, std::int16_t* out)
{
    const unsigned period = tonePeriod[channel];
    const std::int32_t volume = volumeTable[attenuation[channel] & 15];

    std::int16_t sample = 0;
    if (period <= 1)
    {
        // Periods 0 and 1 hold the output high: a constant level, used for
        // sample playback on the PSG.
        toneCounter[channel] = 0;
        sample = static_cast<std::int16_t> (volume / 16);
    }
    else
    {
        // Worked in locals: the compiler cannot keep members in registers
        // across the loop's stores.
        double counter = toneCounter[channel] - Step();
        std::uint8_t output = toneOutput[channel];
        while (counter < 0)
        {
            counter += period;
            output ^= 1;
        }
        toneCounter[channel] = counter;
        toneOutput[channel] = output;
        sample = static_cast<std::int16_t> ((2 * output - 1) * volume / 16);
    }

    Mix (channel, sample, out);
    return sample;
}

void SN76489::ClockShiftRegister()
{
    noiseOutput = shiftRegister & 1;
    shiftRegister = Shifted (shiftRegister, (noiseMode & 4) != 0, noiseTaps, noiseWidth);
}

std::int16_t SN76489::CalculateNoiseSamples (int, std::int16_t* out)
{
    const std::int32_t volume = volumeTable[attenuation[noiseChannel] & 15];

    noiseCounter -= Step();
    if (noiseCounter < 0)
    {
        // Rates 0-2: fixed reloads; rate 3 follows tone channel 3's period.
        // Nothing in the loop changes the reload, so it is read once, and
        // the loop works in locals.
        const unsigned rate = noiseMode & 3;
        unsigned reload = 16u << rate;
        if (rate == 3)
            reload = tonePeriod[2] != 0 ? tonePeriod[2] : 1;
        double counter = noiseCounter;
        std::uint8_t toggle = noiseToggle;
        while (counter < 0)
        {
            counter += reload;
            // The register shifts on every second expiry.
            if (toggle == 0)
                ClockShiftRegister();
            toggle ^= 1;
        }
        noiseCounter = counter;
        noiseToggle = toggle;
    }

    const auto sample = static_cast<std::int16_t> (noiseOutput * volume / 8);
    Mix (noiseChannel, sample, out);
    return sample;
}


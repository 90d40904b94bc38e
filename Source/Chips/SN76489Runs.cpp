// The PSG's fast path: n cycles between two writes, each channel through
// the whole run at a time, giving bit for bit what the one-cycle calls
// (SN76489.cpp) give: the same operations on each counter in the same
// order, with the samples worked out again only when an output flips.

#include "Chips/SN76489.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int noiseChannel = 3;

// A sample written four times over, as one 64-bit store.
std::uint64_t repeatedFourTimes (std::int16_t sample)
{
    return 0x0001000100010001ull * static_cast<std::uint16_t> (sample);
}

// A channel's down-counter through n cycles of a run, as the one-cycle
// calls run it: each cycle subtracts the step, and a counter that falls
// below 0 is handed to `expire`, which reloads it and returns the sample
// from then on; samples[i] receives each cycle's sample. Returns the
// counter. With `inFours` (a step of 0 or more, so that the counter never
// rises, and a reload long enough that most cycles do not expire), cycles
// go four at a time while none of them expires: a counter that is not
// below 0 after the fourth subtraction was not below 0 after any of them.
template <typename Expire>
double countDown (double counter, double step, bool inFours, int n, std::int16_t sample, std::int16_t* samples,
                  Expire&& expire)
{
    if (! inFours)
    {
        for (int i = 0; i < n; ++i)
        {
            counter -= step;
            if (counter < 0)
                sample = expire (counter);
            samples[i] = sample;
        }
        return counter;
    }

    std::uint64_t fourSamples = repeatedFourTimes (sample);
    for (int i = 0; i < n;)
    {
        for (; i + 4 <= n; i += 4)
        {
            const double after = counter - step - step - step - step;
            if (! (after >= 0))
                break;
            counter = after;
            std::memcpy (samples + i, &fourSamples, sizeof (fourSamples));
        }
        // The next four cycles (or what is left) one by one: an expiry is
        // among them.
        for (const int end = std::min (n, i + 4); i < end; ++i)
        {
            counter -= step;
            if (counter < 0)
            {
                sample = expire (counter);
                fourSamples = repeatedFourTimes (sample);
            }
            samples[i] = sample;
        }
    }
    return counter;
}

// The pairs of a run from the four channels' samples, each side of each
// channel kept or cleared by its mask. The accumulators of the one-cycle
// calls wrap at 16 bits, so the sum of the four channels is the same in any
// order, and the same as a wider sum cut to 16 bits. No output overlaps an
// input (the compiler need not check, and the loop vectorizes plainly).
void mixRun (int n, const std::int16_t* __restrict s0, const std::int16_t* __restrict s1,
             const std::int16_t* __restrict s2, const std::int16_t* __restrict s3, const std::int16_t* toLeft,
             const std::int16_t* toRight, std::int16_t* __restrict left, std::int16_t* __restrict right)
{
    const std::int16_t l0 = toLeft[0], l1 = toLeft[1], l2 = toLeft[2], l3 = toLeft[3];
    const std::int16_t r0 = toRight[0], r1 = toRight[1], r2 = toRight[2], r3 = toRight[3];
    for (int i = 0; i < n; ++i)
    {
        left[i] = static_cast<std::int16_t> ((s0[i] & l0) + (s1[i] & l1) + (s2[i] & l2) + (s3[i] & l3));
        right[i] = static_cast<std::int16_t> ((s0[i] & r0) + (s1[i] & r1) + (s2[i] & r2) + (s3[i] & r3));
    }
}

// Whether a counter reloaded with `reload` is worth running four cycles at
// a time: at eight steps or more between expiries, most blocks of four
// have none.
bool worthFours (double step, double reload)
{
    return step >= 0 && reload >= 8 * step;
}
} // namespace

void SN76489::RenderCycles (int n, std::int16_t* left, std::int16_t* right, std::int16_t* const* channelOut)
{
    for (int done = 0; done < n; done += maxRun)
    {
        const int m = std::min (maxRun, n - done);
        std::int16_t* samples[4];
        for (int c = 0; c < 4; ++c)
            samples[c] = channelOut != nullptr ? channelOut[c] + done : runSamples[c];
        RenderRun (m, samples);

        std::int16_t toLeft[4], toRight[4];
        SideMasks (toLeft, toRight);
        mixRun (m, samples[0], samples[1], samples[2], samples[3], toLeft, toRight, left + done, right + done);
    }
}

void SN76489::RenderChannelCycles (int n, std::int16_t* const* left, std::int16_t* const* right)
{
    for (int done = 0; done < n; done += maxRun)
    {
        const int m = std::min (maxRun, n - done);
        std::int16_t* samples[4] = { runSamples[0], runSamples[1], runSamples[2], runSamples[3] };
        RenderRun (m, samples);

        std::int16_t toLeft[4], toRight[4];
        SideMasks (toLeft, toRight);
        for (int c = 0; c < 4; ++c)
        {
            const std::int16_t* s = samples[c];
            std::int16_t* l = left[c] + done;
            std::int16_t* r = right[c] + done;
            const std::int16_t ml = toLeft[c], mr = toRight[c];
            for (int i = 0; i < m; ++i)
            {
                l[i] = static_cast<std::int16_t> (s[i] & ml);
                r[i] = static_cast<std::int16_t> (s[i] & mr);
            }
        }
    }
}

void SN76489::SideMasks (std::int16_t* toLeft, std::int16_t* toRight) const
{
    for (int c = 0; c < 4; ++c)
    {
        toLeft[c] = ! channelMute[c] && leftEnabled[c] ? -1 : 0;
        toRight[c] = ! channelMute[c] && rightEnabled[c] ? -1 : 0;
    }
}

void SN76489::RenderRun (int n, std::int16_t* const* samples)
{
    // Each channel through the whole run: within a run the channels share
    // nothing but the step, since no write comes between its cycles.
    const double step = Step();
    for (int c = 0; c < noiseChannel; ++c)
        RenderToneRun (c, n, step, samples[c]);
    RenderNoiseRun (n, step, samples[noiseChannel]);
}

void SN76489::RenderToneRun (int channel, int n, double step, std::int16_t* samples)
{
    // CalculateToneSamples, n times over: the same operations on the
    // counter in the same order, the sample worked out again only when the
    // output flips.
    const unsigned period = tonePeriod[channel];
    const std::int32_t volume = volumeTable[attenuation[channel] & 15];
    if (period <= 1)
    {
        toneCounter[channel] = 0;
        std::fill (samples, samples + n, static_cast<std::int16_t> (volume / 16));
        return;
    }

    const auto reload = static_cast<double> (period);
    std::uint8_t output = toneOutput[channel];
    const auto sample = static_cast<std::int16_t> ((2 * output - 1) * volume / 16);
    toneCounter[channel] = countDown (toneCounter[channel], step, worthFours (step, reload), n, sample, samples,
                                      [&output, reload, volume] (double& counter) {
                                          do
                                          {
                                              counter += reload;
                                              output ^= 1;
                                          } while (counter < 0);
                                          return static_cast<std::int16_t> ((2 * output - 1) * volume / 16);
                                      });
    toneOutput[channel] = output;
}

void SN76489::RenderNoiseRun (int n, double step, std::int16_t* samples)
{
    // CalculateNoiseSamples, n times over, in the same way.
    const std::int32_t volume = volumeTable[attenuation[noiseChannel] & 15];
    const unsigned rate = noiseMode & 3;
    unsigned reloadPeriod = 16u << rate;
    if (rate == 3)
        reloadPeriod = tonePeriod[2] != 0 ? tonePeriod[2] : 1;
    const auto reload = static_cast<double> (reloadPeriod);
    const bool white = (noiseMode & 4) != 0;
    const std::uint16_t taps = noiseTaps;
    const int width = noiseWidth;

    std::uint8_t toggle = noiseToggle;
    std::uint16_t shiftRegisterNow = shiftRegister;
    std::uint8_t output = noiseOutput;
    auto shift = [&] {
        output = shiftRegisterNow & 1;
        shiftRegisterNow = Shifted (shiftRegisterNow, white, taps, width);
    };
    // The sample changes only with a shift, after which the output is 0 or
    // 1: then it is 0 or the loud level.
    auto sample = static_cast<std::int16_t> (output * volume / 8);
    const auto loud = static_cast<std::int16_t> (volume / 8);
    noiseCounter = countDown (noiseCounter, step, worthFours (step, reload), n, sample, samples, [&] (double& counter) {
        if (toggle > 1)
        {
            // A toggle that is neither 0 nor 1 never becomes 0: no shifts.
            do
            {
                counter += reload;
                toggle ^= 1;
            } while (counter < 0);
            return sample;
        }

        // The register shifts on every second expiry, the next one when the
        // toggle is 0: taken in pairs, which matters at rate 3 with a short
        // tone 3 period, where a cycle has several expiries.
        if (toggle == 1)
        {
            counter += reload;
            toggle = 0;
            if (! (counter < 0))
                return sample;
        }
        for (;;)
        {
            counter += reload;
            shift();
            if (! (counter < 0))
            {
                toggle = 1;
                break;
            }
            counter += reload;
            if (! (counter < 0))
                break;
        }
        sample = output != 0 ? loud : 0;
        return sample;
    });
    noiseToggle = toggle;
    shiftRegister = shiftRegisterNow;
    noiseOutput = output;
}

#pragma once

#include <cstdint>
#include <limits>

// The SN76489 programmable sound generator in its Sega variant: three square
// wave tone channels and a noise channel with a 16-bit shift register tapped
// at bits 0 and 3, each with a 4-bit attenuation (2 dB per step, 15 = off),
// plus the Game Gear stereo byte.
//
// The chip is not clocked by itself: the caller asks for one sample per
// channel per chip cycle, and each call advances the channel by the PSG clock
// that fits into one sample period, step = clock / (16 × sampleRate), using
// fractional down-counters.
//
// Per cycle the caller zeroes a pair of 16-bit accumulators `out` (left,
// right), calls CalculateToneSamples for channels 0, 1, 2, then
// CalculateNoiseSamples, and reads the pair as the stereo sample (scale by
// 2^-15). The returned values are the per-channel samples.
//
// Those one-cycle calls are the reference (SN76489.cpp). A caller that
// renders many cycles between two writes renders them at once instead
// (RenderCycles, RenderChannelCycles: the fast path in SN76489Runs.cpp,
// each channel through the whole run at a time), with the same results bit
// for bit.
class SN76489
{
public:
    explicit SN76489 (double sampleRate = 53266.0, std::uint32_t clock = 3560000);

    // One byte written to the chip: a latch byte (bit 7 set) selects the
    // channel and register and carries the low four bits; a data byte carries
    // the attenuation, the upper six period bits or the noise mode.
    void Write (std::uint8_t data);

    // Game Gear stereo byte: bits 0-3 enable tone 1-3 and noise on the right,
    // bits 4-7 on the left.
    void WriteStereo (std::uint8_t data);

    // Advances tone channel `channel` (0-2) by one sample period, adds its
    // sample to out[0] / out[1] as panned unless muted, and returns it. The
    // second argument is unused.
    std::int16_t CalculateToneSamples (int channel, int, std::int16_t* out);

    // The same for the noise channel. The first argument is unused.
    std::int16_t CalculateNoiseSamples (int, std::int16_t* out);

    // PSG clocks per sample period divided by 16: the amount every counter
    // moves in one call (0 when the sample rate is 0).
    double Step() const;

    // n cycles of the four one-cycle calls at once, with no write between
    // them: left[i] and right[i] receive the pair the calls of the i-th
    // cycle would have summed into a zeroed `out`, and, when channelOut is
    // given, channelOut[c][i] channel c's sample (the calls' return values).
    // The state left behind is the one-cycle calls', bit for bit.
    void RenderCycles (int n, std::int16_t* left, std::int16_t* right, std::int16_t* const* channelOut);
    // The same with the channels kept apart: left[c][i] and right[c][i]
    // receive channel c's pair of the i-th cycle, as if each channel had its
    // own zeroed `out`.
    void RenderChannelCycles (int n, std::int16_t* const* left, std::int16_t* const* right);

    double sampleRate;
    std::uint32_t clock;

    std::uint16_t noiseTaps = 0x0009;
    std::uint8_t noiseWidth = 16;
    std::uint8_t latchedChannel = 0;
    bool latchedVolume = false;
    std::uint8_t attenuation[4] = { 15, 15, 15, 15 };
    std::uint16_t tonePeriod[3] = { 0, 0, 0 };
    std::uint8_t noiseMode = 0;
    double toneCounter[3] = { 0, 0, 0 };
    std::uint8_t toneOutput[3] = { 0, 0, 0 };
    double noiseCounter = 0;
    std::uint8_t noiseToggle = 0;
    std::uint16_t shiftRegister = 0x8000;
    std::uint8_t noiseOutput = 0;
    bool leftEnabled[4] = { true, true, true, true };
    bool rightEnabled[4] = { true, true, true, true };
    // round(32767 × 10^(-n/10)) for n = 0..14; entry 15 is silence.
    std::int16_t volumeTable[16] = {};
    bool channelMute[4] = { false, false, false, false };

private:
    // Cycles rendered in one go at most (the run buffers' length); longer
    // renders go in runs of this length.
    static constexpr int maxRun = 1024;

    // Step() as last worked out, and the rate and clock it was worked out for.
    mutable double cachedStep = 0;
    mutable double stepRate = std::numeric_limits<double>::quiet_NaN();
    mutable std::uint32_t stepClock = 0;

    // The shift register one step on: the feedback (parity of the tapped
    // bits for white noise, bit 0 for periodic noise) enters at the top.
    static std::uint16_t Shifted (std::uint16_t shiftRegister, bool white, std::uint16_t taps, int width)
    {
        const unsigned feedback
            = white ? static_cast<unsigned> (__builtin_popcount (shiftRegister & taps) & 1) : (shiftRegister & 1u);
        return static_cast<std::uint16_t> ((feedback << (width - 1)) | (shiftRegister >> 1));
    }

    void SetNoiseMode (std::uint8_t data);
    void ClockShiftRegister();
    void Mix (int channel, std::int16_t sample, std::int16_t* out) const;

    // The fast path for n <= maxRun cycles (SN76489Runs.cpp): each channel
    // through the run, its samples into samples[c][0..n).
    void RenderRun (int n, std::int16_t* const* samples);
    void RenderToneRun (int channel, int n, double step, std::int16_t* samples);
    void RenderNoiseRun (int n, double step, std::int16_t* samples);
    // Each side of each channel as a mask that keeps the sample or clears
    // it: panning and mutes stand still within a run.
    void SideMasks (std::int16_t* toLeft, std::int16_t* toRight) const;

    // One run: each channel's samples, when the caller does not take them.
    // Last, so that the fields every cycle or write touches stay together.
    std::int16_t runSamples[4][maxRun] = {};
};

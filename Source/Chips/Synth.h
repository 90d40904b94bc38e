#pragma once

#include "Chips/YM2612State.h"

#include <cstdint>

// The six-channel YM2612 FM synthesizer: the chip's state (YM2612State),
// the output stage after it (DAC, ladder effect, mutes, quantizer), and two
// ways to render:
// - RenderOneCycle / RenderChannelsOneCycle: one cycle through the
//   reference step (YM2612State::AdvanceOneCycle);
// - RenderCycles / RenderChannelCycles: n cycles through the fast path
//   (YM2612Runs.cpp), bit for bit the same as n one-cycle calls.
// Both mix through the same code.
//
// Usage: apply register writes with YM2612Registers::Write (synth, port,
// address, data) and set `dacValue` for DAC bytes; render the cycles between
// writes. The caller decides how many cycles to render before each write;
// the synthesizer keeps no cycles of its own waiting.
//
// Reset (YM2612State's) silences the chip and keeps the settings
// (ladderThreshold, ladderOffset, quantizer, channelMute). The engine writes
// the settings on the thread that renders, between render calls; a call
// reads them several times and needs them to hold still meanwhile.
class Synth : public YM2612State
{
public:
    Synth();

    Synth (const Synth&) = delete;
    Synth& operator= (const Synth&) = delete;

    // Renders one chip cycle: the stereo FM mix (one full-scale channel is
    // 1.0) into `left` and `right`, and the six channel values after the
    // ladder effect into channelOut[0..5], muted or not. channelOut may be
    // null when nobody shows the channels (an export).
    void RenderOneCycle (float& left, float& right, float* channelOut);

    // Renders one chip cycle like RenderOneCycle but keeps the channels
    // apart: left[i] and right[i] receive channel i's value after the ladder
    // effect, each quantized on its own. With the DAC enabled, channel 6
    // carries the DAC sample on its enabled sides, unquantized. Mutes are not
    // applied. Summed, the six channels differ from RenderOneCycle's mix by
    // a few quantizer steps at most, since the mix quantizes the sum.
    void RenderChannelsOneCycle (double* left, double* right);

    // Renders n cycles with no register write between them; dacBytes[i] is
    // the DAC byte (dacValue) of the i-th. The results are RenderOneCycle's,
    // cycle by cycle: left[i], right[i] and, when channelOut is given,
    // channelOut[c][i]. dacValue is left as it is.
    void RenderCycles (int n, const std::int32_t* dacBytes, float* left, float* right, float* const* channelOut);

    // The same with RenderChannelsOneCycle's results: left[c][i] and
    // right[c][i] receive channel c's values of the i-th cycle.
    void RenderChannelCycles (int n, const std::int32_t* dacBytes, double* const* left, double* const* right);

    // A channel value (-32767..32767) on the -1..1 scale: the quotient by
    // 32767 rounded to single precision, widened for the double-precision
    // mix. Worked out as a double product rounded to single precision, which
    // gives the single-precision quotient exactly for every value in range:
    // a quotient by 32767 lies at least 2^-15 of a float step away from any
    // rounding boundary it does not sit on, far beyond the product's error
    // of 2^-52. A product costs much less than a division.
    static double ToUnit (std::int32_t sample)
    {
        return static_cast<double> (static_cast<float> (static_cast<double> (sample) * (1.0 / 32767.0)));
    }

    // DAC sample as a signed 16-bit value, clipped to the symmetric range
    // -32767..32767: (dacValue << 8) - 32768.
    std::int32_t DacSample() const;

    // Output quantizer: reduces `mix` to `steps` levels per unit (steps rounded
    // to single precision), truncating toward zero, and rounds the result to
    // single precision. 0.999 at 128 steps gives 0.9921875.
    static float Quantize (double mix, double steps);

    double ladderThreshold = -0.0001;
    double ladderOffset = 0.024;
    double quantizer = 128;
    bool channelMute[6] = { false, false, false, false, false, false };

private:
    // Cycles rendered in one go at most (the run buffers' length); longer
    // renders go in runs of this length.
    static constexpr int maxRun = 1024;

    // The fast path's memory of each operator between runs (not chip state).
    OperatorRunCache runCache[6][4] {};

    // One run: the counters every channel sees in each cycle, and each
    // channel's output.
    std::uint8_t runTick[maxRun] = {};
    std::uint32_t runEgCounter[maxRun] = {};
    std::uint32_t runLfoBefore[maxRun] = {};
    std::uint32_t runAm[maxRun] = {};
    std::int32_t runVibratoEnd[maxRun] = {};
    std::int32_t runOutput[6][maxRun] = {};
    // The run's mix sums, left and right, each channel's values after the
    // ladder effect, the DAC's samples, and a column of the ladder's value
    // of 0.
    double runMix[2][maxRun] = {};
    double runColumns[6][maxRun] = {};
    std::int32_t runDacSample[maxRun] = {};
    double runSilent[maxRun] = {};

    // The fast path for n <= maxRun cycles: the counters, then each channel
    // through the whole run into runOutput (YM2612Runs.cpp).
    void RenderRun (int n);

    // The output stage, for both paths: the mix of n cycles of runOutput
    // with the DAC bytes dac[0..n) into left / right (and channelOut), and
    // the same with the channels kept apart into stemLeft / stemRight.
    void MixRun (int n, const std::int32_t* dac, float* left, float* right, float* const* channelOut);
    void SplitRun (int n, const std::int32_t* dacBytes, double* const* stemLeft, double* const* stemRight);
    // The run's values of channel c after the ladder effect into runColumns[c],
    // unless its outputs were all 0 (and it is not the DAC); returns whether
    // they were, its values then all being the ladder's value of 0.
    bool LadderColumn (int c, int n, const std::int32_t* dac);

    // DacSample for a given DAC byte.
    static std::int32_t DacSampleOf (std::int32_t value);
};

#pragma once

#include "Chips/Channel.h"
#include "Chips/DiagnosticQueue.h"

#include <array>
#include <cstdint>

// The six-channel YM2612 FM synthesizer.
//
// Usage per chip cycle (one YM2612 output sample, 144 master clocks):
//   1. apply the cycle's register writes with
//        YM2612Registers::Write (synth, port, address, data);
//      and set `dacValue` directly for DAC bytes;
//   2. call RenderOneCycle (left, right, channelOut) with room for six values.
// The synthesizer owns all of its state, including the DAC enable and DAC
// sample, so the register interface needs nothing from its caller.
//
// Register writes that report a line (register 0x27 and key writes for
// channel 3) queue it in `diagnostics`; the owner drains that queue to the
// standard error stream outside the audio thread (DiagnosticQueue).
//
// Settings written from another thread (ladderThreshold, ladderOffset,
// quantizer, channelMute) are read once per cycle.
class Synth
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

    // Deferred rendering, for a caller that renders many cycles in a row (the
    // player and the exports). BeginCycles says where the results of the
    // cycles to come go: left[i], right[i] and, when channelOut is given,
    // channelOut[c][i], for the i-th cycle queued after it. QueueCycle stands
    // for one RenderOneCycle call: it records the cycle with the current
    // dacValue. The queued cycles are rendered in runs, each channel through
    // a whole run at a time, whenever something needs the state they leave:
    // a register write through YM2612Registers::Write, Reset,
    // RenderOneCycle, and FinishCycles, which the caller calls before it
    // reads the results. The results are RenderOneCycle's, cycle by cycle.
    // Settings (ladder, quantizer, channelMute) must not change between
    // BeginCycles and FinishCycles; dacValue may.
    void BeginCycles (float* left, float* right, float* const* channelOut);
    // The same for RenderChannelsOneCycle's results: left[c][i] and
    // right[c][i] receive channel c's values of the i-th cycle queued.
    void BeginChannelCycles (double* const* left, double* const* right);
    void QueueCycle()
    {
        if (queued - rendered == maxRun)
            RenderQueued();
        runDac[queued - rendered] = dacValue;
        ++queued;
    }
    void FinishCycles() { RenderQueued(); }
    // Renders the queued cycles, if any.
    void RenderQueued();

    // Renders one chip cycle like RenderOneCycle but keeps the channels
    // apart: left[i] and right[i] receive channel i's value after the ladder
    // effect, each quantized on its own. With the DAC enabled, channel 6
    // carries the DAC sample on its enabled sides, unquantized. Mutes are not
    // applied. Summed, the six channels differ from RenderOneCycle's mix by
    // a few quantizer steps at most, since the mix quantizes the sum.
    void RenderChannelsOneCycle (double* left, double* right);

    // Returns the synthesizer to silence: chip registers, timers, counters and
    // every channel and operator (except operator phases). The tweak settings
    // and channelMute are kept.
    void Reset();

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

    // Cycles per LFO step for each 3-bit LFO frequency (128 steps per period).
    static constexpr std::uint32_t lfoPeriodTable[8] = { 108, 77, 71, 67, 62, 44, 8, 5 };

    double ladderThreshold = -0.0001;
    double ladderOffset = 0.024;
    double quantizer = 128;
    Channel channels[6] { Channel (0), Channel (1), Channel (2), Channel (3), Channel (4), Channel (5) };
    bool channelMute[6] = { false, false, false, false, false, false };
    std::int32_t dacValue = 0x80;
    std::uint32_t lfoFrequency = 0;
    bool dacEnabled = false;
    bool lfoEnabled = false;
    std::uint32_t egCounter = 0;
    std::int32_t lfoTimer = 0;
    std::uint32_t lfoCounter = 0;
    std::int32_t egTimer = 0;

    DiagnosticQueue diagnostics;

private:
    // Cycles rendered in one go at most (the run buffers' length).
    static constexpr int maxRun = 1024;

    // Where BeginCycles asked the queued cycles' results to go, and how many
    // cycles were queued and rendered since.
    float* batchLeft = nullptr;
    float* batchRight = nullptr;
    float* batchChannels[6] = {};
    bool batchHasChannels = false;
    double* stemLeft[6] = {};
    double* stemRight[6] = {};
    bool batchOfChannels = false;
    int queued = 0;
    int rendered = 0;

    // One run: the DAC byte of each queued cycle, the counters every channel
    // sees in each cycle, and each channel's output.
    std::int32_t runDac[maxRun] = {};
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

    // The mix of the run's n cycles into batchLeft / batchRight (and
    // batchChannels) from `rendered` on, and the same for the channels kept
    // apart into stemLeft / stemRight: what MixCycle and SplitCycle give
    // cycle by cycle, worked out a channel at a time.
    void MixRun (int n);
    void SplitRun (int n);
    // The run's values of channel c after the ladder effect into runColumns[c],
    // unless its outputs were all 0 (and it is not the DAC); returns whether
    // they were, its values then all being the ladder's value of 0.
    bool LadderColumn (int c, int n);

    // The mix of one cycle from the six channel outputs and the DAC byte:
    // ladder effect, mutes, quantizer; `channelValue (c, v)` receives each
    // channel's value for the scopes.
    template <typename ChannelSink>
    void MixCycle (const std::int32_t* outputs, std::int32_t dac, float& left, float& right, ChannelSink&& channelValue) const;

    // RenderChannelsOneCycle's values of one cycle from the six channel
    // outputs and the DAC byte, into left[0..5] and right[0..5].
    void SplitCycle (const std::int32_t* outputs, std::int32_t dac, double* left, double* right) const;

    // DacSample for a given DAC byte.
    static std::int32_t DacSampleOf (std::int32_t value);

    // Quantize with the step count already rounded to single precision
    // (q) and its exact reciprocal (0 when it has none).
    static float QuantizeBy (double mix, double q, double reciprocal);

    // Envelope timer, the 24 operators, the LFO step and the six channel
    // outputs of one cycle: everything before the channels are mixed.
    void AdvanceOneCycle();
    // The envelope timer and the LFO, one cycle on: whether the envelope
    // ticks, and the LFO counter before (returned in lfoBefore) and after.
    bool StepCounters (std::uint32_t& lfoBefore);
};

#pragma once

// The arithmetic of the sample-rate converter: bandlimited interpolation of a
// signal at an arbitrary time step with a Kaiser-windowed sinc low-pass.
//
// Its results equal libresample's (opened for high quality, factors 0.1 to
// 6.0) bit for bit: the same table, the same tap positions and, for every
// channel, the same single-precision multiplications and additions in the
// same order. What it adds is speed and sharing: the table is built once per
// process and read by every converter, and one pass can convert several
// channels that advance in lock-step, reading each coefficient once for all of
// them while every channel keeps its own sums.
namespace ResamplerKernel
{
// Table entries per zero crossing of the impulse response, that is per input
// sample at a factor of 1 or more.
constexpr int pointsPerCrossing = 4096;
// Zero crossings spanned by the whole filter at a factor of 1 or more.
constexpr int crossings = 35;
// Entries of one wing: the right half of the symmetric impulse response,
// from its centre (entry 0) outward.
constexpr int wingLength = pointsPerCrossing * (crossings - 1) / 2;

// Smallest factor a pass accepts; it bounds how far the filter reaches.
constexpr double minFactor = 0.1;

// Channels converted together in one pass at most; larger groups are split.
constexpr int maxChannels = 32;

// The wing, wingLength entries. Built on first use, once per process (safe
// to call from several threads at once); never freed.
const float* Wing();

// Converts `channels` signals that share one time register.
//
// The output samples sit at the input positions time, time + 1 / factor,
// time + 2 / factor, ... while below time + inputCount. Position p reads
// the inputs up to (crossings + 1) / 2 samples on either side of p, or
// 1 / factor times as many below a factor of 1, so the caller keeps that
// much history on both sides. For a factor below 1 the filter is stretched
// to cut at the output rate and the result scaled by `factor`.
//
// Each inputs[c] holds `length` samples from index 0, all of which the pass
// may read; no position reads outside them.
//
// Advances `time` past the last output position and returns the number of
// samples written to each outputs[c]. factor must lie in minFactor .. 6.0.
int Convert (double factor,
             double& time,
             int inputCount,
             int length,
             const float* const* inputs,
             float* const* outputs,
             int channels);

// The same conversion with the same results, summing each channel in scalar
// registers and reading the inputs where they are. Convert works this way
// for a single channel, and for every group where it has no vector
// instructions to sum several channels in one register; tests compare the two.
int ConvertInPlace (double factor,
                    double& time,
                    int inputCount,
                    const float* const* inputs,
                    float* const* outputs,
                    int channels);
} // namespace ResamplerKernel

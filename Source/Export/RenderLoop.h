#pragma once

#include "Engine/Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

// What to write: one stereo mix, or ten stereo stems (one per chip channel:
// FM 1-6, PSG tone 1-3, PSG noise), in one of five formats.
struct AudioExportOptions
{
    enum Format { wav = 0, aiff = 1, flac = 2, opus = 3, vorbis = 4 };

    int format = wav;
    int opusKbps = 160;    // Ogg Opus bit rate, kilobits per second
    int vorbisQuality = 5; // Ogg Vorbis quality, 0 to 10
    bool multiTrack = false;
    uint32_t sampleRate = 48000; // 44100, 48000, 88200 or 96000
    uint32_t bitDepth = 16;      // 16 or 24
    // Where a looping song ends: after this many loops, a linear fade over
    // this many seconds of chip time.
    uint32_t loops = 2;
    double fadeSeconds = 1.0;

    int numOutputs() const { return multiTrack ? 10 : 1; }
};

// How a render ended. Every render ends in exactly one of these.
struct RenderResult
{
    enum class Outcome { done, canceled, failed };

    Outcome outcome = Outcome::failed;
    juce::String error; // the cause, for a failed render
    int64_t batches = 0; // batches of 64 frames written
    uint32_t sampleRate = 0;

    bool ok() const { return outcome == Outcome::done; }
    double seconds() const { return sampleRate > 0 ? (double) batches * 64.0 / sampleRate : 0.0; }
};

// What the caller hears of a running render. Called on the rendering thread.
class RenderListener
{
public:
    virtual ~RenderListener() = default;

    // Once, before the first batch: the batches the song's length estimate
    // needs (the render may end before or after).
    virtual void renderStarted (int64_t neededBatches) { juce::ignoreUnused (neededBatches); }

    // Before and after each batch of 64 frames; batch numbers count from 0.
    virtual void batchStarted (int64_t batch, int64_t neededBatches) { juce::ignoreUnused (batch, neededBatches); }
    virtual void batchWritten (int64_t batch, int64_t neededBatches) { juce::ignoreUnused (batch, neededBatches); }

    // Each output's frames of a batch as they go to its writer (after the
    // main level, before any conversion to integers): output 0 is the mix
    // or the first stem. For measuring what is written.
    virtual void framesRendered (int output, const float* left, const float* right, int numFrames)
    {
        juce::ignoreUnused (output, left, right, numFrames);
    }

    // Asked after every batch; true ends the render as canceled.
    virtual bool shouldCancel() { return false; }

    // A diagnostic line of the chips (register 0x27 and channel 3 key writes).
    virtual void chipDiagnostic (const char* line) { juce::ignoreUnused (line); }
};

// The render loop shared by the GUI's export thread and the command line.
//
// Renders the song open in `engine` (made by prepareExport) from its
// current position in batches of 64 output frames and hands each batch to
// the writers: writers[0] for the mix, writers[0..9] for the stems. Per chip
// cycle it runs the song and both chips, mixes in double precision with the
// levels and the fade gain, and applies the end logic: after
// `options.loops` loops a linear fade over `options.fadeSeconds` of chip
// time, or the song's end. Per batch it runs the low-pass filter, the
// resamplers and the main level. A render that has not ended after twice
// its length estimate plus ten seconds of output fails.
//
// The writers are only written to; finishing and discarding the files is the
// caller's part.
RenderResult renderSong (Engine& engine, const AudioExportOptions& options,
                         juce::AudioFormatWriter* const* writers, RenderListener& listener);

/*
 * Measures a song's loudness by running the export render into a writer that drops every frame,
 * while a render listener passes the mix's frames to a LoudnessMeter. measureSongLoudness prepares
 * the engine, sets up the meter, renders, and returns either an error, a cancel flag, or the
 * finished meter with its figures.
 */
#include "Export/LoudnessScan.h"

#include "Export/RenderLoop.h"

namespace
{
// Takes the rendered audio and keeps none of it.
class DiscardingWriter : public juce::AudioFormatWriter
{
public:
    // Declaring float data sends the render loop down its float path, so no fixed-point conversion
    // is done for a writer that keeps nothing.
    explicit DiscardingWriter (uint32_t rate) : juce::AudioFormatWriter (nullptr, "none", rate, 2, 32)
    {
        usesFloatingPointData = true;
    }

    bool write (const int**, int) override { return true; }
};

class Measuring : public RenderListener
{
public:
    Measuring (LoudnessMeter& m, const std::function<bool()>& cancel) : meter (m), shouldCancelNow (cancel) {}

    void framesRendered (int output, const float* left, const float* right, int numFrames) override
    {
        // Output 0 is the mix; stem outputs, if any, are not measured.
        if (output == 0)
            meter.addFrames (left, right, numFrames);
    }

    bool shouldCancel() override { return shouldCancelNow != nullptr && shouldCancelNow(); }

private:
    LoudnessMeter& meter;
    // Held by reference, so the caller's function must outlive the render.
    const std::function<bool()>& shouldCancelNow;
};
} // namespace

SongLoudness measureSongLoudness (const SongOpener& open, const EmulationSettings& settings,
                                  const LoudnessScanOptions& options, const std::function<bool()>& shouldCancel)
{
    SongLoudness measured;
    const auto prepared = prepareExport (open, settings);
    if (! prepared.ok())
    {
        measured.error = prepared.error;
        return measured;
    }
    auto meter = std::make_unique<LoudnessMeter> (options.sampleRate);
    if (! meter->ok())
    {
        measured.error = "cannot measure at " + juce::String (options.sampleRate) + " Hz";
        return measured;
    }

    AudioExportOptions audio;
    audio.sampleRate = options.sampleRate;
    audio.loops = options.loops;
    audio.fadeSeconds = options.fadeSeconds;
    DiscardingWriter writer (options.sampleRate);
    juce::AudioFormatWriter* writers[] = { &writer };
    Measuring listener (*meter, shouldCancel);
    const auto rendered = renderSong (*prepared.engine, audio, writers, listener);
    if (rendered.outcome == RenderResult::Outcome::canceled)
    {
        measured.canceled = true;
        return measured;
    }
    if (! rendered.ok())
    {
        measured.error = rendered.error;
        return measured;
    }
    // result() finishes the meter, so the meter handed back is already finished for an album's
    // combined figure.
    measured.result = meter->result();
    measured.meter = std::move (meter);
    return measured;
}

#pragma once

#include "Export/ExportSetup.h"
#include "Export/Loudness.h"

#include <functional>
#include <memory>

// Measures how loud a song is as it is heard to its automatic end: rendered
// on a player of its own, as an export would render it (the loops, then the
// fade), with nothing written anywhere.
struct SongLoudness
{
    juce::String error;                  // empty when measured
    bool canceled = false;
    std::unique_ptr<LoudnessMeter> meter; // finished; kept for an album's figure
    LoudnessResult result;

    bool ok() const { return error.isEmpty() && ! canceled && meter != nullptr; }
};

struct LoudnessScanOptions
{
    uint32_t sampleRate = 48000;
    uint32_t loops = 2;
    double fadeSeconds = 2.0;
};

// Renders the song that `open` reads with `settings` and measures it. The
// render asks `shouldCancel` after every batch of 64 frames (may be empty).
SongLoudness measureSongLoudness (const SongOpener& open, const EmulationSettings& settings,
                                  const LoudnessScanOptions& options, const std::function<bool()>& shouldCancel);

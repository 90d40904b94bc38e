#pragma once

#include "Engine/EmulationSettings.h"
#include "Engine/Engine.h"
#include "VGM/VGMLoader.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Reads a song for the given chip rate and VGM rate scale (a file, or a song
// kept somewhere else, such as inside a ZIP pack).
using SongOpener = std::function<VGMLoadResult (double chipRate, double rateScale)>;

// A fresh engine readied for one export, or why there is none.
struct PreparedExport
{
    std::unique_ptr<Engine> engine; // null when the song could not be read
    juce::String error;

    bool ok() const { return engine != nullptr; }
};

// Makes a new engine for one export: opens the song from its beginning (read
// at the new engine's rates), then copies the settings in (the clock through
// the engine's clock change, the ladder threshold as its magnitude, the VGM
// rate into the song as well, the cutoff followed by a filter update).
// Speed, pause and mutes are a new engine's. When the song cannot be read,
// returns the cause (and writes nothing).
PreparedExport prepareExport (const SongOpener& open, const EmulationSettings& settings);

// The same for a song file.
PreparedExport prepareExport (const juce::File& song, const EmulationSettings& settings);

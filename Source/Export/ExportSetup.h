#pragma once

#include "Engine/EmulationSettings.h"
#include "Engine/Player.h"
#include "VGM/VGMLoader.h"

#include <juce_core/juce_core.h>

#include <functional>

// Readies an export player: puts its engine back as a new player has it,
// opens the song from its beginning, then copies
// the settings in (the clock through the player's clock change, the ladder
// threshold as its magnitude, the VGM rate into the new song as well, the
// cutoff followed by a filter update). Speed, pause and mutes are left as
// the export player has them. Returns the cause
// when the song cannot be opened (and writes nothing).
juce::Result prepareExport (Player& player, const juce::File& song, const EmulationSettings& settings);

// Reads a song for the given chip rate and VGM rate scale (a file, or a song
// kept somewhere else, such as inside a ZIP pack).
using SongOpener = std::function<VGMLoadResult (double chipRate, double rateScale)>;

// The same for a song that `open` reads.
juce::Result prepareExport (Player& player, const SongOpener& open, const EmulationSettings& settings);

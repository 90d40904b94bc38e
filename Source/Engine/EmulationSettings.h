#pragma once

#include "Engine/Player.h"
#include "VGM/VGMLoader.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// The ten emulation settings an export copies from the live player: levels,
// clocks, VGM rate, filter cutoff and the FM output stage's ladder effect and
// quantizer.
//
// The default values are those a freshly started player holds once its
// controls have settled: the command line's defaults, the ladder threshold
// as its magnitude (the tweaks panel writes it back positive) and the main
// level knob's 1.0. A render with these settings equals the GUI's export with
// untouched controls.
struct EmulationSettings
{
    float ymLevel = 0.3f;
    uint32_t ymClock = 7678402;
    double ladderThreshold = 0.0001;
    double ladderOffset = 0.024;
    double quantizer = 128;
    float snLevel = 1.168f;
    uint32_t snClock = 3564000;
    float mainLevel = 1.0f;
    double vgmRate = 43870;
    double filterCutoff = 3835.2;

    // The settings the live player holds now (read on the thread that changes
    // them).
    static EmulationSettings fromPlayer (const Player& live);
};

// The range of a setting's slider in the tweaks panel: the values a user can
// dial in, and the values the command line accepts.
struct SettingRange
{
    const char* optionName; // the command-line key without its dashes
    double minimum, maximum;

    bool contains (double value) const { return value >= minimum && value <= maximum; }
};

namespace SettingRanges
{
constexpr SettingRange ymLevel { "ym-level", 0, 2 };
constexpr SettingRange ymClock { "ym-clock", 7000000, 8000000 };
constexpr SettingRange ladderThreshold { "ladder-fx-threshold", 0, 0.1 };
constexpr SettingRange ladderOffset { "ladder-fx-offset", 0, 0.1 };
constexpr SettingRange quantizer { "quantizer", 16, 8192 };
constexpr SettingRange snLevel { "sn-level", 0, 2 };
constexpr SettingRange snClock { "sn-clock", 3000000, 4000000 };
constexpr SettingRange mainLevel { "main-level", 0, 2 };
constexpr SettingRange vgmRate { "vgm-rate", 22050, 88200 };
constexpr SettingRange filterCutoff { "filter-cutoff-freq", 50, 10000 };
} // namespace SettingRanges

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

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The ten emulation settings, in the order every caller applies them: levels,
// clocks, VGM rate, filter cutoff and the FM output stage's ladder effect and
// quantizer. This file is the one place that says each setting's defaults,
// its range and which values the engine refuses; the command lines of both
// programs, the tweaks panel, the live engine and every export go through it.
enum class Setting
{
    ymLevel,
    ymClock,
    ladderThreshold,
    ladderOffset,
    quantizer,
    snLevel,
    snClock,
    mainLevel,
    vgmRate,
    filterCutoff
};

// What is known of one setting besides its value.
struct SettingInfo
{
    Setting id;
    const char* optionName; // the command-line key without its dashes
    // The tweaks panel's slider range: the values a user can dial in, and the
    // values corvane-render accepts.
    double minimum, maximum;

    bool contains (double value) const { return value >= minimum && value <= maximum; }
};

// Every setting, in the order of application.
constexpr std::array<SettingInfo, 10> settingTable { {
    { Setting::ymLevel, "ym-level", 0, 2 },
    { Setting::ymClock, "ym-clock", 7000000, 8000000 },
    { Setting::ladderThreshold, "ladder-fx-threshold", 0, 0.1 },
    { Setting::ladderOffset, "ladder-fx-offset", 0, 0.1 },
    { Setting::quantizer, "quantizer", 16, 8192 },
    { Setting::snLevel, "sn-level", 0, 2 },
    { Setting::snClock, "sn-clock", 3000000, 4000000 },
    { Setting::mainLevel, "main-level", 0, 2 },
    { Setting::vgmRate, "vgm-rate", 22050, 88200 },
    { Setting::filterCutoff, "filter-cutoff-freq", 50, 10000 },
} };

constexpr const SettingInfo& infoOf (Setting id)
{
    return settingTable[(size_t) id];
}

// One value of every setting.
//
// A default-made value holds the settings a freshly started player holds
// once its controls have settled: the command line's defaults, the ladder
// threshold as its magnitude (the tweaks panel writes it back positive) and
// the main level knob's 1.0. A render with these settings equals the GUI's
// export with untouched controls.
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

    // The player's command-line defaults, applied at every start-up for an
    // option that is absent: the settled values, but the main level at 1.176
    // (the level knob replaces it with its 1.0 once the event loop runs).
    static EmulationSettings startUp();

    // What a new engine holds before anything is applied to it.
    static EmulationSettings construction();

    double get (Setting id) const;

    // Stores a value as the setting keeps it: levels as 32-bit floats, clocks
    // as whole hertz (truncated toward zero; a value no unsigned 32-bit number
    // holds becomes 0, which the engine refuses). Nothing is range-limited.
    void set (Setting id, double value);

    // The line that says why the engine cannot run with `value` for the
    // setting (it then keeps the old one), or empty when it can. Levels are
    // never refused.
    static juce::String refusal (Setting id, double value);
};

// The chip rate a YM2612 clock gives: one FM sample per 144 clock periods.
constexpr uint32_t chipRateOf (uint32_t ymClock)
{
    return ymClock / 144;
}

// The lowest chip rate the engine runs at.
constexpr uint32_t minChipRate = 8000;

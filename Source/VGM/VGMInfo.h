#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// What the header and the GD3 tags tell about a track: its length, loop,
// format version and the tag strings (English, and the Japanese names where
// the file has them).
struct VGMInfo
{
    uint32_t totalSamples = 0; // whole length in samples at 44100 Hz
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    juce::String durationText; // "m:ss"
    bool hasLoop = false;
    uint32_t loopSamples = 0;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    juce::String versionText; // "1.50"
    // Chips the header gives a clock to that are not played ("YM2413"), in
    // header order; empty when the song needs only the YM2612 and SN76489.
    juce::StringArray chipsNotPlayed;

    juce::String trackName;
    juce::String gameName;
    juce::String systemName;
    juce::String author;
    juce::String releaseDate;
    juce::String convertedBy;
    juce::String notes;

    // The Japanese names (empty where the file gives none).
    juce::String trackNameJapanese;
    juce::String gameNameJapanese;
    juce::String systemNameJapanese;
    juce::String authorJapanese;

    // Fills the length, loop and version fields from raw header values.
    void setFromHeader (uint32_t total, uint32_t loopOffsetField, uint32_t loopLength, uint32_t bcdVersion);
};

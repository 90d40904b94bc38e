#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The chips a song was logged for besides the two Corvane plays. The header
// gives every chip a game used a clock; the SN76489 and YM2612 are played,
// and any other chip with a clock is named here so the player can say what
// the song will be missing. Their writes are still read and passed over.
namespace ChipClocks
{
// The names of the chips with a clock in `header` (its first `length`
// bytes: no more than the header holds, and no more than the file does),
// in header order, for a file of version major.minor. A field counts only
// from the version that brought it and only when it lies wholly within
// `length`; a clock of 0 (flags aside) means the chip is not used.
juce::StringArray notPlayed (const uint8_t* header, size_t length, uint32_t versionMajor, uint32_t versionMinor);

// How many header bytes notPlayed ever looks at.
constexpr size_t headerBytesNeeded = 0xE8;
} // namespace ChipClocks

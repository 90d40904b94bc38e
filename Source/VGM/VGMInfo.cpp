/*
 * Fills the length, loop and version fields from raw header values, each with its display string.
 */
#include "VGMInfo.h"

void VGMInfo::setFromHeader (uint32_t total, uint32_t loopOffsetField, uint32_t loopLength, uint32_t bcdVersion)
{
    totalSamples = total;
    minutes = totalSamples / 2646000; // 44100 samples x 60 seconds
    // Example: 2,700,000 samples give 1 minute and 61 % 60 = 1 second, shown as "1:01"; both
    // divisions floor.
    seconds = (totalSamples / 44100) % 60;
    durationText = juce::String::formatted ("%d:%02d", (int) minutes, (int) seconds);
    hasLoop = loopOffsetField != 0;
    loopSamples = loopLength;

    // The version is binary-coded decimal: 0x00000150 is 1.50. Bits 16-31 are ignored.
    versionMajor = 10 * ((bcdVersion >> 12) & 0xF) + ((bcdVersion >> 8) & 0xF);
    versionMinor = 10 * ((bcdVersion >> 4) & 0xF) + (bcdVersion & 0xF);
    versionText = juce::String::formatted ("%d.%02d", (int) versionMajor, (int) versionMinor);
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Writes small VGM files in code, so each test shows exactly what it feeds in:
// header fields, chip writes, waits, data blocks, a loop point and GD3 tags.
class VgmBuilder
{
public:
    struct Tags
    {
        juce::String trackName, trackNameJp, gameName, gameNameJp, systemName, systemNameJp;
        juce::String author, authorJp, releaseDate, convertedBy, notes;
    };

    // BCD version; files of 1.50 and later get a data offset field.
    VgmBuilder& version (uint32_t bcd) { versionBcd = bcd; return *this; }
    // Absolute offset of the command data (>= 0x40; 1.50 and later only).
    VgmBuilder& dataOffset (uint32_t offset) { dataStart = offset; return *this; }
    // Sets a 32-bit header field, such as another chip's clock; a field that
    // does not fit in the header (see dataOffset) is left out.
    VgmBuilder& headerField (uint32_t offset, uint32_t value) { extraFields.push_back ({ offset, value }); return *this; }

    VgmBuilder& ym (int port, uint8_t reg, uint8_t value);
    VgmBuilder& psg (uint8_t value);
    VgmBuilder& psgStereo (uint8_t value);
    // Waits with the shortest commands: 0x61 for long waits, 0x7n for short ones.
    VgmBuilder& wait (uint32_t samples);
    VgmBuilder& raw (std::initializer_list<uint8_t> bytes);
    VgmBuilder& raw (const std::vector<uint8_t>& bytes);
    VgmBuilder& dataBlock (uint8_t type, const std::vector<uint8_t>& payload);
    // 0x8n: DAC byte from the PCM bank, then wait n samples.
    VgmBuilder& dacWait (uint8_t n);
    // Marks the loop point before the next command.
    VgmBuilder& loopHere();
    // Leaves out the end command 0x66.
    VgmBuilder& noEndCommand() { withEnd = false; return *this; }

    VgmBuilder& tags (const Tags& t) { gd3Tags = t; return *this; }
    // A GD3 block whose identification is wrong.
    VgmBuilder& badGd3() { gd3Bad = true; return *this; }
    // Overrides the header's total samples (default: the sum of the waits).
    VgmBuilder& totalSamples (uint32_t s) { totalOverride = s; return *this; }

    uint32_t samplesSoFar() const { return sampleCount; }

    std::vector<uint8_t> build() const;
    static std::vector<uint8_t> gzip (const std::vector<uint8_t>& bytes);
    static void write (const juce::File& file, const std::vector<uint8_t>& bytes);

private:
    uint32_t versionBcd = 0x150;
    uint32_t dataStart = 0x40;
    std::vector<uint8_t> commands;
    uint32_t sampleCount = 0;
    std::optional<uint32_t> loopPosition;
    uint32_t loopSampleStart = 0;
    bool withEnd = true;
    std::optional<Tags> gd3Tags;
    bool gd3Bad = false;
    std::optional<uint32_t> totalOverride;
    std::vector<std::pair<uint32_t, uint32_t>> extraFields;
};

// A PSG tone of `samples` samples at 44100 Hz titled `title`: the smallest
// song that renders to a file.
inline std::vector<uint8_t> psgTone (uint32_t samples, const char* title = "")
{
    VgmBuilder::Tags tags;
    tags.trackName = title;
    return VgmBuilder().psg (0x8E).psg (0x0F).psg (0x90).wait (samples).tags (tags).build();
}

#include "VGM/ChipClocks.h"

namespace
{
struct ClockField
{
    uint32_t offset;
    uint32_t sinceVersion; // major × 100 + minor
    const char* name;
};

// Every chip clock of the header except the SN76489 (0x0C) and the YM2612
// (0x2C), which are played. The fields between them that are not clocks
// (chip flags, volume, loop settings) are not listed.
constexpr ClockField clockFields[] = {
    { 0x10, 100, "YM2413" },   { 0x30, 110, "YM2151" },    { 0x38, 151, "SegaPCM" },  { 0x40, 151, "RF5C68" },
    { 0x44, 151, "YM2203" },   { 0x48, 151, "YM2608" },    { 0x4C, 151, "YM2610" },   { 0x50, 151, "YM3812" },
    { 0x54, 151, "YM3526" },   { 0x58, 151, "Y8950" },     { 0x5C, 151, "YMF262" },   { 0x60, 151, "YMF278B" },
    { 0x64, 151, "YMF271" },   { 0x68, 151, "YMZ280B" },   { 0x6C, 151, "RF5C164" },  { 0x70, 151, "PWM" },
    { 0x74, 151, "AY8910" },   { 0x80, 161, "GB DMG" },    { 0x84, 161, "NES APU" },  { 0x88, 161, "MultiPCM" },
    { 0x8C, 161, "uPD7759" },  { 0x90, 161, "OKIM6258" },  { 0x98, 161, "OKIM6295" }, { 0x9C, 161, "K051649" },
    { 0xA0, 161, "K054539" },  { 0xA4, 161, "HuC6280" },   { 0xA8, 161, "C140" },     { 0xAC, 161, "K053260" },
    { 0xB0, 161, "Pokey" },    { 0xB4, 161, "QSound" },    { 0xB8, 171, "SCSP" },     { 0xC0, 171, "WonderSwan" },
    { 0xC4, 171, "VSU" },      { 0xC8, 171, "SAA1099" },   { 0xCC, 171, "ES5503" },   { 0xD0, 171, "ES5505" },
    { 0xD8, 171, "X1-010" },   { 0xDC, 171, "C352" },      { 0xE0, 171, "GA20" },     { 0xE4, 172, "Mikey" },
};

// The top two bits of a clock are flags (a second chip, a variant).
constexpr uint32_t clockMask = 0x3FFFFFFF;
} // namespace

namespace ChipClocks
{
juce::StringArray notPlayed (const uint8_t* header, size_t length, uint32_t versionMajor, uint32_t versionMinor)
{
    juce::StringArray names;
    const uint64_t version = (uint64_t) versionMajor * 100 + versionMinor;
    for (const auto& field : clockFields)
    {
        if (version < field.sinceVersion || (size_t) field.offset + 4 > length)
            continue;
        const uint8_t* p = header + field.offset;
        const uint32_t clock = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        if ((clock & clockMask) != 0)
            names.add (field.name);
    }
    return names;
}
} // namespace ChipClocks

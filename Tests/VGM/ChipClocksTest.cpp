/*
 * Checks which chips the loader names as present but not played, judged from clock fields in the
 * VGM header. Whether a field is read depends on the file's version and on how far the header
 * reaches before the command data. A zero clock or bare flag bits name nothing, and naming clocks
 * leaves playback unchanged.
 */
#include "Support/VgmBuilder.h"
#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

namespace
{
// Decodes from memory under a fixed name; a refused file returns its reason in brackets, so a
// failing case shows why instead of reading a stream it does not have.
juce::String notPlayed (const std::vector<uint8_t>& bytes)
{
    const auto loaded = decodeVGMBytes (bytes.data(), bytes.size(), juce::File ("/song.vgm"), 53266.0, 1.0);
    if (! loaded.ok())
        return "(refused: " + loaded.error + ")";
    return loaded.stream->file->trackInfo->chipsNotPlayed.joinIntoString (", ");
}

// Two PSG writes: the bytes 0x50 0x9F 0x50 0x9F, not zero anywhere.
VgmBuilder song() { return std::move (VgmBuilder().psg (0x9F).psg (0x9F).wait (100)); }
} // namespace

TEST (ChipsNotPlayed, HeaderClocksAreNamedByVersionAndHeaderLength)
{
    // In the cut case, dataOffset 0xE2 keeps the field at 0xDC, which ends at 0xE0, but the
    // builder drops the one at 0xE0. The bytes 0xE0 to 0xE3 then read 00 00 50 9F, half header and
    // half command, and only C352 is expected. The in-order case sets 0x30 before 0x10, yet YM2413
    // comes first, so names follow header offsets.
    const struct
    {
        const char* what;
        VgmBuilder builder;
        const char* expected;
    } cases[] = {
        { "only the played chips", song().version (0x171).dataOffset (0x100), "" },
        { "YM2413 in a 1.00 file", song().version (0x100).headerField (0x10, 3579545), "YM2413" },
        { "YM2151 before 1.10 is not a field", song().version (0x101).headerField (0x30, 3579545), "" },
        { "YM2151 from 1.10", song().version (0x110).headerField (0x30, 3579545), "YM2151" },
        { "in header order", song().version (0x110).headerField (0x30, 1).headerField (0x10, 1), "YM2413, YM2151" },
        { "a zero clock", song().version (0x171).dataOffset (0x100).headerField (0x10, 0), "" },
        { "flag bits alone", song().version (0x171).dataOffset (0x100).headerField (0x44, 0xC0000000), "" },
        { "a second chip's flag with a clock", song().version (0x171).dataOffset (0x100).headerField (0x44, 0x80000000 | 3993600), "YM2203" },
        // The command data starts at 0x40: the PSG writes where the YM2203
        // and YM2608 clocks would be are not clocks.
        { "1.51 with a short header", song().version (0x151), "" },
        { "1.51 with a long header", song().version (0x151).dataOffset (0x80).headerField (0x74, 1789772).headerField (0x70, 23011361), "PWM, AY8910" },
        { "a 1.61 field in a 1.51 file", song().version (0x151).dataOffset (0xC0).headerField (0x80, 4194304), "" },
        { "1.61 fields", song().version (0x161).dataOffset (0xC0).headerField (0x80, 4194304).headerField (0xB4, 4000000), "GB DMG, QSound" },
        { "a field cut by the data offset", song().version (0x171).dataOffset (0xE2).headerField (0xDC, 1).headerField (0xE0, 1), "C352" },
        { "1.72 Mikey", song().version (0x172).dataOffset (0x100).headerField (0xE4, 16000000), "Mikey" },
        { "Mikey before 1.72", song().version (0x171).dataOffset (0x100).headerField (0xE4, 16000000), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (notPlayed (c.builder.build()), juce::String (c.expected)) << c.what;
}

TEST (ChipsNotPlayed, AFileThatEndsInsideItsHeaderNamesOnlyWhatItHolds)
{
    auto bytes = song().version (0x171).dataOffset (0x100).headerField (0x10, 1).headerField (0x44, 1).headerField (0xC8, 1).build();
    // Cut inside the SAA1099 clock at 0xC8.
    bytes.resize (0xCA);
    // The cut keeps two of the four bytes of the 0xC8 field, which then names nothing, while the
    // fields at 0x10 and 0x44 are whole.
    EXPECT_EQ (notPlayed (bytes), "YM2413, YM2203");
    // At 0x12 even the field at 0x10 is incomplete, and the version at 0x08 still survives.
    bytes.resize (0x12);
    EXPECT_EQ (notPlayed (bytes), "");
}

TEST (ChipsNotPlayed, RenderingIsTheSameWithOrWithoutTheOtherChipsClocks)
{
    // The clocks are only named; what plays does not change.
    auto plain = song().version (0x171).dataOffset (0x100).build();
    // Both extra fields are within a 1.71 header, so b's header names two more clocks than a's.
    auto other = song().version (0x171).dataOffset (0x100).headerField (0x10, 3579545).headerField (0x30, 3579545).build();
    const auto a = decodeVGMBytes (plain.data(), plain.size(), juce::File ("/a.vgm"), 53266.0, 1.0);
    const auto b = decodeVGMBytes (other.data(), other.size(), juce::File ("/b.vgm"), 53266.0, 1.0);
    ASSERT_TRUE (a.ok() && b.ok());
    EXPECT_EQ (a.stream->file->data, b.stream->file->data);
    EXPECT_EQ (a.stream->eventCount, b.stream->eventCount);
    EXPECT_EQ (a.stream->duration, b.stream->duration);
}

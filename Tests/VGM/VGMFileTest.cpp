/*
 * Checks the VGMFile readers on bytes built in memory. It covers how the version decides how far
 * the header is read, and the splitter that moves data blocks out of the command data into banks
 * while keeping the loop on its command. It also covers the GD3 reader's states. readModel runs
 * the three readers in order on one stream.
 */
#include "Support/VgmBuilder.h"
#include "VGM/VGMFile.h"

#include <gtest/gtest.h>

namespace
{
// The header goes first because it yields the offsets the other two readers take; the stream reads
// the vector in place, so bytes must outlive it.
std::unique_ptr<VGMFile> readModel (const std::vector<uint8_t>& bytes)
{
    auto model = std::make_unique<VGMFile>();
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    uint32_t dataOffset = 0, gd3Offset = 0;
    model->ReadHeader (in, dataOffset, gd3Offset);
    model->dataOffset = dataOffset;
    model->gd3Offset = gd3Offset;
    model->ReadData (in, dataOffset);
    model->ReadGD3 (in, gd3Offset);
    return model;
}

// Same little-endian writer as the builder's, which is private to that file.
void put32 (std::vector<uint8_t>& v, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + (size_t) i] = (uint8_t) (value >> (8 * i));
}
} // namespace

TEST (VGMHeader, VersionDecidesHowFarTheHeaderIsRead)
{
    struct Case
    {
        uint32_t version;
        uint32_t dataField;
        uint32_t expectedOffset;
        const char* text;
    };
    // 1.00 and 1.10 never read the data offset field; 1.50 reads it, 0 and
    // 0x0C both mean 0x40; 0x80 is taken as given.
    const Case cases[] = {
        { 0x100, 0x4C, 0x40, "1.00" },
        { 0x101, 0x4C, 0x40, "1.01" },
        { 0x110, 0x4C, 0x40, "1.10" },
        { 0x150, 0x00, 0x40, "1.50" },
        { 0x150, 0x0C, 0x40, "1.50" },
        { 0x171, 0x4C, 0x80, "1.71" },
        { 0x10171, 0x4C, 0x80, "1.71" }, // bits 16-31 are ignored
    };
    for (const auto& c : cases)
    {
        // An all-zero 0x100-byte header with only version and data field set: 1.71 with 0x4C reads
        // 0x34 + 0x4C = 0x80, while below 1.50 the same 0x4C leaves 0x40.
        std::vector<uint8_t> bytes (0x100, 0);
        put32 (bytes, 0x08, c.version);
        put32 (bytes, 0x34, c.dataField);
        auto model = readModel (bytes);
        SCOPED_TRACE (c.text);
        EXPECT_EQ (model->dataOffset, c.expectedOffset);
        EXPECT_EQ (model->trackInfo->versionText, juce::String (c.text));
    }
}

TEST (VGMHeader, LengthTextAndLoopFlag)
{
    struct Case
    {
        uint32_t total;
        uint32_t minutes, seconds;
        const char* text;
    };
    // Seconds are truncated: 2646000 / 44100 = 60 gives 1:00, and 44099 gives 0:00. Without
    // loopHere there is no loop.
    const Case cases[] = { { 2646000, 1, 0, "1:00" }, { 44099, 0, 0, "0:00" }, { 44100 * 187, 3, 7, "3:07" } };
    for (const auto& c : cases)
    {
        auto model = readModel (VgmBuilder().totalSamples (c.total).build());
        EXPECT_EQ (model->trackInfo->minutes, c.minutes);
        EXPECT_EQ (model->trackInfo->seconds, c.seconds);
        EXPECT_EQ (model->trackInfo->durationText, juce::String (c.text));
        EXPECT_FALSE (model->trackInfo->hasLoop);
    }
}

TEST (VGMHeader, ShortInputReadsMissingFieldsAsZero)
{
    // The version field holds only 50 01 and the rest reads as zero, giving 0x150; the absent data
    // field gives 0x40.
    const std::vector<uint8_t> bytes { 'V', 'g', 'm', ' ', 0, 0, 0, 0, 0x50, 0x01 };
    auto model = readModel (bytes);
    EXPECT_EQ (model->trackInfo->versionText, "1.50");
    EXPECT_EQ (model->trackInfo->totalSamples, 0u);
    EXPECT_EQ (model->dataOffset, 0x40u);
    EXPECT_TRUE (model->data.empty());
    EXPECT_EQ (model->trackInfo->trackName, "Untitled");
}

TEST (VGMSplitter, DataBlocksLeaveTheCommandDataAndKeepTheLoopOnItsCommand)
{
    const std::vector<uint8_t> pcmA (100, 0x11), pcmB { 1, 2, 3 };
    auto bytes = VgmBuilder()
                     .ym (0, 0x2B, 0x80)
                     .dataBlock (0, pcmA)
                     .dataBlock (7, { 9, 9 })
                     .loopHere()
                     .ym (0, 0x28, 0xF0)
                     .dataBlock (0, pcmB)
                     .wait (10)
                     .build();
    auto model = readModel (bytes);

    // Both ym writes, wait(10) as 0x79 and the end byte remain; in the file the loop stood at
    // command byte 3 + 107 + 9 = 119, and removing those 116 bytes gives 3.
    const std::vector<uint8_t> expected { 0x52, 0x2B, 0x80, 0x52, 0x28, 0xF0, 0x79, 0x66 };
    EXPECT_EQ (model->data, expected);
    // Two blocks (107 and 9 bytes in the file) stood before the loop point; the
    // one after it does not move it.
    EXPECT_EQ (model->loopOffset, 3u);

    // Type 0 blocks join into one 103-byte bank; type 7 gets its own.
    ASSERT_EQ (model->pcmBlocks.size(), 2u);
    EXPECT_EQ (model->pcmBlocks[0]->data, pcmA);
    EXPECT_EQ (model->pcmBlocks[1]->data, pcmB);
    auto bank0 = pcmA;
    bank0.insert (bank0.end(), pcmB.begin(), pcmB.end());
    EXPECT_EQ (model->pcmBank()->data, bank0);
    ASSERT_EQ (model->dataBanks.count (7), 1u);
    EXPECT_EQ (model->dataBanks[7]->data, (std::vector<uint8_t> { 9, 9 }));
}

TEST (VGMSplitter, BlockExactlyAtTheLoopPointLeavesItInPlace)
{
    auto bytes = VgmBuilder().wait (5).loopHere().dataBlock (0, { 1, 2 }).ym (0, 0x28, 0).build();
    auto model = readModel (bytes);
    EXPECT_EQ (model->loopOffset, 1u); // now points at the 0x52 after the block
    EXPECT_EQ (model->data[1], 0x52);
}

TEST (VGMSplitter, OperandLengthsKeepOddCommandsInStep)
{
    // 0x64 takes three operand bytes and 0x68 eleven; the bytes 0x66 inside
    // their operands must not end the data.
    auto bytes = VgmBuilder()
                     .raw ({ 0x64, 0x66, 0x66, 0x66 })
                     .raw ({ 0x68, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66 })
                     .raw ({ 0x4E, 0x66 })
                     .ym (0, 0x28, 0xF0)
                     .build();
    auto model = readModel (bytes);
    // 4 + 12 + 2 for the odd commands, 3 for the ym write and 1 for the end byte make 22, so every
    // operand 0x66 was stepped over.
    EXPECT_EQ (model->data.size(), 4u + 12u + 2u + 3u + 1u);
}

TEST (VGMSplitter, OversizedBlockStoresOnlyWhatIsThere)
{
    auto bytes = VgmBuilder().ym (0, 0x22, 0).noEndCommand().build();
    // A block claiming 0xFFFFFFFF bytes with only three behind it, placed where no end byte came.
    bytes.insert (bytes.end(), { 0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3 });
    auto model = readModel (bytes);
    EXPECT_EQ (model->data.size(), 3u);
    ASSERT_EQ (model->pcmBlocks.size(), 1u);
    EXPECT_EQ (model->pcmBlocks[0]->data, (std::vector<uint8_t> { 1, 2, 3 }));
}

TEST (VGMTags, EnglishStringsAreKeptWithTheirCharacters)
{
    VgmBuilder::Tags tags;
    tags.trackName = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xab");
    tags.trackNameJp = juce::CharPointer_UTF8 ("\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab");
    tags.gameName = juce::CharPointer_UTF8 ("Alien\xc2\xb3");
    tags.gameNameJp = "ignored";
    tags.systemName = "Sega Mega Drive";
    tags.author = "Someone";
    tags.releaseDate = "1994";
    tags.convertedBy = "Ripper";
    tags.notes = "a note";
    // Multi-byte characters go to UTF-16 in the builder and must come back equal; the Japanese
    // fields are written but not compared.
    auto model = readModel (VgmBuilder().tags (tags).build());
    const auto& i = *model->trackInfo;
    EXPECT_EQ (i.trackName, tags.trackName);
    EXPECT_EQ (i.gameName, tags.gameName);
    EXPECT_EQ (i.systemName, tags.systemName);
    EXPECT_EQ (i.author, tags.author);
    EXPECT_EQ (i.releaseDate, tags.releaseDate);
    EXPECT_EQ (i.convertedBy, tags.convertedBy);
    EXPECT_EQ (i.notes, tags.notes);
    EXPECT_EQ (model->gd3State, VGMFile::GD3State::ok);
}

TEST (VGMTags, MissingBlockGivesUntitledAndABadIdentificationGivesNothing)
{
    // Without tags the builder leaves the GD3 offset at 0, read as missing.
    auto missing = readModel (VgmBuilder().build());
    EXPECT_EQ (missing->trackInfo->trackName, "Untitled");
    EXPECT_EQ (missing->gd3State, VGMFile::GD3State::missing);

    VgmBuilder::Tags tags;
    tags.trackName = "Title";
    testing::internal::CaptureStderr();
    auto bad = readModel (VgmBuilder().tags (tags).badGd3().build());
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Warning: invalid GD3 ID!\n");
    EXPECT_EQ (bad->trackInfo->trackName, "");
    EXPECT_EQ (bad->gd3State, VGMFile::GD3State::invalid);
}

TEST (VGMTags, CutShortOrPastTheEndStaysSafe)
{
    VgmBuilder::Tags tags;
    tags.trackName = "A long enough title";
    tags.gameName = "Game";
    auto bytes = VgmBuilder().tags (tags).build();
    // Strings take 40 bytes of title, 2 for the empty Japanese title, 10 for Game and 16 for eight
    // empty fields, 68 in all; cutting 20 ends inside Game, leaving the title whole.
    bytes.resize (bytes.size() - 20); // cut inside the strings
    auto cut = readModel (bytes);
    EXPECT_EQ (cut->gd3State, VGMFile::GD3State::ok);
    EXPECT_TRUE (cut->trackInfo->trackName.startsWith ("A long"));

    auto past = VgmBuilder().build();
    // An offset far past the end makes the block invalid; its warning is captured and discarded.
    put32 (past, 0x14, 0x7FFFFFF0);
    testing::internal::CaptureStderr();
    auto pastModel = readModel (past);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (pastModel->gd3State, VGMFile::GD3State::invalid);
}

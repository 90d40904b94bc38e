#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"
#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
std::vector<uint8_t> smallSong()
{
    VgmBuilder::Tags tags;
    tags.trackName = "Song";
    return VgmBuilder().psg (0x9F).wait (441).ym (0, 0x28, 0xF0).tags (tags).build();
}

// An existing file of zero bytes (writing no data would delete the file).
juce::File emptyFile (const TempFolder& dir, const char* name)
{
    const auto f = dir.file (name);
    f.create();
    return f;
}

std::vector<uint8_t> cut (std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize (size);
    return bytes;
}
} // namespace

TEST (VGMLoader, PlainAndGzipReadTheSameWhateverTheNameOrItsCase)
{
    TempFolder dir;
    const auto plain = smallSong();
    const auto zipped = VgmBuilder::gzip (plain);
    // gzip is recognised by its content: a gzip file named .vgm reads as the
    // song, and plain data named .vgz as well. The extension's letter case
    // does not matter.
    for (const auto& [name, bytes] : { std::pair { "a.vgm", plain }, std::pair { "b.vgz", zipped },
                                       std::pair { "c.vgm", zipped }, std::pair { "d.vgz", plain },
                                       std::pair { "SONG.VGZ", zipped }, std::pair { "Tune.Vgm", plain } })
    {
        auto r = loadVGMStream (dir.write (name, bytes), 53266.0, 1.0);
        ASSERT_TRUE (r.ok()) << name << ": " << r.error;
        EXPECT_EQ (r.stream->eventCount, 2u) << name;
        EXPECT_EQ (r.stream->file->trackInfo->trackName, "Song") << name;
        EXPECT_EQ (r.stream->rate, 53266.0);
    }
}

TEST (VGMLoader, RefusalsSayWhy)
{
    TempFolder dir;
    const auto song = smallSong();
    const auto zipped = VgmBuilder::gzip (song);
    auto corrupt = zipped;
    for (size_t i = 10; i < corrupt.size(); ++i)
        corrupt[i] ^= 0x5A;
    juce::Random random (7);
    std::vector<uint8_t> noise (4096);
    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);
    dir.file ("folder.vgm").createDirectory();

    const char* const notVgm = "not a VGM file";
    struct Case
    {
        juce::File file;
        juce::String expected;
    };
    const Case cases[] = {
        { dir.write ("song.txt", song), "not a VGM file (the name must end in .vgm or .vgz)" },
        { dir.folder, "not a VGM file (the name must end in .vgm or .vgz)" },
        { dir.file ("absent.vgm"), "file not found" },
        { dir.file ("folder.vgm"), "is a folder, not a file" },
        // What the file holds, whatever its name says.
        { dir.write ("noise.vgm", noise), notVgm },
        { emptyFile (dir, "empty.vgz"), notVgm },
        { emptyFile (dir, "empty.vgm"), notVgm },
        { dir.write ("noise.vgz", VgmBuilder::gzip (noise)), notVgm },
        { dir.write ("magic-only.vgz", { 0x1F, 0x8B }), notVgm },
        { dir.write ("gzip-header-only.vgz", cut (zipped, 10)), notVgm },
        { dir.write ("corrupt.vgz", corrupt), notVgm },
        { dir.write ("three-bytes.vgz", VgmBuilder::gzip ({ 'V', 'g', 'm' })), notVgm },
        { dir.write ("lower-case-ident.vgm", [&] { auto b = song; b[0] = 'v'; return b; }()), notVgm },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto r = loadVGMStream (c.file, 53266.0, 1.0);
        EXPECT_FALSE (r.ok());
        EXPECT_EQ (r.error, c.expected);

        // Bytes handed over in memory meet the same refusals of content.
        juce::MemoryBlock bytes;
        if (c.expected == notVgm && c.file.existsAsFile() && c.file.loadFileAsData (bytes))
        {
            EXPECT_EQ (decodeVGMBytes (bytes.getData(), bytes.getSize(), c.file, 53266.0, 1.0).error, notVgm);
        }
    }
}

TEST (VGMLoader, GzipCutInsideTheSongOpensWhatItHolds)
{
    // Like a plain file cut short, a gzip file whose header survived plays
    // the commands that came through.
    VgmBuilder b;
    juce::Random random (3);
    for (int i = 0; i < 4000; ++i)
        b.psg ((uint8_t) random.nextInt (256)).wait (1 + (uint32_t) random.nextInt (300));
    const auto zipped = VgmBuilder::gzip (b.build());
    TempFolder dir;
    auto r = loadVGMStream (dir.write ("cut.vgz", cut (zipped, zipped.size() / 2)), 53266.0, 1.0);
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_GT (r.stream->eventCount, 100u);
    EXPECT_LT (r.stream->eventCount, 4000u);
}

TEST (VGMLoader, ContentBeyondTheLimitIsRefused)
{
    TempFolder dir;
    const auto header = VgmBuilder().noEndCommand().build();

    // A gzip file that unpacks to a song header and then 129 MiB of commands
    // that do nothing.
    const auto bomb = dir.file ("bomb.vgz");
    {
        juce::FileOutputStream out (bomb);
        juce::GZIPCompressorOutputStream zipper (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        zipper.write (header.data(), header.size());
        std::vector<uint8_t> zeros (1 << 20, 0);
        for (int i = 0; i < 129; ++i)
            zipper.write (zeros.data(), zeros.size());
    }
    // A plain file of 129 MiB (sparse: its size alone decides).
    const auto big = dir.write ("big.vgm", header);
    std::filesystem::resize_file (big.getFullPathName().toStdString(), 129u << 20);

    for (const auto& file : { bomb, big })
    {
        auto r = loadVGMStream (file, 53266.0, 1.0);
        EXPECT_FALSE (r.ok()) << file.getFileName();
        EXPECT_EQ (r.error, "too large: more than 128 MiB of song data");
    }
}

TEST (VGMLoader, ConcatenatedGzipMembersReadWholeAsGunzipReadsThem)
{
    // `cat a.gz b.gz` holds two members; gunzip gives both, one after the
    // other, and so does the loader, wherever the cut between them falls.
    VgmBuilder b;
    for (int i = 0; i < 200; ++i)
        b.psg ((uint8_t) (0x80 | (i & 0x0F))).wait (100);
    const auto plain = b.build();
    TempFolder dir;
    const auto whole = loadVGMStream (dir.write ("whole.vgm", plain), 53266.0, 1.0);
    ASSERT_TRUE (whole.ok()) << whole.error;

    for (size_t cutAt : { (size_t) 4, (size_t) 0x40, plain.size() / 2, plain.size() - 1 })
    {
        SCOPED_TRACE (cutAt);
        auto members = VgmBuilder::gzip (std::vector<uint8_t> (plain.begin(), plain.begin() + (long) cutAt));
        const auto second = VgmBuilder::gzip (std::vector<uint8_t> (plain.begin() + (long) cutAt, plain.end()));
        members.insert (members.end(), second.begin(), second.end());
        const auto r = loadVGMStream (dir.write ("two.vgz", members), 53266.0, 1.0);
        ASSERT_TRUE (r.ok()) << r.error;
        EXPECT_EQ (r.stream->eventCount, whole.stream->eventCount);
        EXPECT_EQ (r.stream->duration, whole.stream->duration);
        EXPECT_EQ (r.stream->file->data, whole.stream->file->data);
    }

    // Bytes after the last member that start no other member are left, as
    // gunzip leaves trailing garbage.
    auto trailing = VgmBuilder::gzip (plain);
    trailing.insert (trailing.end(), { 0, 0, 0, 0, 'x', 'y' });
    const auto r = loadVGMStream (dir.write ("trailing.vgz", trailing), 53266.0, 1.0);
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.stream->file->data, whole.stream->file->data);
}

#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"
#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> smallSong()
{
    VgmBuilder::Tags tags;
    tags.trackName = "Song";
    return VgmBuilder().psg (0x9F).wait (441).ym (0, 0x28, 0xF0).tags (tags).build();
}
} // namespace

TEST (VGMLoader, PlainAndGzipReadTheSameWhateverTheName)
{
    TempFolder dir;
    const auto plain = smallSong();
    const auto zipped = VgmBuilder::gzip (plain);
    // gzip is recognised by its content: a gzip file named .vgm reads as the
    // song, and plain data named .vgz as well.
    for (const auto& [name, bytes] : { std::pair { "a.vgm", plain }, std::pair { "b.vgz", zipped },
                                       std::pair { "c.vgm", zipped }, std::pair { "d.vgz", plain } })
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
    struct Case
    {
        juce::File file;
        const char* expected;
    };
    const Case cases[] = {
        { dir.write ("upper.VGM", song), "not a VGM file" },
        { dir.write ("song.txt", song), "not a VGM file" },
        { dir.file ("absent.vgm"), "file not found" },
        { dir.folder, "not a VGM file" },
    };
    for (const auto& c : cases)
    {
        auto r = loadVGMStream (c.file, 53266.0, 1.0);
        EXPECT_FALSE (r.ok());
        EXPECT_TRUE (r.error.contains (c.expected)) << r.error;
    }
    dir.file ("folder.vgm").createDirectory();
    EXPECT_FALSE (loadVGMStream (dir.file ("folder.vgm"), 53266.0, 1.0).ok());
}

TEST (VGMLoader, BrokenGzipGivesWhatDecompressedOrAnEmptySong)
{
    TempFolder dir;
    auto zipped = VgmBuilder::gzip (smallSong());
    auto cut = zipped;
    cut.resize (cut.size() / 2);
    auto corrupt = zipped;
    for (size_t i = 10; i < corrupt.size(); ++i)
        corrupt[i] ^= 0x5A;
    for (const auto& bytes : { cut, corrupt, std::vector<uint8_t> { 0x1F, 0x8B } })
    {
        auto r = loadVGMStream (dir.write ("broken.vgz", bytes), 53266.0, 1.0);
        ASSERT_TRUE (r.ok());
        EXPECT_LE (r.stream->eventCount, 2u);
    }
}

TEST (VGMLoader, GzipBombIsRefused)
{
    TempFolder dir;
    const auto file = dir.file ("bomb.vgz");
    {
        juce::FileOutputStream out (file);
        juce::GZIPCompressorOutputStream zipper (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        std::vector<uint8_t> zeros (1 << 20, 0);
        for (int i = 0; i < 257; ++i)
            zipper.write (zeros.data(), zeros.size());
    }
    auto r = loadVGMStream (file, 53266.0, 1.0);
    EXPECT_FALSE (r.ok());
    EXPECT_TRUE (r.error.contains ("256 MiB")) << r.error;
}

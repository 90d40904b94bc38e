/*
 * Checks how CoverArt picks a picture for a song, whether the song lies loose in a folder or
 * inside a ZIP pack, and how that picture is handed out. find returns a handle whose exists tells
 * whether anything was chosen. toFile(false) gives only a file already on disk, while toFile(true)
 * extracts a packed picture and returns the same copy on later calls. readBytes reads the chosen
 * picture's bytes under a size limit and leaves any extracted copy in place.
 */
#include "Library/CoverArt.h"
#include "Library/TrackList.h"
#include "Support/PackFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

TEST (CoverArt, ACoverThenAFolderPictureThenAnyPictureBesideTheSong)
{
    const struct
    {
        std::vector<const char*> files;
        const char* cover; // nullptr: none
    } cases[] = {
        { { "back.jpg", "Folder.JPG", "cover.png" }, "cover.png" },
        { { "back.jpg", "Folder.JPG", "COVER.jpeg" }, "COVER.jpeg" },
        { { "back.jpg", "Folder.JPG" }, "Folder.JPG" },
        { { "scan 10.png", "scan 9.jpg", "notes.txt" }, "scan 9.jpg" },
        { { "notes.txt", "cover.gif" }, nullptr },
    };
    for (const auto& c : cases)
    {
        TempFolder dir;
        const auto song = dir.write ("01 song.vgm", VgmBuilder().wait (441).build());
        for (const char* name : c.files)
            dir.write (name, textBytes (name));
        const auto art = CoverArt::find (SongSource::fromFile (song));
        SCOPED_TRACE (c.cover != nullptr ? c.cover : "none");
        EXPECT_EQ (art.exists(), c.cover != nullptr);
        EXPECT_EQ (art.toFile (false), c.cover != nullptr ? dir.file (c.cover) : juce::File());
    }
}

TEST (CoverArt, APacksPictureIsExtractedOnlyWhenAskedAndOnce)
{
    TempFolder dir;
    const auto picture = textBytes ("\x89PNG pretend picture bytes");
    const auto pack = writePack (dir.file ("album.zip"), { { "Album/01 song.vgz", VgmBuilder::gzip (VgmBuilder().wait (441).build()) },
                                                           { "Album/scan 1.jpg", textBytes ("a scan") },
                                                           { "art/Cover.PNG", picture },
                                                           { "Album/folder.jpg", textBytes ("folder") } });
    const auto listed = listInput (pack);
    ASSERT_EQ (listed.tracks.size(), 1u);
    const auto art = CoverArt::find (listed.tracks[0]);
    ASSERT_TRUE (art.exists());
    // Nothing of the pack is on disk yet, so asking without extraction yields an empty File even
    // though art exists. The chosen Cover.PNG sits in another folder than the song, yet it still
    // outranks the song's own folder.jpg.
    EXPECT_EQ (art.toFile (false), juce::File());

    const auto extracted = art.toFile (true);
    ASSERT_TRUE (extracted.existsAsFile());
    EXPECT_EQ (extracted.getFileExtension(), ".png");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (extracted.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (picture.data(), picture.size()));
    // Asked again, the same extracted file comes back rather than a second copy. It is deleted at
    // the end so it does not outlive the test.
    EXPECT_EQ (art.toFile (true), extracted);
    extracted.deleteFile();
}

TEST (CoverArt, ReadingAPicturesBytesLeavesAnExtractedCopyAloneAndKeepsToTheLimit)
{
    // The desktop's media controls may be showing the copy taken out of the
    // pack while an export reads the same picture for its files.
    TempFolder dir;
    const auto picture = textBytes ("\x89PNG pretend picture bytes");
    const auto pack = writePack (dir.file ("album.zip"), { { "01 song.vgm", VgmBuilder().wait (441).build() },
                                                           { "cover.png", picture } });
    const auto song = dir.write ("02 song.vgm", VgmBuilder().wait (441).build());
    dir.write ("cover.png", picture);
    const auto packed = listInput (pack).tracks.at (0);
    // The packed picture is extracted first, so a copy exists that the reads below must not
    // disturb.
    const auto shown = CoverArt::find (packed).toFile (true);
    ASSERT_TRUE (shown.existsAsFile());

    const juce::MemoryBlock expected (picture.data(), picture.size());
    for (const auto& track : { packed, SongSource::fromFile (song) })
    {
        SCOPED_TRACE (track.identity());
        // A limit equal to the picture's size reads it whole, and one byte less yields an empty
        // block, for the packed and the loose song alike.
        EXPECT_EQ (CoverArt::readBytes (track, (int64_t) picture.size()), expected);
        EXPECT_TRUE (CoverArt::readBytes (track, (int64_t) picture.size() - 1).isEmpty());
    }
    EXPECT_TRUE (shown.existsAsFile());
    shown.deleteFile();
}

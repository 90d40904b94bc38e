/*
 * Checks how album exports name things: rejected characters become underscores, names are trimmed
 * and cut to a UTF-8 byte budget, folders and tracks take fixed shapes, and new files avoid names
 * on disk or taken earlier in the run.
 */
#include "Export/AlbumNaming.h"

#include "Support/TempFiles.h"

#include <gtest/gtest.h>

TEST (AlbumNaming, NamesBecomeWhatEveryFileSystemTakes)
{
    // Spaces and dots are trimmed from both ends; a name left empty takes the fallback, or one
    // underscore if the fallback is empty too.
    struct Case
    {
        const char* name;
        const char* fallback;
        const char* expected;
    } cases[] = {
        { "Green Hill Zone", "x", "Green Hill Zone" },
        { "AC/DC: Live?", "x", "AC_DC_ Live_" },
        { "a\\b*c\"d<e>f|g", "x", "a_b_c_d_e_f_g" },
        { "tab\there\nnewline", "x", "tab_here_newline" },
        { "  ..hidden name..  ", "x", "hidden name" },
        { "", "01 Title", "01 Title" },
        { "...", "", "_" },
        { "\xe3\x82\xb0\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\xb3\xe3\x83\x92\xe3\x83\xab", "x",
          "\xe3\x82\xb0\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\xb3\xe3\x83\x92\xe3\x83\xab" }, // Japanese stays
    };
    for (const auto& c : cases)
        EXPECT_EQ (AlbumNaming::safeFileName (juce::String::fromUTF8 (c.name), juce::String::fromUTF8 (c.fallback)),
                   juce::String::fromUTF8 (c.expected))
            << c.name;

    // A long name is cut at a character, within 180 bytes of UTF-8.
    juce::String longName;
    // 100 two-byte characters make 200 bytes; the cut keeps 90 of them, exactly 180 bytes.
    for (int i = 0; i < 100; ++i)
        longName += juce::String::fromUTF8 ("\xc3\xa9"); // two bytes each
    const auto cut = AlbumNaming::safeFileName (longName, "x");
    EXPECT_EQ (cut.getNumBytesAsUTF8(), 180u);
    EXPECT_TRUE (longName.startsWith (cut));
}

TEST (AlbumNaming, AlbumFoldersAndTracksHaveTheirShape)
{
    EXPECT_EQ (AlbumNaming::folderName ("Sonic the Hedgehog", "Sega Mega Drive", "pack"), "Sonic the Hedgehog (Sega Mega Drive)");
    EXPECT_EQ (AlbumNaming::folderName ("Sonic", "", "pack"), "Sonic");
    EXPECT_EQ (AlbumNaming::folderName ("", "Sega Mega Drive", "pack"), "pack (Sega Mega Drive)");
    EXPECT_EQ (AlbumNaming::folderName ("Sonic 3 / Knuckles", "Genesis", "pack"), "Sonic 3 _ Knuckles (Genesis)");

    EXPECT_EQ (AlbumNaming::trackBaseName (1, 9, "Title"), "01 Title");
    EXPECT_EQ (AlbumNaming::trackBaseName (12, 30, "Boss"), "12 Boss");
    // The number pads to the digit count of the track total, at least two: 9 gives 01, 120 gives
    // 007.
    EXPECT_EQ (AlbumNaming::trackBaseName (7, 120, "Ending"), "007 Ending");
}

TEST (AlbumNaming, FreeNamesStepAroundFilesOnDiskAndNamesTakenInTheRun)
{
    TempFolder dir;
    dir.write ("01 Title.flac", { 1 });
    dir.write ("01 Title (2).flac", { 2 });
    std::set<juce::String> taken;
    // Both names are on disk, so the first call gets (3); taken then holds it, so the second call
    // gets (4).
    EXPECT_EQ (AlbumNaming::freeFile (dir.folder, "01 Title", ".flac", taken).getFileName(), "01 Title (3).flac");
    EXPECT_EQ (AlbumNaming::freeFile (dir.folder, "01 Title", ".flac", taken).getFileName(), "01 Title (4).flac");
    EXPECT_EQ (AlbumNaming::freeFile (dir.folder, "02 Stage", ".flac", taken).getFileName(), "02 Stage.flac");

    // A finished file never takes a name that a file has.
    const auto finished = dir.write (".pending", { 3 });
    EXPECT_FALSE (AlbumNaming::moveWithoutReplacing (finished, dir.file ("01 Title.flac")));
    EXPECT_EQ (dir.file ("01 Title.flac").getSize(), 1);
    EXPECT_TRUE (finished.existsAsFile());
    // 02 Stage.flac was only reserved in taken, never written, so the move succeeds and the
    // one-byte file lands there.
    EXPECT_TRUE (AlbumNaming::moveWithoutReplacing (finished, dir.file ("02 Stage.flac")));
    EXPECT_FALSE (finished.exists());
    EXPECT_EQ (dir.file ("02 Stage.flac").getSize(), 1);
}

/*
 * Checks how corvane-render turns zip packs, m3u playlists and folders into lists of tracks and
 * renders each of them. Without -o, the tracks go into a folder named after the list, beside it;
 * with -o, they go straight into that folder. Names that would collide get numbered suffixes and
 * are never overwritten. The tests also cover that --info follows the playlist's order, that a
 * missing or oversized entry fails on its own line while the other tracks render, and that the job
 * count does not change any output byte.
 */
#include "Support/AudioFiles.h"
#include "Support/PackFiles.h"
#include "Support/RenderProcess.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// False when either file fails to load or the first one is empty, so two missing outputs never
// compare equal.
bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x.getSize() > 0 && x == y;
}

// Holds three songs of 0.1, 0.2 and 0.05 s named Title, Stage and Boss, next to a picture and a
// text file that must not render. The CRLF playlist lists them as Boss, Title, Stage, which
// differs from name order, so --info order shows that the playlist is followed.
juce::File soundtrackPack (const TempFolder& dir)
{
    return writePack (dir.file ("Soundtrack.zip"),
                      { { "Soundtrack/01 Title.vgz", VgmBuilder::gzip (psgTone (4410, "Title")) },
                        { "Soundtrack/02 Stage.vgm", psgTone (8820, "Stage"), false },
                        { "Soundtrack/03 Boss.vgz", VgmBuilder::gzip (psgTone (2205, "Boss")) },
                        { "Soundtrack/Soundtrack.m3u", textBytes ("#EXTM3U\r\n03 Boss.vgz\r\n01 Title.vgz\r\n02 Stage.vgm\r\n") },
                        { "Soundtrack/cover.jpg", textBytes ("picture") },
                        { "Soundtrack/info.txt", textBytes ("ripped by someone") } });
}
} // namespace

TEST (RenderList, APackRendersEachTrackIntoAFolderNamedAfterIt)
{
    TempFolder dir;
    const auto pack = soundtrackPack (dir);
    // Worked length for Title: 0.1 s × 44100 / 43870 × 48000 ≈ 4825 frames.
    const auto run = runRender ({ pack.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    // The summary counts 3 files, so the .jpg and .txt entries are not counted as tracks.
    EXPECT_TRUE (run.errorLines()[0].startsWith ("corvane-render: 3 files rendered: ")) << run.err;
    // A Soundtrack folder appears beside the zip, holding one .wav per track, named after the
    // entries' file names.
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "Soundtrack", "Soundtrack.zip" }));
    EXPECT_EQ (childNames (dir.file ("Soundtrack")), (std::vector<std::string> { "01 Title.wav", "02 Stage.wav", "03 Boss.wav" }));
    // 0.1 s of song at the default VGM rate, in whole batches of 64 frames.
    EXPECT_NEAR ((double) readAudioFile (dir.file ("Soundtrack/01 Title.wav")).frames, 0.1 * 44100.0 / 43870.0 * 48000, 64 + 2);

    // --info: one line per track, in the playlist's order, named by pack and entry.
    const auto info = runRender ({ "--info", pack.getFullPathName() });
    ASSERT_EQ (info.status, 0) << info.err;
    const auto lines = info.outputLines();
    ASSERT_EQ (lines.size(), 3);
    const char* titles[] = { "Boss", "Title", "Stage" };
    const char* entries[] = { "03 Boss.vgz", "01 Title.vgz", "02 Stage.vgm" };
    for (int i = 0; i < 3; ++i)
    {
        // Each --info output line is parsed as one JSON object. Its path joins the pack's path
        // with the entry's path inside the zip.
        const auto json = juce::JSON::parse (lines[i]);
        EXPECT_EQ (json["trackName"].toString(), titles[i]);
        EXPECT_EQ (json["path"].toString(), pack.getFullPathName() + "/Soundtrack/" + entries[i]);
    }
}

TEST (RenderList, APlaylistWithAMissingEntrySaysSoAndRendersTheOthers)
{
    TempFolder dir, out;
    dir.write ("a.vgm", psgTone (4410));
    dir.write ("b.vgz", VgmBuilder::gzip (psgTone (4410)));
    const auto list = dir.write ("Album.m3u", textBytes ("a.vgm\r\nmissing.vgm\r\nb.vgz\r\n"));

    const auto run = runRender ({ list.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    const auto lines = run.errorLines();
    ASSERT_EQ (lines.size(), 2) << run.err;
    // The message gives the list's path, then the entry as written in the list, then "not found".
    EXPECT_EQ (lines[0], "corvane-render: " + list.getFullPathName() + ": missing.vgm: not found");
    EXPECT_TRUE (lines[1].startsWith ("corvane-render: 2 files rendered, 1 failed: ")) << lines[1];
    // Without -o, the tracks go into an Album folder named after the playlist.
    EXPECT_EQ (childNames (dir.file ("Album")), (std::vector<std::string> { "a.wav", "b.wav" }));

    // With --out-dir the tracks go there; an empty list renders nothing.
    const auto empty = dir.write ("empty.m3u8", textBytes ("#EXTM3U\n"));
    const auto both = runRender ({ "-o", out.folder.getFullPathName(), empty.getFullPathName(), list.getFullPathName() });
    // Status is still 1: the empty playlist and the missing entry each count as failures.
    EXPECT_EQ (both.status, 1);
    EXPECT_TRUE (both.err.contains ("corvane-render: " + empty.getFullPathName() + ": the playlist is empty\n")) << both.err;
    // With -o, no Album subfolder is made, and the two tracks land directly in the output folder.
    EXPECT_EQ (childNames (out.folder), (std::vector<std::string> { "a.wav", "b.wav" }));
}

TEST (RenderList, TracksThatWouldWriteTheSameFileGetNumbersNeverOverwrite)
{
    TempFolder dir, out;
    dir.folder.getChildFile ("Album").createDirectory();
    dir.write ("Album/song.vgm", psgTone (2205));
    dir.write ("Album/song.vgz", VgmBuilder::gzip (psgTone (4410)));
    const auto pack = writePack (dir.file ("More.zip"), { { "disc 1/song.vgz", VgmBuilder::gzip (psgTone (6615)) },
                                                          { "disc 2/song.vgz", VgmBuilder::gzip (psgTone (8820)) },
                                                          { "song (2).vgm", psgTone (11025) } });

    const auto run = runRender ({ "-o", out.folder.getFullPathName(), dir.file ("Album").getFullPathName(), pack.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    // In list order: folder (natural order of names), then the pack's songs
    // in natural order of their paths; each song longer than the one before.
    const char* expected[] = { "song.wav", "song (2).wav", "song (3).wav", "song (4).wav", "song (2) (2).wav" };
    // Worked: the folder's song.vgm (2205) becomes song.wav, song.vgz (4410) becomes song (2),
    // disc 1 (6615) becomes song (3) and disc 2 (8820) becomes song (4). The pack's "song (2).vgm"
    // finds song (2).wav taken and becomes "song (2) (2).wav".
    EXPECT_EQ (childNames (out.folder), (std::vector<std::string> { "song (2) (2).wav", "song (2).wav", "song (3).wav", "song (4).wav", "song.wav" }));
    // Each name's track must be shorter than the next one's, which proves which input went to
    // which name.
    for (int i = 1; i < 5; ++i)
        EXPECT_LT (readAudioFile (out.file (expected[i - 1])).frames, readAudioFile (out.file (expected[i])).frames) << expected[i];

    // Stems are told apart the same way, as a whole set.
    TempFolder stems;
    const auto stemRun = runRender ({ "--stems", "-o", stems.folder.getFullPathName(), dir.file ("Album").getFullPathName() });
    ASSERT_EQ (stemRun.status, 0) << stemRun.err;
    EXPECT_TRUE (stems.file ("song - YM1.wav").existsAsFile());
    EXPECT_TRUE (stems.file ("song (2) - SN4.wav").existsAsFile());
    // 20 files are two songs × ten stems, with the second song's whole set numbered, as in "song
    // (2) - SN4".
    EXPECT_EQ (childNames (stems.folder).size(), 20u);
}

TEST (RenderList, JobsAcrossAListGiveTheSameFilesAsOneJob)
{
    TempFolder dir, one, two;
    const auto pack = soundtrackPack (dir);
    ASSERT_EQ (runRender ({ "-j1", "-o", one.folder.getFullPathName(), pack.getFullPathName() }).status, 0);
    ASSERT_EQ (runRender ({ "--jobs", "2", "-o", two.folder.getFullPathName(), pack.getFullPathName() }).status, 0);
    // Both job counts must give the same file names and, below, the same bytes.
    EXPECT_EQ (childNames (one.folder), childNames (two.folder));
    for (const char* name : { "01 Title.wav", "02 Stage.wav", "03 Boss.wav" })
        EXPECT_TRUE (sameBytes (one.file (name), two.file (name))) << name;
}

TEST (RenderList, AFolderRendersBesideItsSongsAndAHostileEntryFailsAlone)
{
    TempFolder dir;
    dir.write ("10 c.vgm", psgTone (2205));
    dir.write ("2 b.vgm", psgTone (2205));
    const auto info = runRender ({ "--info", dir.folder.getFullPathName() });
    ASSERT_EQ (info.status, 0) << info.err;
    ASSERT_EQ (info.outputLines().size(), 2);
    // Natural order puts "2 b" before "10 c", even though plain text order would put "10" first.
    EXPECT_TRUE (info.outputLines()[0].contains ("2 b.vgm")) << info.out;
    ASSERT_EQ (runRender ({ dir.folder.getFullPathName() }).status, 0);
    // Without -o, a folder's outputs are written next to its songs.
    EXPECT_TRUE (dir.file ("2 b.wav").existsAsFile() && dir.file ("10 c.wav").existsAsFile());

    // An entry that claims 4 GiB is refused on its own line; nothing else suffers.
    TempFolder packs;
    const auto song = psgTone (2205);
    // The entry declares 0xFFFFFFF0 bytes, nearly 4 GiB, while its real data is only the small
    // song.
    const auto hostile = packs.write ("hostile.zip", handMadePack ("big.vgm", song, (uint32_t) song.size(), 0xFFFFFFF0u));
    const auto run = runRender ({ hostile.getFullPathName(), dir.file ("2 b.vgm").getFullPathName() });
    EXPECT_EQ (run.status, 1);
    // The refusal names the pack path plus the entry, and the status is 1 while the other file
    // still renders.
    EXPECT_TRUE (run.err.contains ("corvane-render: " + hostile.getFullPathName() + "/big.vgm: too large: declares more than 128 MiB"))
        << run.err;
    // No output is written for the refused entry.
    EXPECT_FALSE (packs.file ("hostile/big.wav").exists());
}

/*
 * Checks the writing of the synthesizer's six FM channel patches in both the .dmp and .repatch
 * formats. Through the PauseExport fixture, an Exporter writes one file per call into the
 * temporary directory and lists each path on the AppController for later deletion;
 * Exporter::writeChannelPatches writes all twelve into a given folder in one call. The tests cover
 * the names, the bytes a register write leaves, refusals without a synthesizer, song or folder, a
 * target that cannot be replaced, and the replacement of older files by rename.
 */
#include "PatchExportFixture.h"

#include "Support/FolderWatch.h"

namespace
{
// Twelve names, "<song> - YM1" to "YM6" in each format, sorted so they compare equal to the sorted
// listing of fileNamesIn.
std::vector<std::string> sixChannelNames (const std::string& song)
{
    std::vector<std::string> names;
    for (int n = 1; n <= 6; ++n)
        for (const char* ext : { ".dmp", ".repatch" })
            names.push_back (song + " - YM" + std::to_string (n) + ext);
    std::sort (names.begin(), names.end());
    return names;
}
} // namespace

TEST_F (PauseExport, BaseNameIsTheTemporaryDirectoryAndTheSongName)
{
    // Channel 0 becomes YM1 and channel 5 becomes YM6; the song's ".vgm" is dropped, and the
    // folder is the temporary directory because the fixture pointed TMPDIR at it.
    EXPECT_EQ (exporter().getPatchBaseName (0), tempDir().getFullPathName() + "/tune - YM1");
    EXPECT_EQ (exporter().getPatchBaseName (5), tempDir().getFullPathName() + "/tune - YM6");
    EXPECT_EQ (exporter().format, Exporter::repatchFormat);
}

TEST_F (PauseExport, APauseWritesTwelveFilesAndListsEveryPathForDeletion)
{
    for (unsigned char channel = 0; channel < 6; ++channel)
    {
        ASSERT_TRUE (exporter().createDmpFile (channel).wasOk());
        // Whatever createRepatchFile writes to standard error is captured and dropped; only its
        // result is checked here.
        testing::internal::CaptureStderr();
        ASSERT_TRUE (exporter().createRepatchFile (channel).wasOk());
        testing::internal::GetCapturedStderr();
    }

    // Only the finished files: no temporary siblings stay behind.
    EXPECT_EQ (fileNamesIn (tempDir()), sixChannelNames ("tune"));

    // The list must hold each path once, in the order written: a channel's .dmp, then its
    // .repatch.
    juce::StringArray expected;
    for (int n = 1; n <= 6; ++n)
    {
        expected.add (tempDir().getFullPathName() + "/tune - YM" + juce::String (n) + ".dmp");
        expected.add (tempDir().getFullPathName() + "/tune - YM" + juce::String (n) + ".repatch");
    }
    EXPECT_EQ (app().tempFiles, expected);

    // Deleting the listed files empties both the folder and the list.
    app().deleteTempFiles();
    EXPECT_TRUE (fileNamesIn (tempDir()).empty());
    EXPECT_TRUE (app().tempFiles.isEmpty());
}

TEST_F (PauseExport, NothingIsWrittenWithoutASynthesizerOrASong)
{
    exporter().synth = nullptr;
    EXPECT_TRUE (exporter().getPatchBaseName (0).isEmpty());
    EXPECT_TRUE (exporter().createDmpFile (0).failed());
    EXPECT_TRUE (exporter().createRepatchFile (0).failed());

    exporter().synth = &synth;
    // A default juce::File counts as no song, just as a null synthesizer does.
    exporter().songFile = juce::File();
    EXPECT_TRUE (exporter().getPatchBaseName (0).isEmpty());
    EXPECT_TRUE (exporter().createDmpFile (0).failed());

    EXPECT_TRUE (fileNamesIn (tempDir()).empty());
    EXPECT_TRUE (app().tempFiles.isEmpty());
}

TEST (ChannelPatches, WritesBothFormatsOfAllSixChannelsIntoAFolder)
{
    Synth synth;
    synth.Reset();
    writeChannelRegister (synth, 3, 0x3C, 0x05); // channel 4, operator 4: MUL 5

    TempFolder out;
    testing::internal::CaptureStderr();
    // The dot in "Green Hill.v2" stays in each name rather than being taken for an extension.
    const auto result = Exporter::writeChannelPatches (synth, out.folder, "Green Hill.v2");
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (fileNamesIn (out.folder), sixChannelNames ("Green Hill.v2"));
    // Operator 1's MUL sits at byte 7 of a .dmp file, as the last test shows, and operator 4's 33
    // bytes later, so the 5 written above lands at byte 40.
    EXPECT_EQ (fileBytes (out.file ("Green Hill.v2 - YM4.dmp"))[7 + 11 * 3], 5);
    const auto lines = crlfLines (fileText (out.file ("Green Hill.v2 - YM4.repatch")));
    ASSERT_EQ (lines.size(), 226u);
    const auto mul = std::find (lines.begin(), lines.end(), "<Value property=\"OP4MUL\"  type=\"number\">");
    ASSERT_NE (mul, lines.end());
    // The value follows its tag on the next line; MUL 5 is written as 0.333333, which equals 5/15.
    EXPECT_EQ (*(mul + 1), "0.333333");
}

TEST (ChannelPatches, AFolderThatDoesNotExistFails)
{
    TempFolder parent;
    const auto missing = parent.file ("missing");
    const auto result = Exporter::writeChannelPatches (Synth(), missing, "tune");
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (missing.getFullPathName()));
    EXPECT_FALSE (missing.exists());
}

// A folder in the way of one target: the write stops there, names the file,
// and leaves only complete files.
TEST (ChannelPatches, AFileThatCannotBeReplacedFailsAndLeavesNoPartialFile)
{
    Synth synth;
    synth.Reset();
    TempFolder out;
    const auto blocker = out.file ("tune - YM3.repatch");
    blocker.createDirectory();
    // A directory holding a file stands at the target name, so channel 3's .repatch cannot replace
    // it.
    blocker.getChildFile ("keep").replaceWithText ("x");

    const auto result = Exporter::writeChannelPatches (synth, out.folder, "tune");
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (blocker.getFullPathName())) << result.getErrorMessage();

    // Channels are written in order, each .dmp before its .repatch, so everything before
    // YM3.repatch exists and nothing after it does.
    const std::vector<std::string> expected { "tune - YM1.dmp", "tune - YM1.repatch", "tune - YM2.dmp", "tune - YM2.repatch", "tune - YM3.dmp", "tune - YM3.repatch" };
    EXPECT_EQ (fileNamesIn (out.folder), expected);
    EXPECT_EQ (fileBytes (out.file ("tune - YM3.dmp")).size(), 51u);
    EXPECT_EQ (crlfLines (fileText (out.file ("tune - YM2.repatch"))).size(), 226u);
    EXPECT_TRUE (blocker.getChildFile ("keep").existsAsFile());
}

// A pause replaces the patches of the previous pause, and the command line
// the files of an earlier run: each new file is renamed over the older one,
// which is never deleted first, so the name always holds a whole patch.
TEST_F (PauseExport, NewPatchesTakeTheNamesOfTheOlderOnesInOneStep)
{
    struct Case
    {
        const char* how;
        bool pause;
    };
    for (const auto& c : { Case { "pause", true }, Case { "command line", false } })
    {
        SCOPED_TRACE (c.how);
        // The pause writes into the temporary directory and the command line into a folder beside
        // the song; both start with an older file under every name.
        const auto folder = c.pause ? tempDir() : songFolder.file ("patches");
        folder.createDirectory();
        const auto names = sixChannelNames ("tune");
        for (const auto& name : names)
            folder.getChildFile (name).replaceWithText ("an older patch");
        // The new MUL 7 later shows, at byte 7, that the new .dmp took the name.
        writeChannelRegister (synth, 0, 0x30, 0x07); // channel 1, operator 1: MUL 7

        FolderWatch watch (folder);
        ASSERT_TRUE (watch.ok());
        if (c.pause)
        {
            for (unsigned char channel = 0; channel < 6; ++channel)
            {
                ASSERT_TRUE (exporter().createDmpFile (channel).wasOk());
                testing::internal::CaptureStderr();
                ASSERT_TRUE (exporter().createRepatchFile (channel).wasOk());
                testing::internal::GetCapturedStderr();
            }
        }
        else
        {
            ASSERT_TRUE (Exporter::writeChannelPatches (synth, folder, "tune").wasOk());
        }
        watch.collect();

        EXPECT_EQ (fileNamesIn (folder), names);
        for (const auto& name : names)
        {
            // No name may see a deletion, and each must see exactly one rename into it, so no name
            // is ever left empty between the older file and the newer one.
            EXPECT_EQ (watch.deleted.count (name), 0u) << name << " was deleted before the new file came";
            EXPECT_EQ (watch.renamedIn.count (name), 1u) << name;
        }
        EXPECT_EQ (fileBytes (folder.getChildFile ("tune - YM1.dmp"))[7], 7);
        EXPECT_EQ (crlfLines (fileText (folder.getChildFile ("tune - YM6.repatch"))).size(), 226u);
        // The pause listed its files; clearing the list lets the command-line case start with
        // none.
        app().tempFiles.clear();
    }
}

#include "Cli/Options.h"
#include "Cli/TrackInputs.h"
#include "Library/PlaylistText.h"
#include "Support/PackFiles.h"
#include "Support/RenderProcess.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
bool isValidUtf8 (const juce::String& bytes)
{
    const auto raw = bytes.toStdString();
    return decodeUtf8Text (raw.data(), raw.size()).toStdString() == raw;
}

CliOptions optionsFor (const juce::StringArray& files)
{
    CliOptions options;
    for (const auto& f : files)
        options.files.push_back (f.toStdString());
    return options;
}

// The one file a track writes: its name with ".wav".
OutputFiles wavFiles()
{
    return [] (const juce::File& folder, const juce::String& name) { return juce::Array<juce::File> { folder.getChildFile ("./" + name + ".wav") }; };
}
} // namespace

TEST (HostileInput, AFifoOrADeviceGivenAsAnyInputFailsAtOnceWithOneLine)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", psgTone (441));
    std::vector<juce::File> inputs;
    for (const char* name : { "fifo.vgm", "fifo.m3u", "fifo.zip" })
    {
        ASSERT_EQ (::mkfifo (dir.file (name).getFullPathName().toRawUTF8(), 0600), 0);
        inputs.push_back (dir.file (name));
    }
    for (const char* name : { "zero.vgz", "zero.m3u", "zero.zip" })
    {
        ASSERT_EQ (::symlink ("/dev/zero", dir.file (name).getFullPathName().toRawUTF8()), 0);
        inputs.push_back (dir.file (name));
    }
    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName().toStdString());
        const bool fifo = input.getFileName().startsWith ("fifo");
        const auto cause = fifo ? "is a FIFO, not a regular file" : "is a device, not a regular file";
        for (const auto& mode : { juce::String ("--info"), juce::String ("-q") })
        {
            const auto run = runRender ({ mode, input.getFullPathName(), song.getFullPathName() });
            EXPECT_EQ (run.status, 1);
            EXPECT_TRUE (run.errorLines().contains ("corvane-render: " + input.getFullPathName() + ": " + cause)) << run.err;
        }
    }
    // The song beside them was rendered each time, and nothing else written.
    EXPECT_TRUE (dir.file ("song.wav").existsAsFile());
    EXPECT_FALSE (dir.file ("fifo").exists());
    EXPECT_FALSE (dir.file ("zero").exists());
}

TEST (HostileInput, MemoryRunningOutFailsOneTrackAndTheOthersGoOn)
{
    // Under a cap on the address space (a child process, as `ulimit -v`
    // sets it): an entry that inflates far past the song limit (a bomb), a
    // song whose data block fits the limit but not the memory left, and a
    // small song. The first two fail with their cause, the last renders.
    // A sanitizer's shadow memory cannot be mapped under such a cap, so the
    // release run is the one that checks this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a capped address space leaves no room for the sanitizer's shadow memory";
#endif
    TempFolder dir;
    auto bomb = VgmBuilder().noEndCommand().build();
    bomb.resize (256u * 1024 * 1024, 0);
    const auto block = VgmBuilder().dataBlock (0, std::vector<uint8_t> (120u * 1024 * 1024, 0x80)).wait (441).build();
    const auto pack = writePack (dir.file ("Hostile.zip"), { { "1 bomb.vgm", bomb }, { "2 block.vgm", block }, { "3 small.vgm", psgTone (4410) } });
    bomb = {};
    // The bomb's directory record says it holds 4096 bytes: only unpacking
    // finds out.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (pack.loadFileAsData (bytes));
    auto* p = static_cast<uint8_t*> (bytes.getData());
    for (size_t i = 0; i + 28 <= bytes.getSize(); ++i)
        if (p[i] == 0x50 && p[i + 1] == 0x4b && p[i + 2] == 0x01 && p[i + 3] == 0x02)
        {
            const uint8_t declared[4] = { 0x00, 0x10, 0x00, 0x00 };
            std::memcpy (p + i + 24, declared, 4);
            break;
        }
    pack.replaceWithData (bytes.getData(), bytes.getSize());

    const auto run = runRenderAfter ("ulimit -v 300000", { "-j1", pack.getFullPathName() });
    EXPECT_EQ (run.status, 1) << run.err;
    const auto root = pack.getFullPathName() + "/";
    EXPECT_TRUE (run.errorLines().contains ("corvane-render: " + root + "1 bomb.vgm: too large: unpacks to more than 128 MiB")) << run.err;
    EXPECT_TRUE (run.errorLines().contains ("corvane-render: " + root + "2 block.vgm: not enough memory to open it")) << run.err;
    EXPECT_EQ (childNames (dir.file ("Hostile")), (std::vector<std::string> { "3 small.wav" }));
}

TEST (HostileInput, TerminationEndsTheRunWithItsStatusAndNoPartialFile)
{
    // A ten-minute song is being written when the signal comes: the run
    // ends with 128 plus the signal's number and leaves no file behind,
    // neither the output nor a temporary one.
    TempFolder dir;
    const auto song = dir.write ("long.vgm", psgTone (44100u * 600));
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal);
        const auto out = dir.file ("out " + juce::String (signal));
        out.createDirectory();
        const std::string binary = CORVANE_RENDER_BIN, outDir = out.getFullPathName().toStdString(), input = song.getFullPathName().toStdString();
        std::vector<char*> argv { (char*) binary.c_str(), (char*) "-q", (char*) "-o", (char*) outDir.c_str(), (char*) input.c_str(), nullptr };
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Wait for the render to have a file open before interrupting it.
        for (int tries = 0; tries < 1000 && out.getNumberOfChildFiles (juce::File::findFiles, "*") == 0; ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_GT (out.getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "the render never started writing";
        ::kill (pid, signal);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST (HostileInput, AnExistingOutputIsReplacedUnlessNoOverwriteKeepsIt)
{
    TempFolder dir;
    const auto song = dir.write ("tiny.vgm", psgTone (441));
    const auto older = dir.file ("tiny.wav");
    older.replaceWithText ("precious");

    const auto kept = runRender ({ "-n", song.getFullPathName() });
    EXPECT_EQ (kept.status, 0);
    EXPECT_TRUE (kept.errorLines().contains ("corvane-render: " + song.getFullPathName() + ": " + older.getFullPathName()
                                             + " exists; skipped (--no-overwrite)"))
        << kept.err;
    EXPECT_TRUE (kept.errorLines()[kept.errorLines().size() - 1].startsWith ("corvane-render: 0 files rendered, 1 skipped")) << kept.err;
    EXPECT_EQ (older.loadFileAsString(), "precious");

    const auto quiet = runRender ({ "--no-overwrite", "-q", song.getFullPathName() });
    EXPECT_EQ (quiet.status, 0);
    EXPECT_EQ (quiet.err, "");
    EXPECT_EQ (older.loadFileAsString(), "precious");

    EXPECT_EQ (runRender ({ song.getFullPathName() }).status, 0);
    EXPECT_GT (older.getSize(), 44);
}

TEST (HostileInput, OutputNamesAreSafeReadableAndAlwaysInANewChildFolder)
{
    // Entry names a hostile pack may hold, and what each track's file is
    // called. "..zip" and "...m3u" write into a child folder of their own,
    // never into their own folder or the one above.
    TempFolder dir;
    const auto lists = dir.file ("lists");
    lists.createDirectory();
    const auto pack = writePack (lists.getChildFile ("..zip"),
                                 { { "~x.vgz", VgmBuilder::gzip (psgTone (441)) },
                                   { ".vgz", psgTone (441) },
                                   { "new\nline.vgm", psgTone (441) },
                                   { "tab\there.vgm", psgTone (441) },
                                   { "sub/..\\..\\up.vgm", psgTone (441) } });
    const auto run = runRender ({ "-q", pack.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (childNames (lists), (std::vector<std::string> { "..zip", "zip" }));
    EXPECT_EQ (childNames (lists.getChildFile ("zip")),
               (std::vector<std::string> { "new_line.wav", "tab_here.wav", "track.wav", "up.wav", "~x.wav" }));
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "lists" }));

    lists.getChildFile ("./~y.vgm").replaceWithData (psgTone (441).data(), psgTone (441).size());
    lists.getChildFile ("...m3u").replaceWithText ("~y.vgm\n");
    const auto listRun = runRender ({ "-q", lists.getChildFile ("...m3u").getFullPathName() });
    EXPECT_EQ (listRun.status, 0) << listRun.err;
    EXPECT_EQ (childNames (lists.getChildFile ("m3u")), (std::vector<std::string> { "~y.wav" }));
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "lists" }));

    // A song given by a relative name starting with '~' is the file in the
    // working folder.
    const auto relative = runRenderAfter ("cd '" + lists.getFullPathName() + "'", { "-q", "~y.vgm" });
    EXPECT_EQ (relative.status, 0) << relative.err;
    EXPECT_TRUE (lists.getChildFile ("./~y.wav").existsAsFile());
}

TEST (HostileInput, ListFoldersAreNewChildrenWhateverTheListIsCalled)
{
    TempFolder dir;
    const struct
    {
        const char* list;
        const char* folder;
    } cases[] = {
        { "Album.m3u", "Album" }, { "...m3u", "m3u" }, { "..m3u8", "m3u8" }, { ".m3u", "m3u" }, { "..zip", "zip" },
        { ".hidden.zip", ".hidden" }, { "new\nline.m3u", "new_line" }, { "~me.m3u", "~me" },
    };
    dir.write ("a.vgm", psgTone (441));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list);
        const auto list = dir.file ("./" + juce::String (c.list));
        if (list.hasFileExtension ("zip"))
            writePack (list, { { "a.vgm", psgTone (441) } });
        else
            list.replaceWithText ("a.vgm\n");
        const auto planned = planCommandLine (optionsFor ({ list.getFullPathName() }), wavFiles(), false);
        ASSERT_EQ (planned.tracks.size(), 1u);
        EXPECT_EQ (planned.tracks[0].folder.getParentDirectory(), dir.folder);
        EXPECT_EQ (planned.tracks[0].folder.getFileName(), c.folder);
    }
}

TEST (HostileInput, AListNamingOneSong100000TimesIsNumberedInOnePass)
{
    // Numbering used to try "(2)", "(3)" ... from the start for every copy:
    // 8,000 lines took over a minute. Each copy now starts where the last
    // one ended.
    TempFolder dir;
    dir.write ("song.vgm", psgTone (441));
    dir.write ("song (3).vgm", psgTone (441));
    // Built as one standard string: appending to a juce::String 100,000 times
    // copies it each time, which took most of this test's minute.
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += i == 5 ? "song (3).vgm\n" : "song.vgm\n";
    const auto list = dir.file ("list.m3u");
    list.replaceWithText (juce::String::fromUTF8 (text.data(), (int) text.size()));

    const auto planned = planCommandLine (optionsFor ({ list.getFullPathName() }), wavFiles(), false);
    ASSERT_EQ (planned.tracks.size(), 100000u);
    std::set<juce::String> seen;
    for (const auto& t : planned.tracks)
        EXPECT_TRUE (seen.insert (t.outputName).second) << t.outputName;
    EXPECT_EQ (planned.tracks[0].outputName, "song");
    EXPECT_EQ (planned.tracks[1].outputName, "song (2)");
    EXPECT_EQ (planned.tracks[2].outputName, "song (3)");
    EXPECT_EQ (planned.tracks[5].outputName, "song (3) (2)");
    EXPECT_EQ (planned.tracks[99999].outputName, "song (99999)");
}

TEST (HostileInput, InfoIsValidUtf8JsonWhateverTheNamesAndTagsHold)
{
    // A pack flagging UTF-8 names that are not, and a song whose title holds
    // a lone UTF-16 surrogate: every byte of the output is UTF-8.
    TempFolder dir;
    VgmBuilder::Tags tags;
    tags.trackName = "AB";
    auto song = VgmBuilder().psg (0x90).wait (441).tags (tags).build();
    for (size_t i = 0; i + 4 <= song.size(); ++i)
        if (song[i] == 'A' && song[i + 1] == 0 && song[i + 2] == 'B' && song[i + 3] == 0)
        {
            song[i] = 0x00;
            song[i + 1] = 0xD8; // a high surrogate with no low one after it
            break;
        }
    const std::string name = "bad\xc0\xaf" "name.vgm";
    auto packBytes = handMadePack (name, song, (uint32_t) song.size(), (uint32_t) song.size());
    packBytes[7] |= 0x08;
    packBytes[30 + name.size() + song.size() + 9] |= 0x08;
    const auto pack = dir.write ("names.zip", packBytes);
    const auto plain = dir.write ("surrogate.vgm", song);

    const auto run = runRender ({ "--info", pack.getFullPathName(), plain.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    ASSERT_EQ (run.outputLines().size(), 2);
    for (const auto& line : run.outputLines())
    {
        EXPECT_TRUE (isValidUtf8 (line)) << line;
        EXPECT_TRUE (line.contains ("\"trackName\":\"\xef\xbf\xbd")) << line;
    }
    EXPECT_TRUE (run.outputLines()[0].contains ("bad\xef\xbf\xbd\xef\xbf\xbdname.vgm")) << run.outputLines()[0];
}

TEST (HostileInput, ABadTagBlockIsSaidOnceWithTheSongsNameUnlessQuiet)
{
    TempFolder dir;
    const auto song = dir.write ("bad tags.vgm", VgmBuilder().psg (0x90).wait (441).badGd3().build());
    const auto line = "corvane-render: " + song.getFullPathName() + ": warning: invalid GD3 ID (its tags are left empty)";
    for (const auto& mode : { juce::String ("--info"), juce::String ("--bench") })
    {
        SCOPED_TRACE (mode);
        const auto loud = runRender ({ mode, song.getFullPathName() });
        EXPECT_EQ (loud.status, 0);
        EXPECT_TRUE (loud.errorLines().contains (line)) << loud.err;
        EXPECT_FALSE (loud.err.contains ("Warning: invalid GD3 ID!")) << loud.err;
        EXPECT_EQ (runRender ({ mode, "-q", song.getFullPathName() }).err, "");
    }
}

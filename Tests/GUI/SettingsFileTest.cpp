#include "App/SettingsFile.h"

#include "Support/TempFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace
{
// Lines written to a diagnostics stream, read back.
class CapturedLines
{
public:
    CapturedLines() : stream (std::tmpfile()) {}
    ~CapturedLines() { std::fclose (stream); }

    juce::StringArray lines() const
    {
        std::rewind (stream);
        juce::String text;
        char buffer[512];
        while (std::fgets (buffer, sizeof buffer, stream) != nullptr)
            text << buffer;
        std::fseek (stream, 0, SEEK_END);
        return juce::StringArray::fromLines (text.trimEnd());
    }

    std::FILE* const stream;
};

juce::String fileText (const juce::File& f)
{
    return f.loadFileAsString();
}

// One open, then reads to the end of what was opened. (The framework's own
// file reading asks the name for the size, which another file may have taken
// over meanwhile.)
juce::String readWhole (const juce::File& f)
{
    std::string bytes;
    if (std::FILE* in = std::fopen (f.getFullPathName().toRawUTF8(), "rb"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof buffer, in)) > 0)
            bytes.append (buffer, n);
        std::fclose (in);
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

StoredSettings unusualSettings()
{
    StoredSettings s;
    s.volume = 0.37;
    s.speed = 4.0 / 3.0 * 1.2;
    s.windowScale = 1.5;
    s.emulation.ymLevel = 0.7f;
    s.emulation.ymClock = 7500001;
    s.emulation.ladderThreshold = 0.05;
    s.emulation.ladderOffset = 0.001;
    s.emulation.quantizer = 4096.5;
    s.emulation.snLevel = 1.9f;
    s.emulation.snClock = 3999999;
    s.emulation.mainLevel = 1.5f;
    s.emulation.vgmRate = 22050;
    s.emulation.filterCutoff = 9999.75;
    s.playback.loops = 9;
    s.playback.fadeSeconds = 0.0;
    s.playback.pauseSeconds = 4.5;
    s.playback.repeat = Repeat::track;
    s.playback.shuffle = true;
    s.playback.loudness = LoudnessMode::album;
    s.openFolder = " /music/with spaces = and an equals sign ";
    s.exports = { AudioExportOptions::flac, 96000, 24, true, "/exports/ünïcode" };
    return s;
}
} // namespace

TEST (SettingsFile, EveryValueComesBackAsWritten)
{
    const auto original = unusualSettings();
    const auto reading = SettingsFile::parse (SettingsFile::format (original));
    EXPECT_TRUE (reading.problem.isEmpty()) << reading.problem;
    EXPECT_TRUE (reading.settings == original);
    for (bool given : reading.emulationGiven)
        EXPECT_TRUE (given);

    // The defaults too: a file written with nothing changed reads as the defaults.
    EXPECT_TRUE (SettingsFile::parse (SettingsFile::format ({})).settings == StoredSettings());
    // Levels are written as the floats they are kept as, not as widened doubles.
    EXPECT_TRUE (SettingsFile::format ({}).contains ("\nym-level=0.3\n"));
}

// Each broken line costs only its own setting: it keeps its default, the
// other lines still count, and the problem names the line.
TEST (SettingsFile, AValueThatCannotBeUsedGivesThatSettingItsDefault)
{
    struct Case
    {
        const char* line;
        const char* problemMentions;
    };
    const Case cases[] = {
        { "loops=12", "line 2: loops" },
        { "loops=0", "loops" },
        { "loops=2.5", "whole number" },
        { "fade=nan", "fade" },
        { "fade=inf", "fade" },
        { "fade=-1", "fade" },
        { "pause=5.01", "pause" },
        { "volume=1e400", "volume" },
        { "volume=0x1", "volume" },
        { "volume=", "volume" },
        { "volume=0.5 loud", "volume" },
        { "speed=1.2", "speed" },
        { "speed=2.5", "speed" },
        { "scale=1.25", "scale" },
        { "ym-clock=5000000", "ym-clock" },
        { "vgm-rate=-44100", "vgm-rate" },
        { "ladder-fx-threshold=-0.05", "ladder-fx-threshold" },
        { "repeat=sometimes", "repeat" },
        { "shuffle=yes", "shuffle" },
        { "loudness=TRACK", "loudness" },
        { "export-rate=44000", "export-rate" },
        { "export-depth=32", "export-depth" },
        { "export-format=mp3", "export-format" },
        { "export-channels=5.1", "export-channels" },
        { "just some words", "line 2: not key=value" },
        { "=2", "not key=value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // A good value before and after the broken line.
        const auto text = juce::String ("shuffle=on\n") + c.line + "\nexport-depth=24\n";
        const auto reading = SettingsFile::parse (text);
        EXPECT_TRUE (reading.problem.contains (c.problemMentions)) << reading.problem;

        StoredSettings expected;
        expected.playback.shuffle = true;
        expected.exports.bitDepth = 24;
        EXPECT_TRUE (reading.settings == expected);
        for (bool given : reading.emulationGiven)
            EXPECT_FALSE (given);
    }
}

TEST (SettingsFile, UnknownKeysCommentsSpacesAndWindowsLineEndsAreFine)
{
    const auto reading = SettingsFile::parse ("# a comment\r\n"
                                              "\r\n"
                                              "  loops = 5 \r\n"
                                              "colour-scheme=dark\r\n"
                                              "volume=+0.25\r\n"
                                              "repeat=list\r\n"
                                              "loops=7\r\n");
    EXPECT_TRUE (reading.problem.isEmpty()) << reading.problem;
    EXPECT_EQ (reading.settings.playback.loops, 7); // the later line wins
    EXPECT_EQ (reading.settings.volume, 0.25);
    EXPECT_EQ (reading.settings.playback.repeat, Repeat::list);
}

// Several problems give one line, which says how many more there are.
TEST (SettingsFile, ProblemsAreSummedUpInOneLine)
{
    const auto reading = SettingsFile::parse ("loops=99\nfade=x\npause=y\n");
    EXPECT_TRUE (reading.problem.startsWith ("line 1: loops")) << reading.problem;
    EXPECT_TRUE (reading.problem.contains ("(and 2 more)")) << reading.problem;
    EXPECT_FALSE (reading.problem.containsAnyOf ("\r\n"));
}

// A file that cannot be read as text at all gives every default, and says so
// once; none of these may hang or fail.
TEST (SettingsFile, AFileThatCannotBeReadGivesEveryDefault)
{
    TempFolder folder;
    const auto binary = folder.write ("binary", { 'l', 'o', 'o', 'p', 's', '=', '3', '\n', 0, 0xff, 0xfe });
    const auto notUtf8 = folder.write ("latin1", { 'l', 'o', 'o', 'p', 's', '=', '3', '\n', 0xe9, '\n' });
    const auto huge = folder.file ("huge");
    huge.replaceWithText ("loops=3\n" + juce::String::repeatedString ("# padding\n", 7000));
    const auto directory = folder.file ("a folder");
    directory.createDirectory();
    const auto fifo = folder.file ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& file : { binary, notUtf8, huge, directory, fifo })
    {
        SCOPED_TRACE (file.getFileName());
        const auto reading = SettingsFile::read (file);
        EXPECT_TRUE (reading.found);
        EXPECT_TRUE (reading.problem.contains ("the defaults are used")) << reading.problem;
        EXPECT_TRUE (reading.settings == StoredSettings());
    }

    const auto missing = SettingsFile::read (folder.file ("missing"));
    EXPECT_FALSE (missing.found);
    EXPECT_TRUE (missing.problem.isNotEmpty());
}

TEST (SettingsFile, LivesUnderXdgConfigHomeOrElseTheHomeFolder)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        { "/tmp/config", "/home/ann", "/tmp/config/corvane/settings.conf" },
        { "", "/home/ann", "/home/ann/.config/corvane/settings.conf" },
        // Relative paths are to be ignored, as the base directory rules say.
        { "relative/config", "/home/ann", "/home/ann/.config/corvane/settings.conf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SettingsFile::locationFor (c.xdg, c.home).getFullPathName(), juce::String (c.expected)) << c.xdg;

    TempFolder folder;
    const char* old = std::getenv ("XDG_CONFIG_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv ("XDG_CONFIG_HOME", folder.folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (SettingsFile::defaultLocation(), folder.file ("corvane").getChildFile ("settings.conf"));
    if (old != nullptr)
        setenv ("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
}

// A reader that looks while the file is being replaced finds the old text or
// the new one whole, never a part; no temporary file is left behind.
TEST (SettingsFile, AWriteReplacesTheFileInOneStep)
{
    TempFolder folder;
    const auto file = folder.file ("config").getChildFile ("corvane").getChildFile ("settings.conf");
    const auto a = SettingsFile::format ({});
    const auto b = SettingsFile::format (unusualSettings());
    ASSERT_EQ (SettingsFile::writeAtomically (file, a), juce::String()); // creates the folders
    ASSERT_EQ (fileText (file), a);

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    std::thread reader ([&] {
        while (! done)
        {
            const auto text = readWhole (file);
            if (text != a && text != b)
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (SettingsFile::writeAtomically (file, i % 2 == 0 ? b : a), juce::String());
    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ (childNames (file.getParentDirectory()), std::vector<std::string> { "settings.conf" });
}

// A settings file linked from elsewhere is replaced where it lies; the link
// stays a link.
TEST (SettingsFile, AWriteThroughALinkKeepsTheLink)
{
    TempFolder folder;
    const auto target = folder.file ("dotfiles").getChildFile ("corvane.conf");
    ASSERT_EQ (SettingsFile::writeAtomically (target, "old\n"), juce::String());
    const auto link = folder.file ("config").getChildFile ("settings.conf");
    link.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    ASSERT_EQ (SettingsFile::writeAtomically (link, "new\n"), juce::String());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (fileText (target), "new\n");
}

// When the new file cannot take the old one's place, the old one stays as it
// was and the half-made new one goes.
TEST (SettingsFile, AFailedWriteLeavesNothingBehind)
{
    TempFolder folder;
    const auto blocked = folder.file ("settings.conf");
    blocked.createDirectory(); // a folder that is not empty
    blocked.getChildFile ("inside").replaceWithText ("x");
    const auto error = SettingsFile::writeAtomically (blocked, SettingsFile::format ({}));
    EXPECT_TRUE (error.startsWith ("cannot write")) << error;
    EXPECT_EQ (childNames (folder.folder), std::vector<std::string> { "settings.conf" });
    EXPECT_EQ (fileText (blocked.getChildFile ("inside")), "x");
}

// --- The store ---------------------------------------------------------------

TEST (SettingsStore, AMissingOrBrokenFileSaysSoOnceAndIsLeftAloneUntilAChange)
{
    TempFolder folder;
    const auto file = folder.file ("settings.conf");
    const juce::String brokenText = "loops=4\nvolume=loud\nrepeat=list\n";
    for (const auto& original : { juce::String(), brokenText })
    {
        SCOPED_TRACE (original.isEmpty() ? "missing" : "broken");
        if (original.isEmpty())
            file.deleteFile();
        else
            file.replaceWithText (original, false, false, "\n");
        CapturedLines diagnostics;
        {
            SettingsStore store (file, diagnostics.stream);
            store.saveDelayMs = 0;
            EXPECT_EQ (diagnostics.lines().size(), 1) << diagnostics.lines().joinIntoString ("|");
            EXPECT_TRUE (diagnostics.lines()[0].contains (file.getFullPathName()));

            // Values equal to those kept are no change.
            store.setVolume (store.values().volume);
            store.setPlayback (store.values().playback);
            store.setExports (store.values().exports);
            store.setEmulation (Setting::ymClock, store.values().emulation.ymClock);
            EXPECT_FALSE (store.hasUnsavedChanges());
        }
        EXPECT_EQ (file.existsAsFile(), original.isNotEmpty());
        if (original.isNotEmpty())
        {
            EXPECT_EQ (fileText (file), original);
        }
        EXPECT_EQ (diagnostics.lines().size(), 1);

        // A change writes the whole file, keeping what the old one said well.
        SettingsStore store (file, diagnostics.stream);
        store.saveDelayMs = 0;
        store.setVolume (0.5);
        const auto reading = SettingsFile::read (file);
        EXPECT_TRUE (reading.problem.isEmpty()) << reading.problem;
        EXPECT_EQ (reading.settings.volume, 0.5);
        EXPECT_EQ (reading.settings.playback.loops, original.isEmpty() ? 2 : 4);
        EXPECT_EQ (reading.settings.playback.repeat, original.isEmpty() ? Repeat::off : Repeat::list);
    }
}

// A value given on the command line holds for the run only: it never reaches
// the file, even when something else is saved, until that setting is set by
// hand.
TEST (SettingsStore, ACommandLineValueIsNotSaved)
{
    TempFolder folder;
    const auto file = folder.file ("settings.conf");
    file.replaceWithText ("ym-clock=7500000\nvgm-rate=50000\n", false, false, "\n");
    CapturedLines diagnostics;
    SettingsStore store (file, diagnostics.stream);
    store.saveDelayMs = 0;

    juce::StringPairArray options (true);
    options.set ("--ym-clock", "7600000");
    options.set ("--quantizer", "64");
    store.setCommandLine (options);
    EXPECT_FALSE (store.appliesFromFile (Setting::ymClock));
    EXPECT_TRUE (store.appliesFromFile (Setting::vgmRate));
    EXPECT_FALSE (store.appliesFromFile (Setting::quantizer)); // the command line gives it; the file does not
    EXPECT_FALSE (store.appliesFromFile (Setting::snClock));   // nobody gives it

    store.setVolume (0.25);
    auto saved = SettingsFile::read (file).settings;
    EXPECT_EQ (saved.emulation.ymClock, 7500000u);
    EXPECT_EQ (saved.emulation.vgmRate, 50000);
    EXPECT_EQ (saved.volume, 0.25);

    store.setEmulation (Setting::ymClock, 7700000.9);
    saved = SettingsFile::read (file).settings;
    EXPECT_EQ (saved.emulation.ymClock, 7700000u);
    EXPECT_FALSE (store.givenOnCommandLine (Setting::ymClock));
}

// A knob turned for a while writes the file once, after the last change (or
// when the store goes).
TEST (SettingsStore, ChangesWaitForTheDelay)
{
    TempFolder folder;
    const auto file = folder.file ("settings.conf");
    CapturedLines diagnostics;
    {
        SettingsStore store (file, diagnostics.stream);
        store.saveDelayMs = 60000;
        for (int i = 1; i <= 50; ++i)
            store.setVolume (i / 100.0);
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (store.hasUnsavedChanges());
    }
    EXPECT_EQ (SettingsFile::read (file).settings.volume, 0.5);
}

// The speed comes back from its knob through a round trip of its own; the
// last digit it may move is no change.
TEST (SettingsStore, TheSpeedKnobsRoundTripIsNoChange)
{
    TempFolder folder;
    const auto file = folder.file ("settings.conf");
    file.replaceWithText ("speed=1.6\n", false, false, "\n");
    CapturedLines diagnostics;
    SettingsStore store (file, diagnostics.stream);
    store.saveDelayMs = 0;
    const double knob = 1.6 * 0.75;
    store.setSpeed (knob * 4.0 / 3.0);
    EXPECT_FALSE (store.hasUnsavedChanges());
    EXPECT_EQ (fileText (file), "speed=1.6\n");
    store.setSpeed (0.75);
    EXPECT_EQ (SettingsFile::read (file).settings.speed, 0.75);
}

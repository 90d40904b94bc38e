// The player's command line: tokens, option table, leading-number values,
// the input-file checks with their two error lines, and the hand-over of a
// later launch's command line.

#include "App/CommandLine.h"
#include "Engine/Engine.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The exact stderr text, newline included, that apply prints when the input token is not an
// absolute path; it is compared whole, so any change to the message must be matched here.
const char* const relativeError = "Error: input file must have an abolute path!\n";
// The stderr text for an absolute path that names nothing on disk; it is also matched character
// for character.
const char* const missingError = "Error: input file doesn't exists!\n";

// A minimal playable song: one write on the ym chip, then a wait of 4410 samples, a tenth of a
// second at 44100 samples per second.
std::vector<uint8_t> shortSong()
{
    VgmBuilder b;
    b.ym (0, 0x28, 0x00).wait (4410);
    return b.build();
}

// What one apply call leaves behind, read right after it returns: the text it printed to stderr,
// whether a song is loaded and whether playback runs.
struct Outcome
{
    std::string stderrText;
    bool opened = false;
    bool playing = false;
};

// Runs the line through CommandLine::apply while stderr is captured, so error lines can be
// compared as text; the song and play state are then read from the same control object that apply
// changed.
Outcome runCommandLine (Engine& player, const juce::String& line)
{
    // Capture has to start before apply, because anything printed earlier goes to the real stderr
    // and GetCapturedStderr would miss it.
    testing::internal::CaptureStderr();
    CommandLine::apply (player.control(), line);
    Outcome o;
    o.stderrText = testing::internal::GetCapturedStderr();
    o.opened = player.control().song() != nullptr;
    o.playing = player.control().isPlaying();
    return o;
}
} // namespace

TEST (CommandLineTokens, QuotedRunsStayTogetherWithTheirQuotes)
{
    auto tokens = [] (const char* line)
    {
        const auto t = CommandLine::tokenise (line);
        return std::vector<juce::String> (t.begin(), t.end());
    };
    // Runs of blanks separate tokens and collapse, so the two spaces give no empty token; a quoted
    // run keeps its inner space and its quote marks, which leaves quote removal to parse.
    EXPECT_THAT (tokens ("--a=1  -x \"/tmp/my song.vgm\""),
                 testing::ElementsAre ("--a=1", "-x", "\"/tmp/my song.vgm\""));
    EXPECT_THAT (tokens (""), testing::IsEmpty());
    // A quote inside a token does not split it, so the whole of --a="x y"=z stays one token.
    EXPECT_THAT (tokens ("--a=\"x y\"=z"), testing::ElementsAre ("--a=\"x y\"=z"));
}

TEST (CommandLineGrammar, TokensSortIntoOptionsAndInputFile)
{
    struct Case
    {
        const char* line;
        const char* key; // looked up ignoring case
        const char* value; // expected value; nullptr: key absent
        bool hasInput;
        const char* input;
    };
    // An option is a token that starts with "--" and holds "="; its key is the text before the
    // first "=", matched without regard to case, and its value is all the rest, so "0.5=3"
    // survives whole. When a key repeats, the later value wins. Only the last token can be the
    // input file, and only when it does not start with a dash, so a path followed by an option
    // gives no input, and neither does a trailing "-v".
    const Case cases[] = {
        { "--ym-level=0.5 song.vgm", "--ym-level", "0.5", true, "song.vgm" },
        { "/a/song.vgm --ym-level=0.5", "--ym-level", "0.5", false, "" },
        { "--YM-LEVEL=0.5", "--ym-level", "0.5", false, "" },
        { "--ym-level=", "--ym-level", "", false, "" },
        { "--ym-level", "--ym-level", nullptr, false, "" },
        { "--ym-level=0.1 --Ym-Level=0.2", "--ym-level", "0.2", false, "" },
        { "--ym-level=0.5=3", "--ym-level", "0.5=3", false, "" },
        { "-x --sn-level=2 extra /a/b.vgm", "--sn-level", "2", true, "/a/b.vgm" },
        { "\"/a/my song.vgm\"", "--ym-level", nullptr, true, "/a/my song.vgm" },
        { "\"/a/my \"song.vgm\"", "--ym-level", nullptr, true, "/a/my song.vgm" },
        { "/a/\"b\".vgm", "--ym-level", nullptr, true, "/a/\"b\".vgm" },
        { "--ym-level=1 -v", "--ym-level", "1", false, "" },
        { "--", "--", nullptr, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto parsed = CommandLine::parse (c.line);
        // A nullptr value means the key must be missing altogether, which is how "--ym-level" and
        // "--" differ from "--ym-level=", whose value is empty.
        if (c.value == nullptr)
            EXPECT_FALSE (parsed.options.containsKey (c.key));
        else
            EXPECT_EQ (parsed.options.getValue (c.key, "<absent>"), juce::String (c.value));
        EXPECT_EQ (parsed.hasInputToken, c.hasInput);
        // inputToken is "" whenever there is no input. A last token that begins with a quote loses
        // every quote mark, so "/a/my "song.vgm" gives /a/my song.vgm, while quotes inside an
        // unquoted token stay.
        EXPECT_EQ (parsed.inputToken, juce::String (c.input));
    }
}

TEST (CommandLineGrammar, ValuesReadTheirLeadingNumber)
{
    // The longest decimal number after any leading blanks is read and the rest ignored: "
    // -1.5e2x" gives -1.5 × 10² = -150, and "1,5" stops at the comma and gives 1. An exponent with
    // no digits is dropped, so "1e+" reads 1. Text with no decimal number at its start reads 0,
    // and so do a quoted "0.5", a lone sign, "0x10" and "inf".
    const std::pair<const char*, double> cases[] = {
        { "0.5", 0.5 },
        { "0.5abc", 0.5 },
        { "  -1.5e2x", -150.0 },
        { "+3", 3.0 },
        { ".5", 0.5 },
        { "7.", 7.0 },
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "2E-1", 0.2 },
        { "", 0.0 },
        { "abc", 0.0 },
        { "\"0.5\"", 0.0 },
        { "-", 0.0 },
        { "0x10", 0.0 },
        { "inf", 0.0 },
        { "1,5", 1.0 },
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_DOUBLE_EQ (CommandLine::leadingNumber (text), expected);
    }
}

TEST (CommandLineOptions, AbsentOptionsApplyTheStartUpDefaults)
{
    Engine player;
    // An empty line sets no option, prints nothing and opens nothing, yet every setting below
    // still gets its start-up value.
    const auto outcome = runCommandLine (player, "");
    player.renderer().applyPendingChanges(); // what the audio thread does at its next block
    EXPECT_EQ (outcome.stderrText, "");
    EXPECT_FALSE (outcome.opened);
    EXPECT_FLOAT_EQ (player.control().currentSettings().ymLevel, 0.3f);
    EXPECT_EQ (player.control().currentSettings().ymClock, 7678402u);
    // The chip rate is the ym clock divided by 144 in integer arithmetic: 7678402 / 144 = 53322,
    // with 34 left over and dropped.
    EXPECT_EQ (player.control().chipRate(), 7678402u / 144);
    // The renderer's fm() and psg() values are correct only because applyPendingChanges ran above;
    // before that the renderer has not yet taken the settings.
    EXPECT_DOUBLE_EQ (player.renderer().fm().ladderThreshold, 0.0001);
    EXPECT_DOUBLE_EQ (player.renderer().fm().ladderOffset, 0.024);
    EXPECT_DOUBLE_EQ (player.renderer().fm().quantizer, 128.0);
    EXPECT_FLOAT_EQ (player.control().currentSettings().snLevel, 1.168f);
    EXPECT_EQ (player.control().currentSettings().snClock, 3564000u);
    EXPECT_EQ (player.renderer().psg().clock, 3564000u);
    EXPECT_FLOAT_EQ (player.control().mainLevel(), 1.176f);
    EXPECT_DOUBLE_EQ (player.control().vgmRate(), 43870.0);
    EXPECT_DOUBLE_EQ (player.control().currentSettings().filterCutoff, 3835.2);
}

TEST (CommandLineOptions, EveryOptionReachesItsSetting)
{
    Engine player;
    runCommandLine (player,
                    "--ym-level=0.5 --ym-clock=7670408.9 --ladder-fx-threshold=0.002 --ladder-fx-offset=0.5 "
                    "--quantizer=64 --sn-level=2 --sn-clock=4000000.7 --main-level=0.25 --vgm-rate=44100 "
                    "--filter-cutoff-freq=5000");
    player.renderer().applyPendingChanges(); // what the audio thread does at its next block
    EXPECT_FLOAT_EQ (player.control().currentSettings().ymLevel, 0.5f);
    // Clock options keep only the integer part: 7670408.9 becomes 7670408, and 4000000.7 becomes
    // 4000000 further down.
    EXPECT_EQ (player.control().currentSettings().ymClock, 7670408u);
    // 7670408 / 144 = 53266.72, truncated to 53266.
    EXPECT_EQ (player.control().chipRate(), 53266u);
    EXPECT_DOUBLE_EQ (player.renderer().fm().ladderThreshold, 0.002);
    EXPECT_DOUBLE_EQ (player.renderer().fm().ladderOffset, 0.5);
    EXPECT_DOUBLE_EQ (player.renderer().fm().quantizer, 64.0);
    EXPECT_FLOAT_EQ (player.control().currentSettings().snLevel, 2.0f);
    EXPECT_EQ (player.control().currentSettings().snClock, 4000000u);
    EXPECT_EQ (player.renderer().psg().clock, 4000000u);
    EXPECT_FLOAT_EQ (player.control().mainLevel(), 0.25f);
    EXPECT_DOUBLE_EQ (player.control().vgmRate(), 44100.0);
    EXPECT_DOUBLE_EQ (player.control().currentSettings().filterCutoff, 5000.0);
}

TEST (CommandLineOptions, MalformedValuesReadAsZeroNotAsTheDefault)
{
    Engine player;
    // None of these values starts with a number (empty, letters, a quoted "1", "x1"), so each
    // reads 0 through leadingNumber and does not fall back to its start-up value.
    runCommandLine (player, "--ym-level= --sn-level=abc --main-level=\"1\" --ladder-fx-offset=x1");
    player.renderer().applyPendingChanges(); // what the audio thread does at its next block
    EXPECT_FLOAT_EQ (player.control().currentSettings().ymLevel, 0.0f);
    EXPECT_FLOAT_EQ (player.control().currentSettings().snLevel, 0.0f);
    EXPECT_FLOAT_EQ (player.control().mainLevel(), 0.0f);
    EXPECT_DOUBLE_EQ (player.renderer().fm().ladderOffset, 0.0);

    // "--ym-level" without "=" is no option at all: the default applies.
    Engine other;
    runCommandLine (other, "--ym-level");
    other.renderer().applyPendingChanges(); // what the audio thread does at its next block
    EXPECT_FLOAT_EQ (other.control().currentSettings().ymLevel, 0.3f);
}

TEST (CommandLineInputFile, ChecksAndOpensTheLastToken)
{
    // The folder holds a plain song, a song inside a folder whose name has a space, and a
    // gzip-compressed song whose upper-case ".VGZ" name must still open.
    TempFolder temp;
    const auto song = temp.write ("song.vgm", shortSong());
    temp.file ("with space").createDirectory();
    const auto spaced = temp.write ("with space/my song.vgm", shortSong());
    const auto shouting = temp.write ("SONG.VGZ", VgmBuilder::gzip (shortSong()));
    const auto path = song.getFullPathName();

    struct Case
    {
        juce::String line;
        const char* stderrText;
        bool opened;
    };
    // A relative path, with or without "./", prints the relative-path line. An absolute path
    // followed by an option is not the input token, so nothing is opened and nothing is printed. A
    // quoted path with spaces opens. An absolute path to nothing prints the missing-file line. A
    // bare "" loses its quotes, leaves an empty path and counts as relative.
    const Case cases[] = {
        { path, "", true },
        { "--ym-level=0.5 song.vgm", relativeError, false },
        { "--ym-level=0.5 ./song.vgm", relativeError, false },
        { path + " --ym-level=0.5", "", false },
        { "\"" + spaced.getFullPathName() + "\"", "", true },
        { shouting.getFullPathName(), "", true },
        // A folder is a list: the panel opens it once it exists.
        { temp.folder.getFullPathName(), "", false },
        { path + ".missing", missingError, false },
        { "\"\"", relativeError, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // Each case gets a fresh Engine, so a song opened by one case cannot carry over into the
        // next.
        Engine player;
        const auto outcome = runCommandLine (player, c.line);
        EXPECT_EQ (outcome.stderrText, c.stderrText);
        EXPECT_EQ (outcome.opened, c.opened);
        // Opening a song also starts playback, so both flags must match the same expectation.
        EXPECT_EQ (outcome.playing, c.opened);
        // The options are applied whatever happened to the file.
        EXPECT_FLOAT_EQ (player.control().currentSettings().ymLevel, c.line.contains ("--ym-level=0.5") ? 0.5f : 0.3f);
    }
}

TEST (CommandLineInputFile, TildeStandsForTheHomeFolder)
{
    TempFolder temp;
    temp.write ("tune.vgm", shortSong());
    // The old value is copied into a std::string because the setenv call below may invalidate the
    // pointer that getenv returned.
    const char* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    // HOME points at the temporary folder, so "~/tune.vgm" names the file written there.
    setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);

    Engine player;
    const auto outcome = runCommandLine (player, "~/tune.vgm");

    // HOME is restored, or removed if it was unset, before any expectation runs, so the change
    // cannot leak into later tests in the same process.
    if (oldHome != nullptr)
        setenv ("HOME", savedHome.c_str(), 1);
    else
        unsetenv ("HOME");
    EXPECT_EQ (outcome.stderrText, "");
    EXPECT_TRUE (outcome.opened);
}

TEST (CommandLineInputFile, OpenedFileTakesTheVgmRateOption)
{
    TempFolder temp;
    const auto song = temp.write ("song.vgm", shortSong());
    Engine player;
    runCommandLine (player, "--vgm-rate=22050 " + song.getFullPathName());
    player.renderer().applyPendingChanges(); // what the audio thread does at its next block
    // ASSERT ends the test before song() is dereferenced below when no song was opened.
    ASSERT_NE (player.control().song(), nullptr);
    // 22050 is half of 44100 samples per second, and the opened song's rateScale comes out as 0.5.
    EXPECT_DOUBLE_EQ (player.control().song()->rateScale, 0.5);
}

TEST (CommandLineItems, LaterLaunchesHandOverEveryExistingItemInOrder)
{
    TempFolder temp;
    const auto song = temp.write ("song.vgm", shortSong());
    temp.file ("a b").createDirectory();
    const auto spaced = temp.write ("a b/c d.vgm", shortSong());
    // pack.zip holds only three bytes, yet it still counts as an item.
    const auto pack = temp.write ("pack.zip", { 1, 2, 3 });
    const auto path = song.getFullPathName();
    using Items = juce::Array<juce::File>;

    // handedOverItems returns every existing absolute file or folder on the line, in order and
    // with repeats kept. It joins an unquoted path with spaces back into one item, skips options,
    // relative tokens and missing paths, and returns nothing for an empty line. Unlike apply, it
    // is not limited to the last token.
    const std::pair<juce::String, Items> cases[] = {
        { path, { song } },
        { "\"" + spaced.getFullPathName() + "\"", { spaced } },
        // A path with spaces sent without quotes is still one item.
        { spaced.getFullPathName(), { spaced } },
        { "--ym-level=1 " + path, { song } },
        { path + " " + pack.getFullPathName() + " " + path, { song, pack, song } },
        { temp.folder.getFullPathName(), { temp.folder } },
        { "song.vgm " + path + " " + path + ".missing", { song } },
        { "song.vgm", {} },
        { "", {} },
    };
    for (const auto& [line, items] : cases)
        EXPECT_EQ (CommandLine::handedOverItems (line), items) << line;
}

TEST (CommandLineItems, TheStartUpOpensOneSongItselfAndLeavesListsToThePanel)
{
    TempFolder temp;
    const auto song = temp.write ("song.vgm", shortSong());
    const auto other = temp.write ("other.vgz", shortSong());
    // The extensions here are upper case (".M3U8", ".ZIP"), and these files are still expected to
    // count as lists.
    const auto playlist = temp.write ("list.M3U8", { '#' });
    const auto pack = temp.write ("pack.ZIP", { 1 });
    using Items = juce::Array<juce::File>;

    // listItems is empty only when the line names a single song, which the start-up opens itself;
    // two songs, a folder, a playlist or an archive all go to the panel as items.
    const std::pair<juce::String, Items> cases[] = {
        { song.getFullPathName(), {} },
        { "--ym-level=0.5 " + song.getFullPathName(), {} },
        { song.getFullPathName() + " " + other.getFullPathName(), { song, other } },
        { temp.folder.getFullPathName(), { temp.folder } },
        { playlist.getFullPathName(), { playlist } },
        { pack.getFullPathName(), { pack } },
    };
    for (const auto& [line, items] : cases)
    {
        SCOPED_TRACE (line);
        EXPECT_EQ (CommandLine::listItems (line), items);
        // A list is not opened (nor refused) before the panel exists.
        Engine player;
        const auto outcome = runCommandLine (player, line);
        // apply opens a song exactly when listItems leaves nothing for the panel, and it never
        // prints an error for a list.
        EXPECT_EQ (outcome.opened, items.isEmpty());
        EXPECT_EQ (outcome.stderrText, "");
    }
}

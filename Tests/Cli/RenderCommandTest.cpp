/*
 * Runs the corvane-render command as a child process through runRender and checks its exit status,
 * its standard output and error text, and the files it leaves behind. Songs are built in memory
 * with VgmBuilder (a short PSG tone, the demo song or hand-written register writes) and written
 * into TempFolder directories. The outputs are then read back with readAudioFile, childNames or as
 * raw bytes. Exit status 2 marks a usage error that renders nothing, 1 marks files that failed
 * while the others still rendered, and 0 marks success. Each test makes its own temporary folders,
 * so the tests share no state and may run in any order.
 */
#include "Export/Exporter.h"
#include "Support/AudioFiles.h"
#include "Support/DemoSong.h"
#include "Support/RenderProcess.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Run = RenderRun;

// Short name for runRender, so each test reads as render (...) and gets back a RenderRun holding
// status, out and err.
Run render (const juce::StringArray& args)
{
    return runRender (args);
}

// A PSG tone of `samples` samples at 44100 Hz, with a loop over its second
// half when `looped`.
std::vector<uint8_t> toneSong (uint32_t samples, bool looped = false)
{
    // The tone is split at samples / 2, and the second wait is samples - samples / 2, so an odd
    // count loses no sample: 22050 gives 11025 + 11025 and 4411 gives 2205 + 2206.
    VgmBuilder v;
    v.psg (0x8E).psg (0x0F).psg (0x90).wait (samples / 2);
    // When looped, the loop point sits at the midpoint and the last PSG write is repeated right
    // after it.
    if (looped)
        v.loopHere().psg (0x90);
    v.wait (samples - samples / 2);
    return v.build();
}

// False when either file fails to load or the first one is empty, so two missing or empty outputs
// never count as the same bytes.
bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x.getSize() > 0 && x == y;
}

} // namespace

// Every listed long option must appear somewhere in the --help text, and --version must exit 0
// with a line that starts with the program's name.
TEST (RenderCommand, HelpNamesEveryOptionAndVersionAnswers)
{
    const auto help = render ({ "--help" });
    EXPECT_EQ (help.status, 0);
    for (const char* option : { "--out-dir", "--format", "--rate", "--bits", "--stems", "--loops", "--fade", "--jobs", "--info",
                                "--patches-at", "--bench", "--quiet", "--verbose", "--version", "--ym-level", "--ym-clock",
                                "--ladder-fx-threshold", "--ladder-fx-offset", "--quantizer", "--sn-level", "--sn-clock",
                                "--main-level", "--vgm-rate", "--filter-cutoff-freq" })
        EXPECT_TRUE (help.out.contains (option)) << option;
    const auto version = render ({ "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_TRUE (version.out.startsWith ("corvane-render ")) << version.out;
}

// Every case must exit with status 2, print its own message and the --help hint on standard error,
// print nothing on standard output and write no file.
TEST (RenderCommand, BadValuesAreUsageErrorsThatRenderNothing)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (4410)).getFullPathName();
    // Each message is matched as a substring of stderr, so a case may pin the whole text or only
    // the part that names the option and its range.
    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { "--rate", "44000" }, "invalid value '44000' for --rate (expected 44100, 48000, 88200 or 96000)" },
        { { "-r48k" }, "invalid value '48k' for -r" },
        { { "--bits=20" }, "invalid value '20' for --bits (expected 16 or 24)" },
        { { "-f", "mp3" }, "invalid value 'mp3' for -f (expected wav, aiff, flac, opus or vorbis)" },
        { { "--loops", "0" }, "invalid value '0' for --loops" },
        { { "--loops", "1.5" }, "invalid value '1.5' for --loops" },
        { { "--fade", "-1" }, "invalid value '-1' for --fade" },
        { { "--fade", "1s" }, "invalid value '1s' for --fade" },
        { { "-j", "0" }, "invalid value '0' for -j" },
        { { "--jobs=two" }, "invalid value 'two' for --jobs" },
        { { "--patches-at", "soon" }, "invalid value 'soon' for --patches-at" },
        { { "--ym-clock=9000000" }, "invalid value '9000000' for --ym-clock (expected a number from 7000000 to 8000000)" },
        { { "--ym-clock=6999999.9" }, "for --ym-clock" },
        { { "--ym-level=2.01" }, "invalid value '2.01' for --ym-level (expected a number from 0 to 2)" },
        { { "--ym-level=" }, "invalid value '' for --ym-level" },
        { { "--ym-level=0.5x" }, "invalid value '0.5x' for --ym-level" },
        { { "--sn-level=nan" }, "invalid value 'nan' for --sn-level" },
        { { "--main-level=1e400" }, "invalid value '1e400' for --main-level" },
        { { "--ladder-fx-threshold=-0.05" }, "for --ladder-fx-threshold (expected a number from 0 to 0.1)" },
        { { "--ladder-fx-offset=0.2" }, "for --ladder-fx-offset" },
        { { "--quantizer=8193" }, "for --quantizer (expected a number from 16 to 8192)" },
        { { "--sn-clock=2999999" }, "for --sn-clock (expected a number from 3000000 to 4000000)" },
        { { "--vgm-rate=0x5622" }, "for --vgm-rate" },
        { { "--filter-cutoff-freq=49.9" }, "for --filter-cutoff-freq (expected a number from 50 to 10000)" },
        { { "--ym-level" }, "--ym-level needs a value" },
        { { "--stems=yes" }, "--stems takes no value" },
        { { "--bogus" }, "unknown option '--bogus'" },
        { { "-x" }, "unknown option '-x'" },
        { { "-qv" }, "unknown option '-qv'" },
        { { "--info", "--bench" }, "--bench cannot be combined with --info, --bench, --patches-at or --loudness" },
        { { "--quiet", "--verbose" }, "--quiet and --verbose cannot be combined" },
    };
    // The valid song path comes first, so each case proves that a single bad option stops the
    // whole run before anything is rendered.
    for (const auto& c : cases)
    {
        juce::StringArray args (song);
        args.addArray (c.args);
        const auto run = render (args);
        SCOPED_TRACE (args.joinIntoString (" "));
        EXPECT_EQ (run.status, 2);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_TRUE (run.err.contains ("Try 'corvane-render --help'."));
        EXPECT_TRUE (run.out.isEmpty());
    }
    // After every case has run, the folder still holds only the song, so no rejected run wrote
    // even a partial output.
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "song.vgm" }));

    // Options with no input path are also a usage error with status 2.
    const auto noFile = render ({ "--rate", "44100" });
    EXPECT_EQ (noFile.status, 2);
    EXPECT_TRUE (noFile.err.contains ("no input file given"));
}

// Both ends of each setting's range must be accepted. The values use varied spellings (8e6, 1e-1,
// +0, 2.0, 0.0), so the parser must take exponents, signs and trailing zeros right at the bounds.
TEST (RenderCommand, EachSettingAcceptsItsSlidersWholeRange)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (4410)).getFullPathName();
    const struct
    {
        const char* option;
        const char *low, *high;
    } ranges[] = {
        { "--ym-level", "0", "2" },           { "--ym-clock", "7000000", "8e6" },   { "--ladder-fx-threshold", "0", "0.1" },
        { "--ladder-fx-offset", "0.0", "1e-1" }, { "--quantizer", "16", "8192" },   { "--sn-level", "0", "2.0" },
        { "--sn-clock", "3000000", "4000000" }, { "--main-level", "+0", "2" },     { "--vgm-rate", "22050", "88200" },
        { "--filter-cutoff-freq", "50", "10000" },
    };
    for (const auto& r : ranges)
        for (const char* value : { r.low, r.high })
        {
            // Each option is passed in its --name=value form, together with --info.
            const auto run = render ({ "--info", juce::String (r.option) + "=" + value, song });
            EXPECT_EQ (run.status, 0) << r.option << "=" << value << ": " << run.err;
        }
}

// With no terminal attached, a successful run prints nothing on stdout and exactly one summary
// line on stderr. Without -o, each output is written beside its input, and the gzipped .vgz input
// also renders.
TEST (RenderCommand, WithoutATerminalItPrintsOnlyErrorsAndOneSummaryLine)
{
    TempFolder dir;
    const auto a = dir.write ("a.vgm", toneSong (4410));
    const auto b = dir.write ("b.vgz", VgmBuilder::gzip (toneSong (4410)));

    const auto run = render ({ a.getFullPathName(), b.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.out.isEmpty());
    const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
    ASSERT_EQ (lines.size(), 1) << run.err;
    // Each file is 4410 samples at 44100 Hz, which is 0.1 s, so the total of both files shows as
    // 0:00.
    EXPECT_TRUE (lines[0].startsWith ("corvane-render: 2 files rendered: 0:00 of audio in ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("x real time)")) << lines[0];
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "a.vgm", "a.wav", "b.vgz", "b.wav" }));

    // With -q even the summary line goes away, and both streams stay empty.
    const auto quiet = render ({ "-q", a.getFullPathName() });
    EXPECT_EQ (quiet.status, 0);
    EXPECT_TRUE (quiet.out.isEmpty() && quiet.err.isEmpty()) << quiet.err;
}

// One missing file, one good file and one text file give status 1. The good file still renders,
// and each failure gets a single line naming its path and cause.
TEST (RenderCommand, EachFailedFileGetsOneLineWithItsCauseAndExitStatusOne)
{
    TempFolder dir;
    const auto good = dir.write ("good.vgm", toneSong (4410));
    const auto text = dir.write ("notes.txt", { 'h', 'i' });
    const auto missing = dir.file ("missing.vgm");

    const auto run = render ({ missing.getFullPathName(), good.getFullPathName(), text.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
    // The two failure lines are checked with contains, so their order is free; the summary must
    // come last, as line index 2.
    ASSERT_EQ (lines.size(), 3) << run.err;
    EXPECT_TRUE (lines.contains ("corvane-render: " + missing.getFullPathName() + ": file not found")) << run.err;
    EXPECT_TRUE (lines.contains ("corvane-render: " + text.getFullPathName() + ": not a VGM file (the name must end in .vgm or .vgz)"))
        << run.err;
    EXPECT_TRUE (lines[2].startsWith ("corvane-render: 1 file rendered, 2 failed: ")) << lines[2];
    EXPECT_TRUE (dir.file ("good.wav").existsAsFile());
    // The .txt input is refused by its name alone, so no notes.wav appears.
    EXPECT_FALSE (dir.file ("notes.wav").exists());

    // A folder that cannot be written is a failure of each file.
    const auto unwritable = render ({ "-o", "/proc", good.getFullPathName() });
    // An output folder that cannot be written counts as a failure of the file, with status 1, not
    // as a usage error with status 2. The message names the target path and then gives a cause.
    EXPECT_EQ (unwritable.status, 1);
    EXPECT_TRUE (unwritable.err.contains (good.getFullPathName() + ": cannot write /proc/good.wav: ")) << unwritable.err;
}

// Whether a file renders is decided by its content, not by the case of its name. Random bytes
// named .vgm, an empty .vgz and a gzip stream cut to 12 bytes are all refused. The upper-case
// SONG.VGZ renders to SONG.wav.
TEST (RenderCommand, OnlyVgmContentRendersWhateverTheNamesCase)
{
    TempFolder dir;
    // The fixed seed 11 makes the noise bytes the same on every run.
    juce::Random random (11);
    std::vector<uint8_t> noise (4096);
    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);
    const auto zipped = VgmBuilder::gzip (toneSong (4410));

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* output;
        const char* error; // nullptr: renders
    };
    const Case cases[] = {
        { "x.vgm", noise, "x.wav", "not a VGM file" },
        { "empty.vgz", {}, "empty.wav", "not a VGM file" },
        { "cut.vgz", std::vector<uint8_t> (zipped.begin(), zipped.begin() + 12), "cut.wav", "not a VGM file" },
        { "SONG.VGZ", zipped, "SONG.wav", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = dir.write (c.name, c.bytes);
        input.create(); // writing no bytes leaves no file
        const auto run = render ({ input.getFullPathName() });
        const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
        if (c.error == nullptr)
        {
            EXPECT_EQ (run.status, 0) << run.err;
            EXPECT_TRUE (dir.file (c.output).existsAsFile());
            continue;
        }
        EXPECT_EQ (run.status, 1);
        ASSERT_EQ (lines.size(), 2) << run.err; // the cause, then the summary
        // For names that end in .vgm or .vgz, the cause is exactly "not a VGM file", with no hint
        // about the name, unlike the .txt case.
        EXPECT_EQ (lines[0], "corvane-render: " + input.getFullPathName() + ": " + c.error);
        // A refused input leaves no output file behind.
        EXPECT_FALSE (dir.file (c.output).exists());
    }
}

TEST (RenderCommand, OptionsChooseFolderFormatRateDepthStemsLoopsAndFade)
{
    TempFolder dir, out;
    const auto song = dir.write ("song.vgm", toneSong (22050, true)); // 0.25 s intro, 0.25 s loop

    // With --stems the ten outputs are named "song - SN1" to "SN4" and "YM1" to "YM6". Here -f, -r
    // and -b set the flac container, 44100 Hz and 24 bits.
    auto run = render ({ "-o", out.folder.getFullPathName(), "-f", "flac", "-r", "44100", "-b", "24", "--stems", song.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (childNames (out.folder),
               (std::vector<std::string> { "song - SN1.flac", "song - SN2.flac", "song - SN3.flac", "song - SN4.flac", "song - YM1.flac",
                                           "song - YM2.flac", "song - YM3.flac", "song - YM4.flac", "song - YM5.flac", "song - YM6.flac" }));
    const auto stem = readAudioFile (out.file ("song - SN1.flac"), false);
    EXPECT_EQ (stem.sampleRate, 44100.0);
    EXPECT_EQ (stem.bitsPerSample, 24u);

    // Defaults: 0.25 + 2 × 0.25 + 1 s; with --loops 3 --fade 0.5: 0.25 + 3 × 0.25 + 0.5 s
    // (at the VGM rate 43870, which plays the file 44100 / 43870 times slower; the fade is chip time).
    const double stretch = 44100.0 / 43870.0;
    const struct
    {
        juce::StringArray options;
        double seconds;
        const char* name;
    } lengths[] = {
        { { "--format=aiff" }, 0.75 * stretch + 1.0, "song.aif" },
        { { "--loops", "3", "--fade", "0.5", "--vgm-rate=44100" }, 1.0 + 0.5, "song.wav" },
    };
    for (const auto& l : lengths)
    {
        auto args = l.options;
        args.addArray ({ "--out-dir", out.folder.getFullPathName(), song.getFullPathName() });
        run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto audio = readAudioFile (out.file (l.name));
        // With no -r or -b given, the output is 48000 Hz and 16 bits, and --format=aiff writes the
        // .aif extension.
        EXPECT_EQ (audio.sampleRate, 48000.0);
        EXPECT_EQ (audio.bitsPerSample, 16u);
        // Frames are written in whole batches of 64, so the length is a multiple of 64, and the
        // tolerance is one batch plus 2 frames.
        EXPECT_EQ (audio.frames % 64, 0);
        EXPECT_NEAR ((double) audio.frames, l.seconds * 48000, 64 + 2) << l.name;
    }
}

// The PSG clock given on the command line is the one the chip divides: a
// tone with period register p sounds at clock / (32 p) hertz. Counted from
// the rendered mix's rising zero crossings over its middle second.
TEST (RenderCommand, ThePsgClockOptionSetsThePitchOfItsTones)
{
    TempFolder dir;
    const auto song = dir.write ("tone.vgm", psgTone (44100 * 3)); // period 0x0FE, full volume
    const struct
    {
        const char* option;
        double clock;
    } cases[] = { { "--sn-clock=3579545", 3579545 }, { "--sn-clock=3000000", 3000000 }, { "--sn-clock=4000000", 4000000 } };
    for (const auto& c : cases)
    {
        TempFolder out;
        const auto run = render ({ "-q", "-o", out.folder.getFullPathName(), c.option, song.getFullPathName() });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto audio = readAudioFile (out.file ("tone.wav"));
        ASSERT_TRUE (audio.ok) << c.option;
        const int rate = (int) audio.sampleRate;
        const float* left = audio.samples.getReadPointer (0);
        int rises = 0;
        // Rising zero crossings are counted from index rate + 1 to 2 × rate - 1, the middle second
        // of the 3-second tone, which skips its start. With period 254, 3579545 / 8128 ≈ 440.4
        // crossings, 3000000 gives ≈ 369.1 and 4000000 gives ≈ 492.1.
        for (int i = rate + 1; i < 2 * rate; ++i)
            rises += (left[i - 1] < 0.0f && left[i] >= 0.0f) ? 1 : 0;
        // A tolerance of 2 crossings allows for a partial cycle at each end of the counted second.
        EXPECT_NEAR (rises, c.clock / (32.0 * 0x0FE), 2.0) << c.option;
    }
}

TEST (RenderCommand, JobsRenderEachFileWithItsOwnPlayerAndTheSameBytes)
{
    TempFolder dir, one, two;
    juce::StringArray songs;
    // song1 is the demo song, while song0 and song2 are looped tones of 22050 and 30870 samples,
    // so the jobs run for different lengths.
    for (int i = 0; i < 3; ++i)
        songs.add (dir.write ("song" + juce::String (i) + ".vgm", i == 1 ? makeDemoSong (1) : toneSong (22050 + 4410 * (uint32_t) i, true))
                       .getFullPathName());

    auto args = songs;
    args.addArray ({ "--jobs", "1", "-o", one.folder.getFullPathName() });
    ASSERT_EQ (render (args).status, 0);
    args = songs;
    args.addArray ({ "-j2", "-o", two.folder.getFullPathName() });
    ASSERT_EQ (render (args).status, 0);
    for (int i = 0; i < 3; ++i)
    {
        const auto name = "song" + juce::String (i) + ".wav";
        // Each output must be byte-identical whether it was rendered with --jobs 1 or with -j2.
        EXPECT_TRUE (sameBytes (one.file (name), two.file (name))) << name;
    }
}

TEST (RenderCommand, TwoInputsThatWouldWriteTheSameFileAreToldApart)
{
    TempFolder a, b, out;
    const auto first = a.write ("song.vgm", toneSong (4410));
    const auto second = b.write ("song.vgz", VgmBuilder::gzip (toneSong (8820)));
    const auto run = render ({ "-o", out.folder.getFullPathName(), first.getFullPathName(), second.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    // childNames sorts "song (2).wav" before "song.wav" because a space sorts before a dot. The
    // inputs differ in extension but share the stem "song", so they would write the same file.
    EXPECT_EQ (childNames (out.folder), (std::vector<std::string> { "song (2).wav", "song.wav" }));
    // The first input keeps the plain name; the second, twice as long, gets the number.
    EXPECT_LT (readAudioFile (out.file ("song.wav")).frames, readAudioFile (out.file ("song (2).wav")).frames);
}

TEST (RenderCommand, BenchRendersWithoutWritingAndPrintsTheSpeedPerFile)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (22050));
    // --bench is accepted together with --stems. Each file gets a speed line on stdout, and the
    // summary on stderr says "benchmarked".
    const auto run = render ({ "--bench", "--stems", song.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.out.startsWith (song.getFullPathName() + ": ")) << run.out;
    // 22050 samples at 44100 Hz is the 0.5 s the line reports.
    EXPECT_TRUE (run.out.contains ("x real time (0.5 s of audio in ")) << run.out;
    EXPECT_TRUE (run.err.startsWith ("corvane-render: 1 file benchmarked: ")) << run.err;
    // Nothing is written beside the song, not even the stems.
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "song.vgm" }));
}

TEST (RenderCommand, VerboseAlsoPrintsThePathTheEstimateAndTheChipsLines)
{
    TempFolder dir;
    VgmBuilder v;
    v.ym (0, 0x27, 0x40).psg (0x90).wait (4410); // a channel 3 mode write, which the chip reports
    const auto song = dir.write ("song.vgm", v.build());
    const auto run = render ({ "--verbose", song.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.err;
    const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
    // The verbose lines come in a fixed order of five: the path, the estimate (neededBatches), the
    // chip's report of the channel 3 mode write, the done line and the summary.
    ASSERT_EQ (lines.size(), 5) << run.err;
    EXPECT_EQ (lines[0], song.getFullPathName());
    EXPECT_TRUE (lines[1].startsWith (song.getFullPathName() + ": neededBatches:")) << run.err;
    EXPECT_EQ (lines[2], song.getFullPathName() + ": setSpecialModeEnabled:TRUE");
    EXPECT_TRUE (lines[3].startsWith (song.getFullPathName() + ": done, ")) << run.err;
    EXPECT_TRUE (lines[4].startsWith ("corvane-render: 1 file rendered: ")) << run.err;
}

TEST (RenderCommand, PatchesAtWritesTheSixChannelsPatchesIntoTheOutputFolder)
{
    TempFolder dir, out;
    const auto song = dir.write ("demo.vgm", makeDemoSong (1));
    // --patches-at writes a .dmp and a .repatch file for each of the six channels. The expected
    // listing holds only these, so no audio file is written.
    const auto run = render ({ "--patches-at", "1.5", "-o", out.folder.getFullPathName(), song.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    std::vector<std::string> expected;
    for (int channel = 0; channel < 6; ++channel)
        for (const char* extension : { ".dmp", ".repatch" })
            expected.push_back ((Exporter::patchFileName ("demo", channel) + extension).toStdString());
    // Sorted so that the comparison matches the sorted listing from childNames.
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (childNames (out.folder), expected);
    // Each .dmp file has exactly Exporter::dmpSize bytes.
    EXPECT_EQ (out.file ("demo - YM1.dmp").getSize(), Exporter::dmpSize);
}

// The patches are the song's at the position asked for: every register
// write up to it is applied. Channel 1's algorithm is 2 for the first two
// seconds and 5 after; a .dmp file keeps it in its sixth byte.
TEST (RenderCommand, PatchesAtHoldTheRegistersWrittenUpToThePosition)
{
    TempFolder dir;
    VgmBuilder v;
    // The song is 4 s long: algorithm 2 is written at position 0, then after a 2 s wait algorithm
    // 5 is written, followed by another 2 s wait.
    v.ym (0, 0xB0, 0x02).wait (2 * 44100).ym (0, 0xB0, 0x05).wait (2 * 44100);
    const auto song = dir.write ("song.vgm", v.build());
    const struct
    {
        const char* at;
        int algorithm;
    } cases[] = { { "0", 2 }, { "1.5", 2 }, { "2.5", 5 }, { "3.9", 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at);
        TempFolder out;
        const auto run = render ({ "--patches-at", c.at, "-o", out.folder.getFullPathName(), song.getFullPathName() });
        ASSERT_EQ (run.status, 0) << run.err;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (out.file ("song - YM1.dmp").loadFileAsData (bytes));
        ASSERT_EQ (bytes.getSize(), (size_t) Exporter::dmpSize);
        // Index 5 is the sixth byte, which is where the .dmp file keeps the algorithm.
        EXPECT_EQ ((int) static_cast<const uint8_t*> (bytes.getData())[5], c.algorithm);
    }
}

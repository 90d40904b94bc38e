// corvane-render --loudness and --normalize, run as a user runs them.
//
// The songs are PSG tones whose levels differ by the chip's own attenuation
// steps of 2 dB each, so their loudness differences are known without the
// meter: a square wave's loudness moves with its amplitude.

#include "Export/Loudness.h"
#include "Support/AudioFiles.h"
#include "Support/RenderProcess.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A 440 Hz tone on PSG channel 1 for `seconds`, `steps` attenuation steps
// (2 dB each) below full volume.
std::vector<uint8_t> tone (double seconds, int steps)
{
    return VgmBuilder().psg (0x8E).psg (0x0F).psg ((uint8_t) (0x90 | steps)).wait ((uint32_t) (seconds * 44100)).build();
}

LoudnessResult measureFile (const juce::File& file)
{
    const auto audio = readAudioFile (file);
    EXPECT_TRUE (audio.ok) << file.getFullPathName();
    LoudnessMeter meter ((uint32_t) audio.sampleRate);
    meter.addFrames (audio.samples.getReadPointer (0), audio.samples.getReadPointer (1), (int) audio.frames);
    return meter.result();
}

double dbtp (double linear)
{
    return 20.0 * std::log10 (linear);
}
} // namespace

TEST (LoudnessCommand, ReportsEachTrackAndTheAlbumAndNamesTheOneThatFailed)
{
    TempFolder dir;
    const auto loud = dir.write ("loud.vgm", tone (6.0, 0));
    const auto quiet = dir.write ("quiet.vgm", tone (6.0, 6)); // 12 dB down
    const auto broken = dir.write ("broken.vgm", { 'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g' });

    const auto run = runRender ({ "--loudness", "--json", loud.getFullPathName(), broken.getFullPathName(), quiet.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.err.contains ("broken.vgm")) << run.err;
    const auto json = juce::JSON::parse (run.out);
    const auto* tracks = json["tracks"].getArray();
    ASSERT_NE (tracks, nullptr) << run.out;
    ASSERT_EQ (tracks->size(), 2);
    EXPECT_TRUE ((*tracks)[0]["path"].toString().endsWith ("loud.vgm"));
    EXPECT_TRUE ((*tracks)[1]["path"].toString().endsWith ("quiet.vgm"));

    const double loudLufs = (*tracks)[0]["integratedLufs"], quietLufs = (*tracks)[1]["integratedLufs"];
    EXPECT_NEAR (loudLufs - quietLufs, 12.0, 0.1);
    EXPECT_GT ((double) (*tracks)[0]["truePeakDbtp"], (double) (*tracks)[1]["truePeakDbtp"]);
    // A steady tone has no loudness range.
    EXPECT_NEAR ((double) (*tracks)[0]["rangeLu"], 0.0, 0.5);
    EXPECT_NEAR ((double) (*tracks)[0]["gainDb"], -18.0 - loudLufs, 0.01);

    // Equal lengths heard in a row: the mean of the two energies (the quiet
    // one, 12 LU down, passes the relative gate 10 LU under that mean).
    EXPECT_NEAR ((double) json["album"]["integratedLufs"], loudLufs + 10.0 * std::log10 ((1.0 + std::pow (10.0, -1.2)) / 2.0), 0.1);
    EXPECT_NEAR ((double) json["album"]["truePeakDbtp"], (double) (*tracks)[0]["truePeakDbtp"], 1e-9);

    // The table says the same, one line per track and one for the album.
    const auto table = runRender ({ "--loudness", loud.getFullPathName(), quiet.getFullPathName() });
    EXPECT_EQ (table.status, 0) << table.err;
    const auto lines = table.outputLines();
    ASSERT_EQ (lines.size(), 4) << table.out;
    EXPECT_TRUE (lines[1].endsWith ("loud.vgm"));
    EXPECT_TRUE (lines[2].endsWith ("quiet.vgm"));
    EXPECT_TRUE (lines[3].endsWith ("(album)"));
    EXPECT_NEAR (lines[1].trim().getDoubleValue(), loudLufs, 0.05);
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "broken.vgm", "loud.vgm", "quiet.vgm" }));
}

TEST (LoudnessCommand, NormalizedExportsMeetTheTargetTogetherOrApart)
{
    TempFolder dir;
    const auto loud = dir.write ("loud.vgm", tone (6.0, 0)).getFullPathName();
    const auto quiet = dir.write ("quiet.vgm", tone (6.0, 6)).getFullPathName();

    // Each track at -18 LUFS.
    const auto trackRun = runRender ({ "-q", "--normalize", "track", "-o", dir.file ("track").getFullPathName(), loud, quiet });
    ASSERT_EQ (trackRun.status, 0) << trackRun.err;
    for (const auto* name : { "loud.wav", "quiet.wav" })
    {
        const auto r = measureFile (dir.file ("track").getChildFile (name));
        EXPECT_NEAR (r.integratedLufs, -18.0, 0.1) << name;
        EXPECT_LE (dbtp (r.truePeak), -1.0) << name;
    }

    // The album moved as one: -18 LUFS over both, 12 LU apart as before.
    const auto albumRun = runRender ({ "-q", "--normalize=album", "-o", dir.file ("album").getFullPathName(), loud, quiet });
    ASSERT_EQ (albumRun.status, 0) << albumRun.err;
    const auto a = measureFile (dir.file ("album/loud.wav")), b = measureFile (dir.file ("album/quiet.wav"));
    EXPECT_NEAR (a.integratedLufs - b.integratedLufs, 12.0, 0.1);
    EXPECT_NEAR (10.0 * std::log10 ((std::pow (10.0, a.integratedLufs / 10.0) + std::pow (10.0, b.integratedLufs / 10.0)) / 2.0), -18.0, 0.1);

    // Stems take the gain of their mix: the channel that plays is the mix.
    const auto stemRun = runRender ({ "-q", "--stems", "--normalize", "track", "-o", dir.file ("stems").getFullPathName(), quiet });
    ASSERT_EQ (stemRun.status, 0) << stemRun.err;
    EXPECT_NEAR (measureFile (dir.file ("stems/quiet - SN1.wav")).integratedLufs, -18.0, 0.1);
}

TEST (LoudnessCommand, RefusesOptionsThatDoNotFit)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", tone (0.5, 0)).getFullPathName();
    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { "--json" }, "--json needs --loudness" },
        { { "--normalize", "loud" }, "invalid value 'loud' for --normalize (expected track or album)" },
        { { "--normalize" }, "--normalize needs a value" },
        { { "--loudness", "--normalize", "track" }, "--normalize cannot be combined with --info, --bench, --patches-at or --loudness" },
        { { "--loudness", "--info" }, "--info cannot be combined with --info, --bench, --patches-at or --loudness" },
        { { "--loudness", "--stems" }, "--stems cannot be combined with --loudness" },
        { { "--loudness", "--tags" }, "--tags cannot be combined with --info, --bench, --patches-at or --loudness" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args (song);
        args.addArray (c.args);
        const auto run = runRender (args);
        SCOPED_TRACE (args.joinIntoString (" "));
        EXPECT_EQ (run.status, 2);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_TRUE (run.out.isEmpty());
    }
    EXPECT_EQ (childNames (dir.folder), (std::vector<std::string> { "song.vgm" }));
}

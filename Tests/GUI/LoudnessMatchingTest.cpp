// Loudness matching in album playback: the background scan of a list, its
// cache, and the gain each track is armed with.
//
// The songs are PSG tones 12 dB apart (six of the chip's 2 dB attenuation
// steps), so the gains that even them out are known without the meter.

#include "App/AlbumController.h"
#include "App/LoudnessScanner.h"
#include "App/TrackEndGate.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
std::vector<uint8_t> tone (double seconds, int steps)
{
    return VgmBuilder().psg (0x8E).psg (0x0F).psg ((uint8_t) (0x90 | steps)).wait ((uint32_t) (seconds * 44100)).build();
}

// Waits for the scan to end, at most a minute (a hung scan fails the test
// instead of the whole run).
bool waitFor (const LoudnessScanner& scanner)
{
    for (int i = 0; i < 6000 && ! scanner.finished(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return scanner.finished();
}

double decibels (double factor)
{
    return 20.0 * std::log10 (factor);
}

// The test's own cache folder, made the user's for code that asks for it.
class CacheHome
{
public:
    CacheHome()
    {
        if (const char* saved = std::getenv ("XDG_CACHE_HOME"))
            previous = saved;
        setenv ("XDG_CACHE_HOME", temp.folder.getFullPathName().toRawUTF8(), 1);
    }
    ~CacheHome()
    {
        if (previous.has_value())
            setenv ("XDG_CACHE_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_CACHE_HOME");
    }

    TempFolder temp;

private:
    std::optional<std::string> previous;
};
} // namespace

TEST (LoudnessScanner, MeasuresAListOnceAndThenFindsItInTheCache)
{
    TempFolder temp;
    const std::vector<SongSource> list { SongSource::fromFile (temp.write ("loud.vgm", tone (4.0, 0))),
                                         SongSource::fromFile (temp.write ("quiet.vgm", tone (4.0, 6))),
                                         SongSource::fromFile (temp.write ("broken.vgm", { 'x' })) };
    PlaybackSettings playback;
    std::optional<LoudnessResult> loud, quiet, album;
    {
        LoudnessScanner scanner (temp.file ("cache"));
        EXPECT_EQ (scanner.gain (0, LoudnessMode::track), 1.0); // nothing asked yet
        scanner.request (list, EmulationSettings(), playback);
        ASSERT_TRUE (waitFor (scanner));
        loud = scanner.track (0);
        quiet = scanner.track (1);
        album = scanner.album();
        ASSERT_TRUE (loud && quiet && album);
        EXPECT_FALSE (scanner.track (2).has_value());
        EXPECT_NEAR (loud->integratedLufs - quiet->integratedLufs, 12.0, 0.1);

        // Track mode brings both to the same level: 12 dB more for the quiet one.
        EXPECT_NEAR (decibels (scanner.gain (1, LoudnessMode::track)) - decibels (scanner.gain (0, LoudnessMode::track)), 12.0, 0.1);
        // Album mode moves them together; the broken track and off stay at unity.
        EXPECT_EQ (scanner.gain (0, LoudnessMode::album), scanner.gain (1, LoudnessMode::album));
        EXPECT_NE (scanner.gain (0, LoudnessMode::album), 1.0);
        EXPECT_EQ (scanner.gain (2, LoudnessMode::track), 1.0);
        EXPECT_EQ (scanner.gain (0, LoudnessMode::off), 1.0);
    }

    // The next run takes every figure from the cache, the album's too (the
    // entries are marked here, so that a fresh measurement would show).
    const auto entries = temp.file ("cache").findChildFiles (juce::File::findFiles, false, "*.loudness");
    ASSERT_EQ (entries.size(), 3);
    for (const auto& entry : entries)
    {
        auto lines = juce::StringArray::fromLines (entry.loadFileAsString().trimEnd());
        ASSERT_EQ (lines.size(), 3);
        lines.set (2, "-30" + lines[2].fromFirstOccurrenceOf (" ", true, false));
        ASSERT_TRUE (entry.replaceWithText (lines.joinIntoString ("\n") + "\n"));
    }
    LoudnessScanner again (temp.file ("cache"));
    again.request (list, EmulationSettings(), playback);
    ASSERT_TRUE (waitFor (again));
    EXPECT_EQ (again.track (0)->integratedLufs, -30.0);
    EXPECT_EQ (again.track (1)->truePeak, quiet->truePeak);
    EXPECT_EQ (again.album()->integratedLufs, -30.0);

    // The output level is the listener's volume: the figures stay.
    EmulationSettings louder;
    louder.mainLevel = louder.mainLevel * 2;
    again.request (list, louder, playback);
    EXPECT_TRUE (again.finished());
    EXPECT_EQ (again.track (0)->integratedLufs, -30.0);

    // Other settings change the sound: the cached figures do not apply.
    EmulationSettings softer;
    softer.snLevel = softer.snLevel / 2;
    again.request (list, softer, playback);
    EXPECT_FALSE (again.track (0).has_value());
    ASSERT_TRUE (waitFor (again));
    EXPECT_NEAR (again.track (0)->integratedLufs, loud->integratedLufs - 6.02, 0.1);
}

TEST (LoudnessScanner, ANewListOrQuittingStopsALongScan)
{
    TempFolder temp;
    const std::vector<SongSource> longList { SongSource::fromFile (temp.write ("long.vgm", tone (1800.0, 0))) };
    const std::vector<SongSource> shortList { SongSource::fromFile (temp.write ("short.vgm", tone (2.0, 0))) };
    {
        LoudnessScanner scanner (temp.file ("cache"));
        scanner.request (longList, EmulationSettings(), {});
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        scanner.request (shortList, EmulationSettings(), {});
        ASSERT_TRUE (waitFor (scanner));
        EXPECT_TRUE (scanner.track (0).has_value());

        scanner.request (longList, EmulationSettings(), {});
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    } // leaves within a batch of the half-hour render
    // Only what was measured whole is cached: the short song and its list.
    EXPECT_EQ (temp.file ("cache").findChildFiles (juce::File::findFiles, false, "*.loudness").size(), 2);
}

TEST (TrackEndGate, ATracksGainHoldsUntilTheNextTrackPlays)
{
    int songA = 0, songB = 0;
    TrackAdvance rule (2, 1000.0);
    rule.select (0);
    TrackEndGate gate;
    float left[4], right[4];
    auto block = [&] (const void* song) {
        std::fill (left, left + 4, 1.0f);
        std::fill (right, right + 4, 1.0f);
        gate.afterBlock (left, right, 4, song, 0, false);
    };

    gate.arm (rule, &songA, 1.0, 0.5);
    block (&songA);
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (right[3], 0.5f);

    // B's rule is armed while A still sounds: A keeps its gain to its end.
    gate.arm (rule, &songB, 1.0, 2.0);
    block (&songA);
    EXPECT_EQ (left[3], 0.5f);
    block (&songB);
    EXPECT_EQ (left[0], 2.0f);
    EXPECT_EQ (right[3], 2.0f);
}

TEST (AlbumLoudness, EachTrackStartsAtItsMatchedGainAndASongAloneAsItIs)
{
    CacheHome home;
    AlbumController album;
    album.openTrack = [] (const SongSource&, bool) { return true; };
    const std::vector<SongSource> list { SongSource::fromFile (home.temp.write ("loud.vgm", tone (3.0, 0))),
                                         SongSource::fromFile (home.temp.write ("quiet.vgm", tone (3.0, 6))) };
    int song = 0;
    // The gain the gate gives the track that has just started.
    auto armedGain = [&] {
        album.songStarted (&song, 1000.0, 1000.0);
        float left[1] = { 1.0f }, right[1] = { 1.0f };
        album.gate.afterBlock (left, right, 1, &song, 0, false);
        return (double) left[0];
    };

    // Off (the default): nothing is measured, every track at unity.
    album.setTracks (list, true);
    EXPECT_TRUE (album.loudness.finished());
    EXPECT_EQ (armedGain(), 1.0);

    PlaybackSettings playback;
    playback.loudness = LoudnessMode::track;
    album.setPlayback (playback);
    ASSERT_TRUE (waitFor (album.loudness));
    const double loudGain = armedGain();
    album.next();
    const double quietGain = armedGain();
    EXPECT_NEAR (decibels (quietGain) - decibels (loudGain), 12.0, 0.1);
    EXPECT_NEAR (loudGain, LoudnessGain::factor (*album.loudness.track (0)), 1e-6);
    // The figures went to the user's cache folder.
    EXPECT_TRUE (home.temp.file ("corvane/loudness").isDirectory());

    playback.loudness = LoudnessMode::album;
    album.setPlayback (playback);
    EXPECT_NEAR (armedGain(), LoudnessGain::factor (*album.loudness.album()), 1e-6);

    // A song opened alone plays as it is.
    album.setSingle (list[1]);
    EXPECT_EQ (armedGain(), 1.0);
}

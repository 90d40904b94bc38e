// Lists of tracks in the player window: what each kind of input lists and in
// which order, the automatic advance at a track's end (a looping track
// plays its loop twice and fades over two seconds, a track without a loop
// ends with a second of silence, the last one stops the transport on the
// first), next and previous, the track's place on the LCD and the list
// page.
//
// The audio device is shut down; the test renders blocks through the
// panel's own audio callback (so the track end runs as it does live) and
// calls the refresh timer itself, standing in for the 25 Hz clock.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"

#include "App/TrackEndGate.h"
#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Support/PackFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <cmath>

#if JUCE_LINUX
#include "App/MediaBridge.h"
#endif

namespace
{
constexpr double vgmRate = 44100.0; // VGM waits count 44.1 kHz samples

VgmBuilder::Tags tagsFor (const juce::String& title)
{
    VgmBuilder::Tags tags;
    tags.trackName = title;
    tags.gameName = "Test Game";
    tags.author = "Tester";
    return tags;
}

// A PSG square wave at full volume, so that every part of the song is
// loud: `intro` seconds, then (with `loop` > 0) a looped section of `loop`
// seconds.
std::vector<uint8_t> toneSong (double intro, double loop, const juce::String& title)
{
    VgmBuilder b;
    b.psg (0x8E).psg (0x0F).psg (0x90).wait ((uint32_t) (intro * vgmRate));
    if (loop > 0)
        b.loopHere().psg (0x90).wait ((uint32_t) (loop * vgmRate));
    if (title.isNotEmpty())
        b.tags (tagsFor (title));
    return b.build();
}

class AlbumTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        engine = std::make_unique<Engine>(); // a fresh engine, also when a test starts over
        panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
        panel->shutdownAudio();
        panel->transport.chooseSongFiles = [this] { return chosen; };
        LcdTest::pump (30);
        panel->display.setMode (info);
    }

    void TearDown() override
    {
        panel.reset();
        bus.deleteTempFiles();
        engine.reset();
    }

    Engine& player() { return *engine; }

    // One 512-frame block through the panel's audio callback; returns its
    // peak.
    float renderBlock()
    {
        buffer.clear();
        panel->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockFrames));
        return buffer.getMagnitude (0, 0, blockFrames);
    }

    double blockSeconds() const { return blockFrames / (double) engine->control().outputSampleRate(); }

    // Plays block by block, ticking the refresh timer every 40 ms of sound,
    // until the list moves to another track or the transport stops; returns
    // the seconds played (-1 when nothing happened within `limit`).
    // `peaks` collects each block's peak.
    double playUntilTrackChanges (double limit, std::vector<float>* peaks = nullptr)
    {
        const int track = panel->transport.album.currentIndex();
        double played = 0, sinceTick = 0;
        while (played < limit)
        {
            const float peak = renderBlock();
            if (peaks != nullptr)
                peaks->push_back (peak);
            played += blockSeconds();
            sinceTick += blockSeconds();
            if (sinceTick >= 0.04)
            {
                sinceTick = 0;
                panel->timerCallback();
                if (panel->transport.album.currentIndex() != track || ! player().control().isPlaying())
                    return played;
            }
        }
        return -1;
    }

    juce::String currentName() const
    {
        const auto* track = panel->transport.album.currentTrack();
        return track != nullptr ? track->displayName() : juce::String();
    }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& t : panel->transport.album.list())
            names.add (t.displayName());
        return names;
    }

    static constexpr int blockFrames = 512;
    juce::AudioBuffer<float> buffer { 2, blockFrames };
    TempFolder temp;
    juce::Array<juce::File> chosen;
    std::unique_ptr<Engine> engine;
    // The application\'s bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<MainContentComponent> panel;
};
} // namespace

TEST_F (AlbumTest, EachKindOfInputListsItsTracksInPlayingOrder)
{
    // A folder of songs whose names sort naturally ("2" before "10"), with
    // a playlist that names three of them in another order, and a pack of
    // the same songs with the same playlist inside.
    const auto folder = temp.file ("album");
    folder.createDirectory();
    const auto song = toneSong (0.2, 0, {});
    for (const auto* name : { "10 Ending.vgm", "2 Stage.vgm", "1 Title.vgz" })
        VgmBuilder::write (folder.getChildFile (name), song);
    const auto playlist = folder.getChildFile ("order.m3u");
    playlist.replaceWithText ("#EXTM3U\n2 Stage.vgm\n10 Ending.vgm\n1 Title.vgz\n");
    const auto pack = writePack (temp.file ("album.zip"), { { "album.m3u", textBytes ("2 Stage.vgm\n1 Title.vgz\n") },
                                                            { "1 Title.vgz", song },
                                                            { "2 Stage.vgm", song } });
    const auto single = temp.write ("Lone.vgm", song);

    struct Case
    {
        const char* what;
        juce::Array<juce::File> items;
        juce::StringArray names;
    };
    const Case cases[] = {
        { "several songs, in the order given",
          { folder.getChildFile ("10 Ending.vgm"), folder.getChildFile ("1 Title.vgz") },
          { "10 Ending.vgm", "1 Title.vgz" } },
        { "a folder, in natural name order", { folder }, { "1 Title.vgz", "2 Stage.vgm", "10 Ending.vgm" } },
        { "a playlist, in its own order", { playlist }, { "2 Stage.vgm", "10 Ending.vgm", "1 Title.vgz" } },
        { "a pack, in its playlist's order", { pack }, { "2 Stage.vgm", "1 Title.vgz" } },
        { "a pack and a song make one list", { pack, single }, { "2 Stage.vgm", "1 Title.vgz", "Lone.vgm" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        chosen = c.items;
        panel->transport.open (false);
        EXPECT_EQ (listedNames(), c.names);
        EXPECT_EQ (panel->transport.album.currentIndex(), 0);
        ASSERT_NE (player().control().song(), nullptr);
        EXPECT_EQ (player().control().song()->file->file.getFileName(), c.names[0]);
        EXPECT_EQ (panel->display.trackPositionLabel.getText(), "1/" + juce::String (c.names.size()));
    }

    // The same items arrive from a later launch as one "open:" message, a
    // path per line.
    bus.sendActionMessage ("open:" + pack.getFullPathName() + "\n" + single.getFullPathName());
    LcdTest::pump (50);
    EXPECT_EQ (listedNames(), (juce::StringArray { "2 Stage.vgm", "1 Title.vgz", "Lone.vgm" }));

    // One song alone is no list: nothing on the LCD, no next track.
    chosen = { single };
    panel->transport.open (false);
    EXPECT_FALSE (panel->transport.album.isAlbum());
    EXPECT_EQ (panel->display.trackPositionLabel.getText(), "");
    panel->transport.nextTrack();
    EXPECT_EQ (player().control().song()->file->file, single);
}

TEST_F (AlbumTest, TracksAdvanceByTheSongEndRuleAndTheLastStopsOnTheFirst)
{
    // Track 1 loops: 0.5 s intro and a 0.5 s loop, so its fade starts at
    // 1.5 s and it ends at 3.5 s. Track 2 has no loop: it ends at 0.6 s and
    // the next starts a second later. Track 3 loops like track 1.
    chosen = { temp.write ("1.vgm", toneSong (0.5, 0.5, "One")), temp.write ("2.vgm", toneSong (0.6, 0, "Two")),
               temp.write ("3.vgm", toneSong (0.5, 0.5, "Three")) };
    panel->transport.open (true);
    ASSERT_TRUE (player().control().isPlaying());

    // A block, the timer's 40 ms and the fade's last block.
    const double slack = 3 * blockSeconds() + 0.04;
    std::vector<float> peaks;
    const double first = playUntilTrackChanges (10.0, &peaks);
    EXPECT_NEAR (first, 3.5, slack);
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);
    EXPECT_EQ (panel->display.titleLabel.getText(), "Two");
    EXPECT_EQ (panel->display.trackPositionLabel.getText(), "2/3");
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_LT (player().control().published().position, 0.1);

    // The fade: full level before it, half way down in its middle, silent at
    // its end.
    auto peakAt = [&] (double seconds) { return peaks[(size_t) (seconds / blockSeconds())]; };
    const float full = peakAt (1.0);
    ASSERT_GT (full, 0.05f);
    EXPECT_NEAR (peakAt (1.4), full, full * 0.02f);
    EXPECT_NEAR (peakAt (2.5), full * 0.5f, full * 0.05f);
    EXPECT_LT (peakAt (3.45), full * 0.05f);

    // Without a loop: the song's end, one second of silence, the next.
    peaks.clear();
    const double second = playUntilTrackChanges (10.0, &peaks);
    EXPECT_NEAR (second, 1.6, slack);
    EXPECT_EQ (panel->transport.album.currentIndex(), 2);
    EXPECT_LT (peakAt (1.0), full * 0.01f);

    // After the last track: stopped, on the first track, at its start.
    const double third = playUntilTrackChanges (10.0);
    EXPECT_NEAR (third, 3.5, slack);
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_EQ (panel->transport.album.currentIndex(), 0);
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
    EXPECT_EQ (panel->display.titleLabel.getText(), "One");
    EXPECT_DOUBLE_EQ (player().control().published().position, 0.0);

    // Play starts the list again, and the first track is heard at full level.
    panel->transport.play();
    float loudest = 0;
    for (int i = 0; i < 20; ++i)
        loudest = std::max (loudest, renderBlock());
    EXPECT_NEAR (loudest, full, full * 0.02f);
}

TEST_F (AlbumTest, ATrackThatCannotBeReadIsPassedOver)
{
    const auto good = temp.write ("1 good.vgm", toneSong (0.2, 0, "Good"));
    const auto bad = temp.write ("2 bad.vgm", { 0x12, 0x34, 0x56, 0x78 });
    const auto last = temp.write ("3 last.vgm", toneSong (0.2, 0, "Last"));

    // In the middle: the track after it plays.
    chosen = { good, bad, last };
    panel->transport.open (true);
    EXPECT_GT (playUntilTrackChanges (5.0), 0.0);
    EXPECT_EQ (panel->transport.album.currentIndex(), 2);
    EXPECT_TRUE (player().control().isPlaying());

    // At the end (and first): the list stops on the first track that reads.
    chosen = { bad, good, bad };
    panel->transport.open (true);
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);
    EXPECT_GT (playUntilTrackChanges (5.0), 0.0);
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);
    EXPECT_EQ (player().control().song()->file->file, good);
}

TEST_F (AlbumTest, ASongOpenedAloneLoopsOnAtFullLevel)
{
    chosen = { temp.write ("alone.vgm", toneSong (0.5, 0.5, "Alone")) };
    panel->transport.open (true);
    std::vector<float> peaks;
    EXPECT_EQ (playUntilTrackChanges (5.0, &peaks), -1.0);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_NEAR (peaks.back(), peaks[peaks.size() / 4], peaks.back() * 0.02f);
}

TEST_F (AlbumTest, NextAndPreviousByKeyAndWithinTheFirstThreeSeconds)
{
    chosen = { temp.write ("a.vgm", toneSong (5.0, 0, "A")), temp.write ("b.vgm", toneSong (5.0, 0, "B")),
               temp.write ("c.vgm", toneSong (5.0, 0, "C")) };
    panel->transport.open (false);
    const juce::KeyPress pageDown (juce::KeyPress::pageDownKey), pageUp (juce::KeyPress::pageUpKey);

    // Next plays the next track; after the last it stops on the first.
    EXPECT_TRUE (panel->keyPressed (pageDown, panel.get()));
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_TRUE (panel->keyPressed (pageDown, panel.get()));
    EXPECT_TRUE (panel->keyPressed (pageDown, panel.get()));
    EXPECT_EQ (panel->transport.album.currentIndex(), 0);
    EXPECT_FALSE (player().control().isPlaying());

    struct Case
    {
        int track;
        double at; // seconds into the track
        int expected;
    };
    const Case cases[] = {
        { 2, 1.0, 1 }, // early: the track before
        { 2, 3.5, 2 }, // later: the same track again
        { 0, 1.0, 0 }, // the first has none before it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.track) + " at " + juce::String (c.at));
        panel->transport.album.select (c.track);
        panel->transport.seekTo (c.at);
        for (int i = 0; i < 100 && (i == 0 || player().control().published().seeking); ++i)
            renderBlock();
        ASSERT_NEAR (panel->transport.songPosition(), c.at, 0.05);
        EXPECT_TRUE (panel->keyPressed (pageUp, panel.get()));
        EXPECT_EQ (panel->transport.album.currentIndex(), c.expected);
        EXPECT_TRUE (player().control().isPlaying());
        EXPECT_LT (panel->transport.songPosition(), 0.01);
    }
}

// One user action is one change for the desktop to show: Page Down (a new
// track, its tags, playing) and Page Up announce their new state once each,
// after the action is complete.
TEST_F (AlbumTest, EachTrackKeyAnnouncesItsNewStateOnce)
{
    chosen = { temp.write ("a.vgm", toneSong (5.0, 0, "A")), temp.write ("b.vgm", toneSong (5.0, 0, "B")) };
    panel->transport.open (false);
    LcdTest::pump (30);
    std::vector<int> seenTracks;
    panel->transport.onStateChanged = [this, &seenTracks] { seenTracks.push_back (panel->transport.album.currentIndex()); };

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey), panel.get()));
    LcdTest::pump (30);
    EXPECT_EQ (seenTracks, std::vector<int> { 1 }) << "Page Down";

    seenTracks.clear();
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey), panel.get()));
    LcdTest::pump (30);
    EXPECT_EQ (seenTracks, std::vector<int> { 0 }) << "Page Up";
    panel->transport.onStateChanged = nullptr;
}

TEST_F (AlbumTest, ListPageShowsTheTracksAndAClickPlaysOne)
{
    // Six tracks: two with titles, the rest named by their files.
    juce::Array<juce::File> files;
    for (int i = 1; i <= 6; ++i)
        files.add (temp.write ("track" + juce::String (i) + ".vgm", toneSong (2.0, 0, i <= 2 ? "Title " + juce::String (i) : "")));
    chosen = files;
    panel->transport.open (false);
    auto& page = panel->display.trackListPage;

    // Reached by a click on the title lines (or L), left by "back".
    panel->display.mouseUp (LcdTest::mouseAt (panel->display, 200, 20));
    ASSERT_EQ (panel->display.mode, trackList);
    EXPECT_TRUE (page.isVisible());
    EXPECT_FALSE (panel->display.titleLabel.isVisible());
    EXPECT_EQ (page.lineText (0), "01 Title 1");
    EXPECT_EQ (page.lineText (2), "03 track3.vgm");
    EXPECT_EQ (page.currentTrack(), 0);

    // The wheel scrolls a line per notch, within the list.
    page.mouseWheelMove (LcdTest::mouseAt (page, 100, 20), { 0, -50.0f / 256.0f, false, false, false });
    EXPECT_EQ (page.firstShown(), 1);
    for (int i = 0; i < 5; ++i)
        page.mouseWheelMove (LcdTest::mouseAt (page, 100, 20), { 0, -50.0f / 256.0f, false, false, false });
    EXPECT_EQ (page.firstShown(), 6 - TrackListPage::visibleRows);

    // A click on the third line shown plays that track and lights it.
    const int row = 2;
    const int y = page.getY() + 2 + row * TrackListPage::rowHeight + 5;
    page.mouseUp (LcdTest::mouseAt (page, 100, (float) y));
    const int chosenTrack = page.firstShown() + row;
    EXPECT_EQ (panel->transport.album.currentIndex(), chosenTrack);
    EXPECT_EQ (page.currentTrack(), chosenTrack);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_EQ (player().control().song()->file->file, files[chosenTrack]);

    // The lit line is drawn as a white bar.
    const auto picture = LcdTest::snapshot (page);
    EXPECT_TRUE (LcdTest::isWhite (picture.getPixelAt (300, y)));
    EXPECT_FALSE (LcdTest::isWhite (picture.getPixelAt (300, y - TrackListPage::rowHeight)));

    page.backButton.triggerClick();
    LcdTest::pump (20);
    EXPECT_EQ (panel->display.mode, info);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('l'), panel.get()));
    EXPECT_EQ (panel->display.mode, trackList);
}

TEST (TrackEndGate, ARuleWaitsForItsSongAndEndsItOnce)
{
    // Two "songs" (only their identity matters), a rule for a two-track
    // list at 1000 cycles a second, blocks of four samples that take 500
    // cycles: a song without a loop that has ended is followed by one
    // second of silence.
    int songA = 0, songB = 0;
    TrackAdvance rule (2, 1000.0);
    rule.select (0);
    TrackEndGate gate;
    gate.arm (rule, &songB, 125.0);

    float left[4], right[4];
    auto block = [&] (const void* song, bool finished) {
        std::fill (left, left + 4, 1.0f);
        std::fill (right, right + 4, 1.0f);
        gate.afterBlock (left, right, 4, song, 0, finished);
    };

    // Song A is still playing: the rule for B does not touch it.
    block (&songA, true);
    EXPECT_EQ (left[3], 1.0f);
    EXPECT_FALSE (gate.takeEnded());

    // B ends at once: its block ramps down to silence, the next is silent,
    // and the track is over when the second of silence has passed.
    block (&songB, true);
    EXPECT_EQ (left[0], 0.75f);
    EXPECT_EQ (left[3], 0.0f);
    EXPECT_FALSE (gate.takeEnded());
    block (&songB, true);
    EXPECT_EQ (right[0], 0.0f);
    EXPECT_FALSE (gate.takeEnded());
    block (&songB, true);
    EXPECT_TRUE (gate.takeEnded());
    EXPECT_FALSE (gate.takeEnded());

    // Disarmed: blocks pass unchanged.
    gate.disarm();
    block (&songB, true);
    EXPECT_EQ (left[0], 1.0f);
    EXPECT_FALSE (gate.takeEnded());
}

TEST_F (AlbumTest, AnExportRendersTheCurrentTrackOfAPack)
{
    const auto pack = writePack (temp.file ("tour.zip"), { { "1 Harbour.vgm", toneSong (0.3, 0, "Harbour") },
                                                           { "2 Canyon.vgm", toneSong (0.2, 0, "Canyon") } });
    chosen = { pack };
    panel->transport.open (false);
    panel->transport.nextTrack();
    ASSERT_EQ (panel->transport.album.currentIndex(), 1);

    const auto out = temp.file ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());
    auto& display = panel->display;
    display.setMode (audioExport);
    display.setDestinationFolder (out);
    display.exportButton.triggerClick();
    for (int i = 0; i < 200 && display.alert.text.isEmpty(); ++i)
        LcdTest::pump (50);
    EXPECT_EQ (display.alert.text, "Audio export done.");
    // Named after the pack's entry; 0.2 s at 48 kHz, 16-bit stereo.
    const auto wav = out.getChildFile ("2 Canyon.wav");
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_NEAR ((double) wav.getSize(), 44 + 0.2 * 48000 * 4, 48000 * 4 * 0.02);
}

#if JUCE_LINUX
TEST_F (AlbumTest, MediaControlsSeeTheTrackAndDriveThePanel)
{
    const auto pack = writePack (temp.file ("tour.zip"), { { "tour.m3u", textBytes ("b.vgm\na.vgm\n") },
                                                           { "a.vgm", toneSong (2.0, 0, {}) },
                                                           { "b.vgm", toneSong (1.5, 0.5, "Summit") },
                                                           { "art/cover.png", { 0x89, 'P', 'N', 'G' } } });
    chosen = { pack };
    panel->transport.open (false);
    juce::File cover;
    {
        // Without a session bus the bridge has no controls, but it still
        // builds the state it would publish and passes requests on.
        int raised = 0;
        MediaBridge bridge (panel->transport, [&raised] { ++raised; });
        auto state = bridge.currentState();
        EXPECT_EQ (state.status, MediaState::Status::stopped);
        EXPECT_EQ (state.title, "Summit");
        EXPECT_EQ (state.album, "Test Game");
        EXPECT_EQ (state.artists, std::vector<std::string> { "Tester" });
        EXPECT_EQ (state.lengthUs, 2'000'000);
        EXPECT_TRUE (state.canGoNext && state.canGoPrevious && state.canPlay && state.canSeek);
        ASSERT_EQ (state.artUrl.rfind ("file://", 0), 0u) << state.artUrl;
        cover = juce::URL (juce::String (state.artUrl)).getLocalFile();
        EXPECT_TRUE (cover.existsAsFile());
        const auto firstId = state.trackId;

        bridge.play();
        LcdTest::pump (50);
        EXPECT_EQ (bridge.currentState().status, MediaState::Status::playing);
        bridge.pause();
        LcdTest::pump (50);
        EXPECT_EQ (bridge.currentState().status, MediaState::Status::paused);
        bridge.playPause();
        LcdTest::pump (50);
        EXPECT_EQ (bridge.currentState().status, MediaState::Status::playing);

        // A seek past the end of the song is a step to the next track, whose
        // name is its file name (it has no tags).
        bridge.seek (10'000'000);
        LcdTest::pump (50);
        state = bridge.currentState();
        EXPECT_EQ (panel->transport.album.currentIndex(), 1);
        EXPECT_EQ (state.title, "a.vgm");
        EXPECT_NE (state.trackId, firstId);

        bridge.setPosition (1'000'000);
        LcdTest::pump (50);
        for (int i = 0; i < 100 && player().control().published().seeking; ++i)
            renderBlock();
        EXPECT_NEAR (panel->transport.songPosition(), 1.0, 0.05);

        bridge.previous();
        LcdTest::pump (50);
        EXPECT_EQ (panel->transport.album.currentIndex(), 0);

        // The largest offsets a client can send saturate: forward is still
        // the next track, backward the start of this one (the sum used to
        // wrap round and restart the track instead).
        bridge.seek (std::numeric_limits<int64_t>::max());
        LcdTest::pump (50);
        EXPECT_EQ (panel->transport.album.currentIndex(), 1);
        bridge.seek (std::numeric_limits<int64_t>::min());
        LcdTest::pump (50);
        for (int i = 0; i < 100 && player().control().published().seeking; ++i)
            renderBlock();
        EXPECT_EQ (panel->transport.album.currentIndex(), 1);
        EXPECT_NEAR (panel->transport.songPosition(), 0.0, 0.05);
        bridge.previous();
        LcdTest::pump (50);
        EXPECT_EQ (panel->transport.album.currentIndex(), 0);
        bridge.stop();
        LcdTest::pump (50);
        EXPECT_EQ (bridge.currentState().status, MediaState::Status::stopped);

        // Repeat, shuffle and volume written by the desktop: the album's
        // settings and the volume knob move, and the state shows them.
        bridge.setLoop (MediaState::Loop::playlist);
        bridge.setShuffle (true);
        bridge.setVolume (0.5);
        LcdTest::pump (50);
        EXPECT_EQ (panel->transport.album.playback().repeat, Repeat::list);
        EXPECT_TRUE (panel->transport.album.playback().shuffle);
        EXPECT_DOUBLE_EQ (panel->volumeKnob->getValue(), 0.5);
        EXPECT_FLOAT_EQ (player().control().mainLevel(), 0.5f);
        EXPECT_FLOAT_EQ (panel->display.volume.level, 0.5f);
        state = bridge.currentState();
        EXPECT_EQ (state.loop, MediaState::Loop::playlist);
        EXPECT_TRUE (state.shuffle);
        EXPECT_DOUBLE_EQ (state.volume, 0.5);
        bridge.setLoop (MediaState::Loop::track);
        LcdTest::pump (50);
        EXPECT_EQ (panel->transport.album.playback().repeat, Repeat::track);
        EXPECT_EQ (bridge.currentState().loop, MediaState::Loop::track);

        // Raise brings the window forward, as the application says how.
        bridge.raise();
        LcdTest::pump (50);
        EXPECT_EQ (raised, 1);
    }
    EXPECT_FALSE (cover.existsAsFile()) << "a picture taken out of a pack goes with the bridge";
}
#endif

TEST_F (AlbumTest, RepeatAndShuffleDecideWhatFollowsATrack)
{
    chosen = { temp.write ("1.vgm", toneSong (0.3, 0, "One")), temp.write ("2.vgm", toneSong (0.3, 0, "Two")),
               temp.write ("3.vgm", toneSong (0.3, 0, "Three")) };
    PlaybackSettings settings;
    settings.pauseSeconds = 0;
    settings.repeat = Repeat::list;
    panel->transport.setPlayback (settings);
    panel->transport.open (true);

    // Repeat list: after the last track, the first plays.
    panel->transport.album.select (2);
    EXPECT_GT (playUntilTrackChanges (5.0), 0.0);
    EXPECT_EQ (panel->transport.album.currentIndex(), 0);
    EXPECT_TRUE (player().control().isPlaying());

    // Repeat track: the same track again from its start, while Page Down
    // still moves on.
    settings.repeat = Repeat::track;
    panel->transport.setPlayback (settings);
    const auto* before = player().control().song();
    double played = 0;
    for (int i = 0; i < 200 && player().control().song() == before; ++i)
    {
        renderBlock();
        panel->timerCallback();
        played += blockSeconds();
    }
    EXPECT_NE (player().control().song(), before) << "the track was opened again";
    EXPECT_NEAR (played, 0.3, 0.1);
    EXPECT_EQ (panel->transport.album.currentIndex(), 0);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey), panel.get()));
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);

    // Shuffle on: the track playing goes on where it is; the other two follow
    // once each, then the list stops.
    settings.repeat = Repeat::off;
    settings.shuffle = true;
    for (int i = 0; i < 10; ++i)
        renderBlock();
    const auto* playing = player().control().song();
    const double position = player().control().published().position;
    panel->transport.setPlayback (settings);
    EXPECT_EQ (player().control().song(), playing);
    EXPECT_EQ (panel->transport.album.currentIndex(), 1);
    EXPECT_DOUBLE_EQ (player().control().published().position, position);
    std::set<int> heard;
    for (int i = 0; i < 4 && player().control().isPlaying(); ++i)
    {
        ASSERT_GT (playUntilTrackChanges (5.0), 0.0);
        if (player().control().isPlaying())
            heard.insert (panel->transport.album.currentIndex());
    }
    EXPECT_EQ (heard, (std::set<int> { 0, 2 }));
    EXPECT_FALSE (player().control().isPlaying());
}

TEST_F (AlbumTest, ASongOpenedAloneKeepsItsOwnRulesWhateverRepeatAndShuffleSay)
{
    PlaybackSettings settings;
    settings.repeat = Repeat::list;
    settings.shuffle = true;
    panel->transport.setPlayback (settings);
    chosen = { temp.write ("alone.vgm", toneSong (0.3, 0, "Alone")) };
    panel->transport.open (true);
    const auto* song = player().control().song();
    // It ends and stops, as a song alone does; nothing opens it again.
    for (int i = 0; i < 200 && player().control().isPlaying(); ++i)
    {
        renderBlock();
        panel->timerCallback();
    }
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_EQ (player().control().song(), song);
}

TEST_F (AlbumTest, TheLcdSaysOnceWhichChipsOfASongAreNotPlayed)
{
    const auto other = VgmBuilder().version (0x171).dataOffset (0x100).headerField (0x10, 3579545).headerField (0x30, 3579545)
                           .psg (0x9F).wait (44100).build();
    chosen = { temp.write ("other.vgm", other) };
    panel->transport.open (false);
    EXPECT_TRUE (panel->display.alert.isVisible());
    EXPECT_EQ (panel->display.alert.text, "Not played: YM2413, YM2151");

    panel->display.alert.setVisible (false);
    chosen = { temp.write ("plain.vgm", toneSong (0.3, 0, "Plain")) };
    panel->transport.open (false);
    EXPECT_FALSE (panel->display.alert.isVisible());
}

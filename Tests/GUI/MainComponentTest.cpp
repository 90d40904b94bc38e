// The main panel as the transport: its state table (play, pause, stop in
// every state, the end of a song), opening files from the dialog, a drop and
// the "open:" bus message, the knobs, the function keys and the layout.
//
// The audio device is shut down right after construction; the test renders
// blocks itself where the song has to move, standing in for the audio thread.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"

#include "App/CommandLine.h"

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Support/DemoSong.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

namespace
{
// Runs the JUCE message loop for the given time, so that queued asynchronous work (button clicks,
// bus messages, timer ticks, the knobs' first reports) is delivered before the test looks at the
// result.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A song of the given length (one FM note, then a wait), with tags.
std::vector<uint8_t> song (double seconds, const juce::String& title)
{
    VgmBuilder::Tags tags;
    tags.trackName = title;
    tags.gameName = "Test Game";
    tags.author = "Tester";
    VgmBuilder b;
    // VGM waits count samples at 44.1 kHz, so a 3.0 second song waits 132300 samples after its
    // single register write; the tags give the LCD its title and "author - game" lines.
    b.ym (0, 0x28, 0xF0).wait ((uint32_t) (seconds * 44100.0)).tags (tags);
    return b.build();
}

// Names unique to this process: the patch files of a pause go to the shared
// temporary folder, named after the song.
juce::String uniqueName (const juce::String& stem)
{
    // Milliseconds plus a random number up to 999999, so two runs that share the temporary folder
    // do not write over each other's patch files even within the same millisecond, short of a
    // random repeat.
    return stem + "-" + juce::String (juce::Time::currentTimeMillis()) + "-"
           + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
}

// What the transport shows at one moment, taken before and after a click so that the state table
// can compare the two.
struct Snapshot
{
    juce::String label;
    bool playing, paused, pauseOn;
    // The display mode as an int, compared with the row's mode cast the same way.
    int mode;
    double time; // -1 without a song
};

// Each test gets a fresh engine, two tagged songs (A of 3 s, B of 2 s), a panel whose audio is
// off, and a file dialog replaced by a stub that counts its calls and hands back `chosen`.
class TransportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // The engine is made before the panel, which is built on a reference to it.
        engine = std::make_unique<Engine>(); // a fresh engine, also when a test starts over
        songA = temp.write (uniqueName ("songA") + ".vgm", song (3.0, "Song A"));
        songB = temp.write (uniqueName ("songB") + ".vgm", song (2.0, "Song B"));
        panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
        // With the device off nothing moves the song between the test's own render calls, which is
        // why positions can be compared exactly with EXPECT_DOUBLE_EQ.
        panel->shutdownAudio();
        dialogCalls = 0;
        // Left at its default, `chosen` makes the stub act as a cancelled dialog.
        panel->transport.chooseSongFiles = [this]() -> juce::Array<juce::File>
        {
            ++dialogCalls;
            return chosen;
        };
        // Lets the panel's start-up messages arrive, among them the knobs' first report of their
        // values.
        pump (30);
        // As after the start-up animation.
        panel->display.setMode (info);
    }

    // The panel goes first because it holds references to the engine and the bus; the bus then
    // deletes the patch files a pause wrote to the shared temporary folder. StateTable and the
    // hand-over test call this and SetUp themselves to start each case afresh.
    void TearDown() override
    {
        panel.reset();
        bus.deleteTempFiles();
        engine.reset();
    }

    Engine& player() { return *engine; }

    // Renders the given stretch of the song as the audio thread would.
    void render (double seconds)
    {
        float left[512], right[512];
        // One block more than the whole blocks needed, so at least the asked time is rendered: 0.5
        // s at 44100 Hz is 22050 / 512 = 43.07, giving 44 blocks, or 22528 samples (about 0.511
        // s).
        const int blocks = (int) (seconds * player().control().outputSampleRate() / 512.0) + 1;
        for (int i = 0; i < blocks; ++i)
            player().renderer().renderBlock (left, right, 512);
    }

    void click (juce::Button& button)
    {
        // The click is handled on the message thread, hence the pump that follows.
        button.triggerClick();
        pump (20);
        // Transport changes wait for the renderer, which takes them at the start of a block; with
        // no audio thread they are applied here so the engine's flags reflect the click at once.
        player().renderer().applyPendingChanges(); // as the audio thread's next block would
    }

    Snapshot snapshot()
    {
        auto& p = player();
        // The time is -1 when no song is loaded, so a Row with Position::none is checked against
        // the engine's song pointer instead.
        return { panel->display.stateLabel.getText(),
                 p.control().isPlaying(),
                 p.control().isPaused(),
                 panel->pauseButton->getToggleState(),
                 (int) panel->display.mode,
                 p.control().song() != nullptr ? p.control().song()->currentTime : -1.0 };
    }

    // Loads song A through the stubbed dialog, then resets `chosen` and the call count so that a
    // test's assertions count only its own dialog calls.
    void makeStopped()
    {
        chosen = songA;
        panel->transport.open (false);
        chosen = juce::File();
        dialogCalls = 0;
    }
    void makePlaying()
    {
        makeStopped();
        click (*panel->playButton);
        // Half a second in, so a kept position and a rewind to 0 can be told apart (StateTable
        // requires more than 0.4 s).
        render (0.5);
    }
    // Stopped half a second into the song.
    void makeStoppedInside()
    {
        makePlaying();
        // A single stop from playing keeps the position, so this leaves the song stopped about
        // half a second in.
        click (*panel->stopButton);
    }
    void makePaused()
    {
        makePlaying();
        click (*panel->pauseButton);
    }

    TempFolder temp;
    juce::File songA, songB, chosen;
    int dialogCalls = 0;
    std::unique_ptr<Engine> engine;
    // The application\'s bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<MainContentComponent> panel;
};

// The transport's state before the press in each row of the table.
enum class From
{
    empty,
    stopped,
    playing,
    paused
};
enum class Press
{
    play,
    pause,
    stop
};
// `none`: no song is loaded afterwards; `kept`: the press leaves the time where it was; `start`:
// the press rewinds to 0.
enum class Position
{
    none,
    kept,
    start
};

// One press from one state and everything the transport must show after it.
struct Row
{
    From from;
    Press press;
    const char* label;
    bool playing, paused, pauseOn;
    DisplayMode mode;
    Position position;
};
} // namespace

TEST_F (TransportTest, StateTable)
{
    // The rows worth noting: a stop rewinds only when already stopped; pause does nothing when
    // stopped and resumes when paused; pausing while playing leaves isPlaying true, sets isPaused
    // and switches the display to the patch export page.
    const Row rows[] = {
        { From::empty, Press::play, "STOPPED", false, false, false, info, Position::none },
        { From::empty, Press::pause, "STOPPED", false, false, false, info, Position::none },
        { From::empty, Press::stop, "STOPPED", false, false, false, info, Position::none },
        { From::stopped, Press::play, "PLAYING", true, false, false, info, Position::kept },
        { From::stopped, Press::pause, "STOPPED", false, false, false, info, Position::kept },
        { From::stopped, Press::stop, "STOPPED", false, false, false, info, Position::start },
        { From::playing, Press::play, "PLAYING", true, false, false, info, Position::kept },
        { From::playing, Press::pause, "PAUSED", true, true, true, patchExport, Position::kept },
        { From::playing, Press::stop, "STOPPED", false, false, false, info, Position::kept },
        { From::paused, Press::play, "PLAYING", true, false, false, info, Position::kept },
        { From::paused, Press::pause, "PLAYING", true, false, false, info, Position::kept },
        { From::paused, Press::stop, "STOPPED", false, false, false, info, Position::kept },
    };
    for (const auto& row : rows)
    {
        // Enums print as their index, so "from 2, press 1" is the row playing / pause.
        SCOPED_TRACE ("from " + std::to_string ((int) row.from) + ", press " + std::to_string ((int) row.press));
        // Each row starts from a new engine and panel, so no row sees what an earlier press left
        // behind.
        TearDown();
        SetUp();
        switch (row.from)
        {
            case From::empty:
                break;
            case From::stopped:
                makeStoppedInside();
                break;
            case From::playing:
                makePlaying();
                break;
            case From::paused:
                makePaused();
                break;
        }
        const auto before = snapshot();
        if (row.from != From::empty)
        {
            // Without movement a kept position and a rewind would both read 0, and the Position
            // check would prove nothing.
            ASSERT_GT (before.time, 0.4);
        }

        auto& button = row.press == Press::play    ? *panel->playButton
                       : row.press == Press::pause ? *panel->pauseButton
                                                   : *panel->stopButton;
        click (button);

        const auto after = snapshot();
        EXPECT_EQ (after.label, juce::String (row.label));
        EXPECT_EQ (after.playing, row.playing);
        EXPECT_EQ (after.paused, row.paused);
        EXPECT_EQ (after.pauseOn, row.pauseOn);
        EXPECT_EQ (after.mode, (int) row.mode);
        switch (row.position)
        {
            case Position::none:
                EXPECT_EQ (player().control().song(), nullptr);
                break;
            case Position::kept:
                // Exact equality holds because nothing renders between the two snapshots.
                EXPECT_DOUBLE_EQ (after.time, before.time);
                break;
            case Position::start:
                EXPECT_DOUBLE_EQ (after.time, 0.0);
                break;
        }
        // Play with nothing loaded asks for a file (cancelled here).
        EXPECT_EQ (dialogCalls, row.from == From::empty && row.press == Press::play ? 1 : 0);
    }
}

TEST_F (TransportTest, StopTwiceThenPlayStartsFromTheBeginning)
{
    // Stop after play keeps the position, so play continues: 0.5 s plus another 0.25 s (each
    // rounded up by render) puts it past 0.7.
    makePlaying();
    click (*panel->stopButton);
    click (*panel->playButton);
    render (0.25);
    const double continued = player().control().song()->currentTime;
    EXPECT_GT (continued, 0.7);

    click (*panel->stopButton);
    // The second stop in a row is the one that rewinds, and the elapsed label follows at once.
    click (*panel->stopButton);
    EXPECT_DOUBLE_EQ (player().control().song()->currentTime, 0.0);
    EXPECT_EQ (panel->display.elapsedLabel.getText(), "00:00:000");
    click (*panel->playButton);
    render (0.25);
    // Under 0.3 after a 0.25 s render shows the song started from 0, not from 0.75.
    EXPECT_LT (player().control().song()->currentTime, 0.3);
}

TEST_F (TransportTest, PlayWithNothingLoadedOpensTheChosenFileAndPlays)
{
    // With no song loaded, play goes through the dialog, and the file it returns is opened and
    // played in one press.
    chosen = songB;
    click (*panel->playButton);
    EXPECT_EQ (dialogCalls, 1);
    ASSERT_NE (player().control().song(), nullptr);
    EXPECT_EQ (player().control().song()->file->file, songB);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
    EXPECT_EQ (panel->display.titleLabel.getText(), "Song B");
    EXPECT_EQ (panel->display.infoLabel.getText(), "Tester - Test Game");
}

TEST_F (TransportTest, CancelledDialogKeepsTheLabelItHad)
{
    makeStoppedInside();
    // The stub returns no file; the song and the label stay as they were.
    click (*panel->openButton);
    EXPECT_EQ (dialogCalls, 1);
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
    EXPECT_EQ (player().control().song()->file->file, songA);
}

TEST_F (TransportTest, OpeningWhilePlayingPlaysTheNewSongFromItsStart)
{
    makePlaying();
    chosen = songB;
    // The new song replaces the old one and, because the transport was playing, starts at time 0
    // instead of stopped.
    click (*panel->openButton);
    EXPECT_EQ (player().control().song()->file->file, songB);
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
    EXPECT_DOUBLE_EQ (player().control().song()->currentTime, 0.0);
}

TEST_F (TransportTest, PauseWritesTwelvePatchFilesAndHandsTheScopesTheirNames)
{
    makePaused();
    // Six YM channels times two formats (.dmp and .repatch) make the twelve files.
    EXPECT_EQ (bus.tempFiles.size(), 12);
    for (const auto& path : bus.tempFiles)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;

    const auto tempDir = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Channels 0 to 5 are the YM strips, each given "<song> - YM<n>" in the temporary folder, with
    // n counting from 1; strips 6 to 9 get no patch name.
    for (int c = 0; c < 6; ++c)
    {
        const auto base = panel->mixer.strips[(size_t) c]->scope.patchBaseName;
        EXPECT_EQ (base, tempDir.getChildFile (songA.getFileNameWithoutExtension() + " - YM" + juce::String (c + 1)).getFullPathName());
        EXPECT_TRUE (juce::File (base + ".dmp").existsAsFile());
        EXPECT_TRUE (juce::File (base + ".repatch").existsAsFile());
    }
    for (int c = 6; c < 10; ++c)
        EXPECT_TRUE (panel->mixer.strips[(size_t) c]->scope.patchBaseName.isEmpty());

    // The format chosen on the patch page is the one the scopes offer: the
    // page and the scopes share the application's exporter.
    auto& scope = panel->mixer.strips[2]->scope;
    // Each format button on the patch page changes the file the scope offers for dragging, showing
    // the two use the same exporter.
    for (auto* choice : { &panel->display.deflemaskButton, &panel->display.tolvexButton })
    {
        click (*choice);
        EXPECT_EQ (scope.getDragFilePath(), scope.patchBaseName + (choice == &panel->display.deflemaskButton ? ".dmp" : ".repatch"));
    }

    // While paused the chips keep sounding but the song holds.
    const double held = player().control().song()->currentTime;
    // Rendering goes on while paused, but the song's time stays put.
    render (0.2);
    EXPECT_DOUBLE_EQ (player().control().song()->currentTime, held);
}

TEST_F (TransportTest, FinishedSongStopsWithinOneTick)
{
    const auto shortSong = temp.write (uniqueName ("short") + ".vgm", song (0.1, "Short"));
    chosen = shortSong;
    click (*panel->playButton);
    // Up to 100 renders of 0.05 s, 5 s in all, for a 0.1 s song, so the loop ends long before the
    // limit unless the song never finishes.
    for (int i = 0; i < 100 && ! player().control().song()->finished; ++i)
        render (0.05);
    ASSERT_TRUE (player().control().song()->finished);
    // The song has ended but the label changes only on the panel's next timer tick.
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");

    // One tick period plus a 20 ms margin, with integer division: at 30 Hz that is 1000 / 30 = 33,
    // plus 20, so 53 ms.
    pump (1000 / panel->refreshRateHz + 20);
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
    EXPECT_FALSE (player().control().isPlaying());

    // Play again: the song is still at its end, so the next tick stops it.
    click (*panel->playButton);
    pump (1000 / panel->refreshRateHz + 20);
    EXPECT_FALSE (player().control().isPlaying());
    // A second stop rewinds; then it plays.
    click (*panel->stopButton);
    click (*panel->playButton);
    pump (1000 / panel->refreshRateHz + 20);
    EXPECT_TRUE (player().control().isPlaying());
}

TEST_F (TransportTest, OpenMessageTakesTheWholePathAfterThePrefix)
{
    // Colons and spaces in both the folder and the file name check that everything after the first
    // "open:" is taken as the path and nothing is split at a later colon.
    const auto folder = temp.file ("live: 1999");
    folder.createDirectory();
    const auto colonSong = folder.getChildFile ("tune: take 2.vgm");
    VgmBuilder::write (colonSong, song (1.0, "Colon Song"));

    makePlaying();
    bus.sendActionMessage ("open:" + colonSong.getFullPathName());
    // Action messages are delivered asynchronously, so the pump is needed before anything has
    // changed.
    pump (50);

    ASSERT_NE (player().control().song(), nullptr);
    EXPECT_EQ (player().control().song()->file->file, colonSong);
    EXPECT_EQ (panel->display.titleLabel.getText(), "Colon Song");
    // It was playing, so the new song plays.
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
}

TEST_F (TransportTest, OpenMessageWhileStoppedLeavesTheTransportStopped)
{
    // Opened while stopped, the song is loaded but not started.
    bus.sendActionMessage ("open:" + songB.getFullPathName());
    pump (50);
    ASSERT_NE (player().control().song(), nullptr);
    EXPECT_EQ (player().control().song()->file->file, songB);
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
}

// A song named on the command line plays from the start-up on, and the LCD
// shows it so from the first: the tag lines, "PLAYING" and the running time.
TEST_F (TransportTest, ASongFromTheCommandLineShowsAsPlayingAtOnce)
{
    // The panel is destroyed first so that the engine is already playing when a new panel is
    // built; this checks that the panel reads the engine's state when it starts instead of waiting
    // for a press.
    panel.reset();
    // Quoted as a shell would pass a path that may hold spaces.
    CommandLine::apply (player().control(), songA.getFullPathName().quoted());
    ASSERT_TRUE (player().control().isPlaying());
    panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
    panel->shutdownAudio();

    auto& lcd = panel->display;
    EXPECT_EQ (lcd.stateLabel.getText(), "PLAYING");
    EXPECT_EQ (lcd.titleLabel.getText(), "Song A");
    EXPECT_EQ (lcd.infoLabel.getText(), "Tester - Test Game");
    EXPECT_FALSE (panel->pauseButton->getToggleState());

    render (0.5);
    // Two tick periods, so at least one tick has refreshed the elapsed time after the render.
    pump (2 * 1000 / panel->refreshRateHz);
    EXPECT_EQ (lcd.elapsedLabel.getText(), Display::formatTime (player().control().song()->currentTime));
    EXPECT_NE (lcd.elapsedLabel.getText(), "00:00:000");

    // The song's end stops the transport as for any song.
    for (int i = 0; i < 100 && ! player().control().song()->finished; ++i)
        render (0.1);
    pump (2 * 1000 / panel->refreshRateHz);
    EXPECT_EQ (lcd.stateLabel.getText(), "STOPPED");
}

// A later launch that names a song hands it to the running player, which
// plays it from its start whatever the transport was doing, and shows it.
TEST_F (TransportTest, ASongHandedOverByALaterLaunchPlaysAndShowsAtOnce)
{
    // Every starting state, each on a fresh fixture; whatever it was, the handed-over song must
    // play from 0 without the dialog.
    for (const auto from : { From::empty, From::stopped, From::playing, From::paused })
    {
        SCOPED_TRACE ("from " + std::to_string ((int) from));
        TearDown();
        SetUp();
        if (from == From::stopped)
            makeStoppedInside();
        else if (from == From::playing)
            makePlaying();
        else if (from == From::paused)
            makePaused();

        panel->transport.playLaunchedSong (songB);

        ASSERT_NE (player().control().song(), nullptr);
        EXPECT_EQ (player().control().song()->file->file, songB);
        EXPECT_TRUE (player().control().isPlaying());
        EXPECT_FALSE (player().control().isPaused());
        EXPECT_FALSE (panel->pauseButton->getToggleState());
        EXPECT_EQ (panel->display.mode, info);
        EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
        EXPECT_EQ (panel->display.titleLabel.getText(), "Song B");
        EXPECT_DOUBLE_EQ (player().control().song()->currentTime, 0.0);
        // The refresh timer has to be running for the LCD to follow the newly started song.
        EXPECT_TRUE (panel->isTimerRunning());
        EXPECT_EQ (dialogCalls, 0);
    }
}

// The refresh of the LCD and the scopes runs while the song sounds, paused
// included (held notes go on sounding and their scopes go on moving).
// Stopped, it runs a few ticks more (the last rendered block is shown), then
// stops until the song plays again; without a song it never runs.
TEST_F (TransportTest, TheRefreshRunsOnlyWhileTheSongSounds)
{
    // Calls the tick directly up to 20 times, without waiting in real time, and reports whether
    // the panel has stopped its own timer by then; false means it was still running after 20
    // ticks.
    auto settled = [this] {
        for (int tick = 0; tick < 20 && panel->isTimerRunning(); ++tick)
            panel->timerCallback();
        return ! panel->isTimerRunning();
    };
    EXPECT_FALSE (panel->isTimerRunning()) << "no song";
    makeStopped();
    EXPECT_FALSE (panel->isTimerRunning()) << "a song opened, not played";

    click (*panel->playButton);
    // A render before each tick, so the panel sees a song that is really moving.
    for (int tick = 0; tick < 20; ++tick)
    {
        render (0.04);
        panel->timerCallback();
    }
    EXPECT_TRUE (panel->isTimerRunning()) << "playing";

    click (*panel->pauseButton);
    ASSERT_TRUE (player().control().isPaused());
    // While paused the timer must keep running for all 20 ticks.
    EXPECT_FALSE (settled()) << "paused: the scopes go on moving";
    render (0.5);
    EXPECT_TRUE (panel->isTimerRunning()) << "held notes sounding while paused";

    click (*panel->pauseButton);
    ASSERT_FALSE (player().control().isPaused());
    EXPECT_TRUE (panel->isTimerRunning()) << "resumed";

    click (*panel->stopButton);
    // After a stop the timer must end within 20 ticks, having shown the last rendered block.
    EXPECT_TRUE (settled()) << "stopped";
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
}

TEST_F (TransportTest, FileThatCannotBeOpenedKeepsTheCurrentSongAndSaysWhy)
{
    makePlaying();
    const double position = player().control().song()->currentTime;
    const auto notASong = temp.write ("notes.txt", { 1, 2, 3 });
    const auto noise = temp.write ("noise.vgm", { 0x12, 0x34, 0x56, 0x78, 0x9A });

    // A missing file, a name without the .vgm or .vgz ending, and a .vgm file whose bytes are not
    // a VGM, each with the message expected for it.
    const std::pair<juce::File, const char*> cases[] = {
        { temp.file ("missing.vgm"), "Cannot open file: file not found" },
        { notASong, "Cannot open file: not a VGM file (the name must end in .vgm or .vgz)" },
        { noise, "Cannot open file: not a VGM file" },
    };
    for (const auto& [file, text] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        // Hidden before each case, so visibility shows that this case raised the alert.
        panel->display.alert.setVisible (false);
        bus.sendActionMessage ("open:" + file.getFullPathName());
        pump (50);
        EXPECT_EQ (player().control().song()->file->file, songA);
        EXPECT_TRUE (player().control().isPlaying());
        // The failed open must not touch the song, the playing state or the position; nothing is
        // rendered, so the time matches exactly.
        EXPECT_DOUBLE_EQ (player().control().song()->currentTime, position);
        EXPECT_TRUE (panel->display.alert.isVisible());
        EXPECT_EQ (panel->display.alert.text, text);
    }

    // The same through the dialog: the label goes back to what it was.
    chosen = temp.file ("missing.vgm");
    // The missing file through the dialog: the song and the "PLAYING" label are unchanged.
    click (*panel->openButton);
    EXPECT_EQ (player().control().song()->file->file, songA);
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
}

TEST_F (TransportTest, DropsAcceptSongsInAnyCaseFoldersPlaylistsAndPacks)
{
    // Extensions match in any case; a single file that is not a song, playlist or pack refuses the
    // whole drop; "bvgm" has no dot and is refused; an empty list, folders, .m3u and .m3u8
    // playlists and .zip packs are accepted.
    const std::pair<juce::StringArray, bool> cases[] = {
        { {}, true },
        { { "/a/b.vgm" }, true },
        { { "/a/b.vgz", "/a/c.vgm" }, true },
        { { "/a/b.VGM", "/a/C.Vgz" }, true },
        { { "/a/b.vgm", "/a/notes.txt" }, false },
        { { "/a/bvgm" }, false },
        { { "/a/list.m3u", "/a/list.M3U8", "/a/pack.zip", "/a/PACK.ZIP" }, true },
        { { temp.folder.getFullPathName() }, true },
        { { "/a/pack.zip", "/a/notes.txt" }, false },
    };
    for (const auto& [files, interested] : cases)
        EXPECT_EQ (panel->isInterestedInFileDrag (files), interested) << files.joinIntoString (",").toStdString();

    // One song alone replaces the song, keeping the transport's state.
    makeStoppedInside();
    const auto labelBefore = panel->display.stateLabel.getText();
    // One song dropped while stopped replaces the song and leaves the transport stopped, outside
    // album mode.
    panel->filesDropped ({ songB.getFullPathName() }, 10, 10);
    EXPECT_EQ (player().control().song()->file->file, songB);
    EXPECT_EQ (panel->display.stateLabel.getText(), labelBefore);
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_FALSE (panel->transport.album.isAlbum());

    // Several songs make a list in the order given, starting on the first.
    click (*panel->playButton);
    // Two songs become a list of two in the order dropped; the transport was playing, so the first
    // of them plays.
    panel->filesDropped ({ songB.getFullPathName(), songA.getFullPathName() }, 10, 10);
    EXPECT_EQ (player().control().song()->file->file, songB);
    EXPECT_TRUE (player().control().isPlaying());
    ASSERT_EQ (panel->transport.album.size(), 2);
    EXPECT_EQ (panel->transport.album.list()[1].container(), songA);

    // A gzipped song with an upper-case .VGZ name, dropped alone, replaces the list with a single
    // song.
    const auto shouting = temp.write (uniqueName ("SHOUT") + ".VGZ", VgmBuilder::gzip (song (1.0, "Shout")));
    panel->filesDropped ({ shouting.getFullPathName() }, 10, 10);
    EXPECT_EQ (player().control().song()->file->file, shouting);
    EXPECT_FALSE (panel->transport.album.isAlbum());
}

TEST_F (TransportTest, KnobsSetSpeedAndLevel)
{
    // Both knobs report their initial value once the event loop runs.
    EXPECT_FLOAT_EQ (player().control().mainLevel(), 1.0f);
    EXPECT_DOUBLE_EQ (player().control().speed(), 1.0);
    EXPECT_EQ (panel->display.speedLabel.getText(), "x1.00");
    EXPECT_FLOAT_EQ (panel->display.volume.level, 1.0f);

    // Up to 1.0 the knob value is the speed; above it the speed is the value times 4/3, so 1.2
    // gives 1.6, 1.5 gives 2.0, and 1.0001 gives 1.33347, shown as "x1.33" (two decimals).
    const std::tuple<double, double, const char*> speeds[] = {
        { 0.5, 0.5, "x0.50" },
        { 0.75, 0.75, "x0.75" },
        { 1.0, 1.0, "x1.00" },
        { 1.2, 1.6, "x1.60" },
        { 1.5, 2.0, "x2.00" },
        { 1.0001, 1.0001 * 4.0 / 3.0, "x1.33" },
    };
    for (const auto& [value, speed, label] : speeds)
    {
        panel->speedKnob->setValue (value, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (player().control().speed(), speed) << value;
        EXPECT_EQ (panel->display.speedLabel.getText(), juce::String (label)) << value;
    }

    // The level knob passes its value straight through to the engine and to the LCD's volume
    // display.
    panel->volumeKnob->setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().control().mainLevel(), 0.25f);
    EXPECT_FLOAT_EQ (panel->display.volume.level, 0.25f);

    // Double-click (or Alt-click) returns the speed knob, not the level knob, to 1.0.
    EXPECT_TRUE (panel->speedKnob->isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (panel->speedKnob->getDoubleClickReturnValue(), 1.0);
    EXPECT_FALSE (panel->volumeKnob->isDoubleClickReturnEnabled());
}

TEST_F (TransportTest, CommandLineMainLevelGivesWayToTheKnob)
{
    panel.reset();
    // A level set before the panel exists, as a command-line option would set it.
    player().control().setMainLevel (0.5f);
    panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
    panel->shutdownAudio();
    // The knob's first report is asynchronous, so until the loop runs the earlier level holds.
    EXPECT_FLOAT_EQ (player().control().mainLevel(), 0.5f);
    pump (30);
    // After the pump the knob's initial 1.0 has replaced the 0.5.
    EXPECT_FLOAT_EQ (player().control().mainLevel(), 1.0f);
}

TEST_F (TransportTest, FunctionKeysFlipMutesAndSolos)
{
    // Builds the key press for F<n>, with Shift when asked.
    const auto f = [] (int n, bool shift)
    {
        return juce::KeyPress (juce::KeyPress::F1Key + n - 1,
                               shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers,
                               0);
    };
    // F10 toggles the mute of channel index 9; the mixer, the engine and the strip's button all
    // agree.
    EXPECT_TRUE (panel->keyPressed (f (10, false), panel.get()));
    EXPECT_TRUE (panel->mixer.mutes[9]);
    EXPECT_TRUE (player().control().isChannelMuted (9));
    EXPECT_TRUE (panel->mixer.strips[9]->muteButton.getToggleState());

    // Shift+F3 solos channel index 2: it stays audible and the others, channel 0 among them, are
    // muted in the engine.
    EXPECT_TRUE (panel->keyPressed (f (3, true), panel.get()));
    EXPECT_TRUE (panel->mixer.solos[2]);
    EXPECT_FALSE (player().control().isChannelMuted (2));
    EXPECT_TRUE (player().control().isChannelMuted (0));

    // The second Shift+F3 lifts the solo; channel 0 sounds again while the F10 mute on channel 9
    // still holds.
    EXPECT_TRUE (panel->keyPressed (f (3, true), panel.get()));
    EXPECT_FALSE (panel->mixer.solos[2]);
    EXPECT_FALSE (player().control().isChannelMuted (0));
    EXPECT_TRUE (player().control().isChannelMuted (9));

    EXPECT_TRUE (panel->keyPressed (f (10, false), panel.get()));
    EXPECT_FALSE (panel->mixer.mutes[9]);

    // Keys the panel does not handle, F11 and a letter, return false so they can be handled
    // elsewhere.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::F11Key), panel.get()));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a'), panel.get()));
}

TEST_F (TransportTest, PanelLayout)
{
    // The panel is 431 x 241, the size of its background picture.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 431, 241));
    const std::pair<juce::Component*, juce::Rectangle<int>> children[] = {
        { &panel->mixer, { 0, 0, 431, 105 } },
        { &panel->display, { 5, 120, 421, 65 } },
        { panel->openButton.get(), { 78, 191, 42, 45 } },
        { panel->exportPageButton.get(), { 115, 191, 42, 45 } },
        { panel->playButton.get(), { 153, 191, 41, 45 } },
        { panel->pauseButton.get(), { 194, 191, 41, 45 } },
        { panel->stopButton.get(), { 236, 191, 41, 45 } },
        { panel->speedKnob.get(), { 280, 200, 32, 36 } },
        { panel->volumeKnob.get(), { 311, 191, 41, 51 } },
    };
    for (const auto& [child, bounds] : children)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getParentComponent(), panel.get());
    }
    // Stacking order is the creation order.
    EXPECT_EQ (panel->getIndexOfChildComponent (panel->volumeKnob.get()), 0);
    EXPECT_EQ (panel->getIndexOfChildComponent (&panel->display), 8);

    // Only the pause button toggles on click; the other buttons are plain push buttons.
    EXPECT_TRUE (panel->pauseButton->getClickingTogglesState());
    for (auto* b : { panel->openButton.get(), panel->exportPageButton.get(), panel->playButton.get(), panel->stopButton.get() })
        EXPECT_FALSE (b->getClickingTogglesState());

    // The background is the panel picture's 431 x 241 region.
    EXPECT_EQ (panel->background.getBounds(), juce::Rectangle<int> (0, 0, 431, 241));
}

TEST_F (TransportTest, ExportPageButtonNeedsASong)
{
    // With no song the export page button raises an alert and leaves the display on its current
    // page.
    pump (10);
    click (*panel->exportPageButton);
    EXPECT_NE (panel->display.mode, audioExport);
    EXPECT_TRUE (panel->display.alert.isVisible());

    makeStopped();
    click (*panel->exportPageButton);
    EXPECT_EQ (panel->display.mode, audioExport);
}

TEST_F (TransportTest, AudioCallbackRendersOnlyTheRequestedRegionOfTwoChannels)
{
    const auto demo = temp.write (uniqueName ("demo") + ".vgm", makeDemoSong (1));
    chosen = demo;
    panel->transport.open (false);
    // Sets the engine's output rate from the device settings passed here.
    panel->prepareToPlay (480, 44100.0);
    EXPECT_EQ (player().control().outputSampleRate(), 44100u);

    // Three channels of 600 samples filled with 0.5, with the region at samples 100 to 499, so any
    // write outside the region, or into the third channel, would show.
    juce::AudioBuffer<float> buffer (3, 600);
    auto run = [&]
    {
        buffer.clear();
        for (int ch = 0; ch < 3; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 600);
        panel->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 100, 400));
    };
    auto regionPeak = [&] (int ch)
    { return buffer.getMagnitude (ch, 100, 400); };

    // Stopped: the region is cleared, the rest of the buffer left alone.
    run();
    // Stopped, the two channels' region is filled with silence, while sample 99 and sample 500
    // keep the 0.5.
    EXPECT_EQ (regionPeak (0), 0.0f);
    EXPECT_EQ (regionPeak (1), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 99), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 500), 0.5f);

    // Playing: sound in both channels after the first second, nothing in the third.
    panel->transport.play();
    float loudest = 0.0f;
    // 44100 * 2 / 400 = 220 blocks of 400 samples, 88000 samples or about 1.995 s, hence a time
    // past 1.9.
    for (int block = 0; block < 44100 * 2 / 400; ++block)
    {
        run();
        // The quieter of the two channels' peaks, so a block counts as loud only when both
        // channels carry sound.
        loudest = std::max (loudest, std::min (regionPeak (0), regionPeak (1)));
        EXPECT_EQ (regionPeak (2), 0.0f);
        EXPECT_EQ (buffer.getSample (0, 99), 0.5f);
        // Sample 500 is the first one past the region (100 + 400), so it must keep its 0.5.
        EXPECT_EQ (buffer.getSample (0, 500), 0.5f);
    }
    EXPECT_GT (loudest, 0.01f);
    EXPECT_GT (player().control().song()->currentTime, 1.9);
}

// The audio output device as the player keeps it: an output that cannot be
// opened (at start or on play) or that stops calling back while a song plays
// is reported on the LCD and stderr, the transport never claims to play, and
// play tries the device again and goes on from where the song was.
//
// The device is a stand-in whose presence the test switches; blocks are
// rendered by the test through the panel's audio callback, as the device's
// thread would, and the watch's clock is the test's.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"

#include "App/SoundOutput.h"
#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A device the test plugs in and out, and the clock the watch reads.
struct FakeDevice
{
    bool present = true;
    juce::String cause = "No such device";
    int opens = 0, closes = 0;
    uint32_t now = 1000;

    void attach (SoundOutput& output)
    {
        output.openDevice = [this]
        {
            ++opens;
            return present ? juce::String() : cause;
        };
        output.closeDevice = [this] { ++closes; };
        output.clock = [this] { return now; };
    }
};

// The lines about the sound device that a piece of code writes to the
// standard error stream (a pause also writes the patch files' paths there).
template <typename Action>
juce::StringArray stderrLinesOf (Action action)
{
    testing::internal::CaptureStderr();
    action();
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStderr()));
    juce::StringArray aboutTheDevice;
    for (const auto& line : lines)
        if (line.containsIgnoreCase ("sound device"))
            aboutTheDevice.add (line);
    return aboutTheDevice;
}
} // namespace

// --- The watch alone --------------------------------------------------------

TEST (SoundOutputWatch, CountsAFailureOnlyWhenTheCallbackStoodStillForTheWholeStall)
{
    // Each stretch: the blocks the device renders before each look, the time
    // between looks, and how many looks.
    struct Stretch
    {
        int blocks;
        uint32_t stepMs;
        int looks;
    };
    struct Case
    {
        const char* what;
        std::vector<Stretch> stretches;
        bool stalled; // whether the last look finds a failure
    };
    constexpr uint32_t look = 250;
    constexpr int looksInAStall = (int) (SoundOutput::stallMs / look);
    const Case cases[] = {
        { "a device that keeps calling back", { { 20, look, 40 } }, false },
        { "a device that calls back now and then", { { 1, SoundOutput::stallMs - 1, 4 } }, false },
        { "a callback away for just under the stall", { { 0, look, looksInAStall - 1 } }, false },
        { "a callback away for the stall", { { 0, look, looksInAStall } }, true },
        { "a callback away after playing a while", { { 20, look, 8 }, { 0, look, looksInAStall } }, true },
        // The whole process stopped (or the machine slept): the first look
        // after it finds no new block, but the device's thread gets the
        // whole stall to come back.
        { "a long pause of everything, then blocks again",
          { { 0, 60 * 1000, 1 }, { 0, look, looksInAStall - 1 }, { 5, look, 20 } },
          false },
        { "a long pause of everything, and no block after it",
          { { 0, 60 * 1000, 1 }, { 0, look, looksInAStall } },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeDevice device;
        SoundOutput output;
        device.attach (output);
        ASSERT_TRUE (output.start().isEmpty());
        bool stalled = false;
        int stalls = 0;
        for (const auto& stretch : c.stretches)
            for (int i = 0; i < stretch.looks; ++i)
            {
                for (int b = 0; b < stretch.blocks; ++b)
                    output.blockRendered();
                device.now += stretch.stepMs;
                stalled = output.checkStalled();
                stalls += stalled ? 1 : 0;
            }
        EXPECT_EQ (stalled, c.stalled);
        EXPECT_EQ (stalls, c.stalled ? 1 : 0);
        EXPECT_EQ (output.isOpen(), ! c.stalled);
        EXPECT_EQ (device.closes, c.stalled ? 1 : 0);
    }
}

TEST (SoundOutputWatch, OpensOnlyWhenKeptAndClosedAndReportsAFailureOnce)
{
    FakeDevice device;
    SoundOutput output;
    device.attach (output);

    // Not kept yet: nothing is opened and nothing is watched.
    EXPECT_TRUE (output.open().isEmpty());
    device.now += SoundOutput::stallMs * 2;
    EXPECT_FALSE (output.checkStalled());
    EXPECT_EQ (device.opens, 0);

    // Absent at start: the cause comes back, every try asks the device again.
    device.present = false;
    EXPECT_EQ (output.start(), "No such device");
    EXPECT_EQ (output.open(), "No such device");
    EXPECT_EQ (device.opens, 2);
    device.now += SoundOutput::stallMs * 2;
    EXPECT_FALSE (output.checkStalled()) << "a device never opened cannot stall";

    // Back: opened once, and an open device is not opened again.
    device.present = true;
    EXPECT_TRUE (output.open().isEmpty());
    EXPECT_TRUE (output.open().isEmpty());
    EXPECT_EQ (device.opens, 3);

    // A stall is reported once; the next open tries the device again.
    int stalls = 0;
    for (int i = 0; i < 20; ++i)
    {
        device.now += 250;
        stalls += output.checkStalled() ? 1 : 0;
    }
    EXPECT_EQ (stalls, 1);
    EXPECT_FALSE (output.isOpen());
    EXPECT_TRUE (output.open().isEmpty());
    EXPECT_EQ (device.opens, 4);

    // Closed for good by its owner: no longer watched.
    output.stop();
    device.now += SoundOutput::stallMs * 2;
    EXPECT_FALSE (output.checkStalled());
    EXPECT_EQ (device.closes, 1);
}

// --- The panel --------------------------------------------------------------

namespace
{
class SoundDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        engine = std::make_unique<Engine>(); // a fresh engine, also when a test starts over
        VgmBuilder b;
        b.ym (0, 0x28, 0xF0).wait (10 * 44100);
        songFile = temp.write ("device-song-" + juce::Uuid().toString() + ".vgm", b.build());
        panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
        panel->shutdownAudio();
        device.attach (panel->soundOutput);
        pump (30);
        panel->display.setMode (info);
    }

    void TearDown() override
    {
        panel.reset();
        bus.deleteTempFiles();
        engine.reset();
    }

    Engine& player() { return *engine; }

    // The device's thread: `seconds` of blocks through the panel's callback.
    void render (double seconds)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        const int blocks = (int) (seconds * player().control().outputSampleRate() / 512.0) + 1;
        for (int i = 0; i < blocks; ++i)
            panel->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    }

    // Time passes for the watch, which looks a few times on the way.
    juce::StringArray watchFor (uint32_t milliseconds)
    {
        return stderrLinesOf ([&]
        {
            for (uint32_t t = 0; t < milliseconds; t += 250)
            {
                device.now += 250;
                panel->watchSoundDevice();
            }
        });
    }

    juce::StringArray press (juce::Button& button)
    {
        auto lines = stderrLinesOf ([&] { button.triggerClick(); pump (20); });
        player().renderer().applyPendingChanges(); // as the device's next block would
        return lines;
    }

    double position() { return player().control().published().position; }

    // A song named at launch (it plays at once), then the device started.
    juce::StringArray launchWithSong()
    {
        return stderrLinesOf ([&]
        {
            panel->transport.openItems ({ songFile }, true);
            panel->startSoundDevice();
        });
    }

    TempFolder temp;
    juce::File songFile;
    FakeDevice device;
    std::unique_ptr<Engine> engine;
    // The application's bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<MainContentComponent> panel;
};
} // namespace

TEST_F (SoundDeviceTest, NoDeviceAtStartLeavesTheSongStoppedAndSaysWhyOnce)
{
    device.present = false;
    const auto lines = launchWithSong();

    auto& lcd = panel->display;
    EXPECT_EQ (lcd.stateLabel.getText(), "STOPPED");
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_FALSE (panel->transport.isPaused());
    EXPECT_FALSE (panel->isTimerRunning());
    EXPECT_TRUE (lcd.alert.isVisible());
    EXPECT_EQ (lcd.alert.text, "No sound device: No such device");
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("No sound device: No such device")) << lines[0];

    // What needs no device goes on: the song's tags, the export page.
    EXPECT_EQ (lcd.titleLabel.getText(), "Untitled");
    lcd.alert.setVisible (false);
    panel->exportPageButton->triggerClick();
    pump (20);
    EXPECT_EQ (lcd.mode, audioExport);
}

TEST_F (SoundDeviceTest, PlayTriesTheDeviceAgainAndPlaysOnceItIsBack)
{
    device.present = false;
    launchWithSong();
    panel->display.alert.setVisible (false);

    // Still absent: the transport stays stopped, and says why again.
    auto lines = press (*panel->playButton);
    EXPECT_EQ (device.opens, 2);
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
    EXPECT_FALSE (player().control().isPlaying());
    EXPECT_TRUE (panel->display.alert.isVisible());
    EXPECT_EQ (lines.size(), 1);

    // Back: play plays, and nothing is said.
    device.present = true;
    lines = press (*panel->playButton);
    EXPECT_EQ (device.opens, 3);
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
    EXPECT_TRUE (player().control().isPlaying());
    render (0.5);
    EXPECT_GT (position(), 0.4);
}

TEST_F (SoundDeviceTest, DeviceThatStopsMidSongPausesThereAndPlayGoesOnFromThere)
{
    launchWithSong();
    ASSERT_TRUE (player().control().isPlaying());
    render (1.0);
    // A device that keeps calling back, however slowly the watch looks.
    for (int i = 0; i < 8; ++i)
    {
        render (0.05);
        EXPECT_TRUE (watchFor (SoundOutput::stallMs / 2).isEmpty());
    }
    ASSERT_EQ (panel->display.stateLabel.getText(), "PLAYING");

    // The callback stops coming.
    const double heldAt = position();
    ASSERT_GT (heldAt, 1.0);
    const auto lines = watchFor (SoundOutput::stallMs + 250);
    EXPECT_EQ (device.closes, 1);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("No sound device: the device stopped responding")) << lines[0];
    auto& lcd = panel->display;
    EXPECT_TRUE (lcd.alert.isVisible());
    EXPECT_EQ (lcd.alert.text, "No sound device: the device stopped responding");
    EXPECT_EQ (lcd.stateLabel.getText(), "PAUSED");
    EXPECT_TRUE (player().control().isPlaying());
    EXPECT_TRUE (player().control().isPaused());
    EXPECT_TRUE (panel->transport.isPaused());

    // Resuming with the device still gone (pause button, then play): the
    // song stays paused where it was.
    device.present = false;
    press (*panel->pauseButton);
    EXPECT_TRUE (panel->transport.isPaused());
    EXPECT_TRUE (panel->pauseButton->getToggleState());
    press (*panel->playButton);
    EXPECT_TRUE (panel->transport.isPaused());
    EXPECT_EQ (lcd.stateLabel.getText(), "PAUSED");
    EXPECT_EQ (device.opens, 3);

    // Back: play resumes from the held place.
    device.present = true;
    press (*panel->playButton);
    EXPECT_EQ (lcd.stateLabel.getText(), "PLAYING");
    EXPECT_FALSE (panel->transport.isPaused());
    render (0.02);
    EXPECT_GE (position(), heldAt);
    EXPECT_LT (position(), heldAt + 0.1);
    render (0.5);
    EXPECT_GT (position(), heldAt + 0.4);
}

// An open device wakes its thread for every block, silent or not: it is
// open only while a song plays or is paused (held notes sound on), tried
// once at start, closed once a stopped song's last block is shown, and
// opened again by play. A closed device is not watched, so it is never
// reported as failed.
TEST_F (SoundDeviceTest, IsOpenOnlyWhileASongPlaysOrIsPaused)
{
    panel->transport.openItems ({ songFile }, false);
    panel->startSoundDevice();
    EXPECT_EQ (device.opens, 1) << "tried at start";
    EXPECT_EQ (device.closes, 1) << "and closed with nothing to play";
    EXPECT_FALSE (panel->soundOutput.isOpen());
    EXPECT_TRUE (watchFor (SoundOutput::stallMs + 250).isEmpty());
    EXPECT_FALSE (panel->display.alert.isVisible());

    press (*panel->playButton);
    EXPECT_EQ (device.opens, 2);
    EXPECT_TRUE (panel->soundOutput.isOpen());
    EXPECT_EQ (panel->display.stateLabel.getText(), "PLAYING");
    render (0.2);
    EXPECT_GT (position(), 0.1) << "the song sounds from the first block";

    // Paused, the device stays open, however long the pause.
    press (*panel->pauseButton);
    for (int i = 0; i < 10; ++i)
    {
        render (0.05);
        pump (50);
    }
    EXPECT_TRUE (panel->soundOutput.isOpen());
    EXPECT_EQ (device.closes, 1);

    // Stopped: closed once the refresh has shown the last block (a few
    // ticks; a busy machine may take longer).
    press (*panel->stopButton);
    for (int i = 0; i < 100 && panel->soundOutput.isOpen(); ++i)
    {
        render (0.05);
        pump (50);
    }
    EXPECT_FALSE (panel->soundOutput.isOpen());
    EXPECT_EQ (device.closes, 2);
    EXPECT_TRUE (watchFor (SoundOutput::stallMs + 250).isEmpty());
    EXPECT_EQ (panel->display.stateLabel.getText(), "STOPPED");
    EXPECT_FALSE (panel->display.alert.isVisible());

    const double stoppedAt = position();
    press (*panel->playButton);
    EXPECT_EQ (device.opens, 3);
    EXPECT_TRUE (panel->soundOutput.isOpen());
    render (0.2);
    EXPECT_GT (position(), stoppedAt + 0.1);
}

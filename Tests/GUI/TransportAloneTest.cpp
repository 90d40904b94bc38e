// The transport on its own, shown on a view that only records what it is
// told: each action, whoever takes it, announces the new state once (the
// desktop's media controls publish on that), a jump of the song is reported
// as a seek, and the application bus reaches the transport only while it
// exists.
#include "App/Transport.h"

#include "Engine/Engine.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
struct RecordingView : TransportView
{
    juce::String stateText() const override { return state; }
    void showStateText (const juce::String& text) override { state = text; }
    void showAlert (const juce::String& text, int) override { alerts.add (text); }
    void showPauseOn (bool on) override { pauseOn = on; }
    void showPatchPage() override {}
    void showSongPage() override {}
    void showSong() override {}
    void showTime() override {}
    void showTimeBar() override {}
    void showList (AlbumController&) override {}
    void showPlayback (const PlaybackSettings&) override {}
    void showListChoice() override {}
    void showPatchFile (int, const juce::String& baseName) override
    {
        if (baseName.isNotEmpty())
            ++patchFiles;
    }
    void showVolume (double level) override { volume = level; }
    void keepRefreshing() override {}
    void stopRefreshing() override {}
    bool ensureSoundDevice() override { return deviceThere; }

    juce::String state;
    juce::StringArray alerts;
    bool pauseOn = false;
    int patchFiles = 0;
    double volume = -1.0;
    bool deviceThere = true;
};

// A name of this process's own: a pause writes its patch files into the
// shared temporary folder, named after the song.
juce::String uniqueSongName()
{
    return "alone-" + juce::String (juce::Time::currentTimeMillis()) + "-"
           + juce::String (juce::Random::getSystemRandom().nextInt (1000000)) + ".vgm";
}
} // namespace

class TransportAlone : public testing::Test
{
protected:
    void SetUp() override
    {
        songFile = temp.write (uniqueSongName(), VgmBuilder().wait (3 * 44100).build());
        transport = std::make_unique<Transport> (engine.control(), renderer, bus, patches, view);
        transport->onStateChanged = [this] { ++announced; };
        transport->onSeeked = [this] (double) { ++seeked; };
    }

    void TearDown() override
    {
        transport.reset();
        bus.deleteTempFiles();
    }

    TempFolder temp;
    juce::File songFile;
    Engine engine;
    Renderer renderer;
    AppController bus;
    Exporter patches { bus };
    RecordingView view;
    std::unique_ptr<Transport> transport;
    int announced = 0;
    int seeked = 0;
};

TEST_F (TransportAlone, EachActionAnnouncesItsStateOnce)
{
    PlaybackSettings repeatList;
    repeatList.repeat = Repeat::list;

    struct Step
    {
        const char* action;
        std::function<void()> take;
        int announced; // state changes the desktop hears of
        int seeked;    // jumps of the song reported
        const char* state;
        bool pauseOn;
    };
    auto& t = *transport;
    const Step steps[] = {
        { "open: on the bus", [&] { bus.sendActionMessage ("open:" + songFile.getFullPathName()); }, 1, 1, "STOPPED", false },
        { "play", [&] { t.play(); }, 1, 0, "PLAYING", false },
        { "pause", [&] { t.setPaused (true); }, 1, 0, "PAUSED", true },
        { "pause again", [&] { t.setPaused (true); }, 0, 0, "PAUSED", true },
        { "play-pause resumes", [&] { t.playPause(); }, 1, 0, "PLAYING", false },
        { "seek", [&] { t.seekTo (1.0); }, 0, 1, "PLAYING", false },
        { "volume", [&] { t.setVolume (0.5); }, 1, 0, "PLAYING", false },
        { "the same volume", [&] { t.setVolume (0.5); }, 0, 0, "PLAYING", false },
        { "a volume that is no number", [&] { t.setVolume (std::nan ("")); }, 0, 0, "PLAYING", false },
        { "a volume above the range", [&] { t.setVolume (7.0); }, 1, 0, "PLAYING", false },
        { "repeat list", [&] { t.setPlayback (repeatList); }, 1, 0, "PLAYING", false },
        { "play-pause pauses", [&] { t.playPause(); }, 1, 0, "PAUSED", true },
        { "stop", [&] { t.stop(); }, 1, 0, "STOPPED", false },
        { "stop again goes back to the start", [&] { t.stop(); }, 1, 1, "STOPPED", false },
        { "play without a device", [&] { view.deviceThere = false; t.play(); }, 1, 0, "STOPPED", false },
        { "a launch's song", [&] { view.deviceThere = true; t.openItems ({ songFile }, true); }, 1, 1, "PLAYING", false },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.action);
        LcdTest::pump (20);
        announced = seeked = 0;
        step.take();
        LcdTest::pump (40);
        EXPECT_EQ (announced, step.announced);
        EXPECT_EQ (seeked, step.seeked);
        EXPECT_EQ (view.state, step.state);
        EXPECT_EQ (view.pauseOn, step.pauseOn);
        EXPECT_EQ (t.isPaused(), step.pauseOn);
    }
    EXPECT_EQ (view.patchFiles, 12) << "two pauses, six FM channels each";
    EXPECT_EQ (bus.tempFiles.size(), 24) << "each pause's files listed for deletion at quit";
    EXPECT_DOUBLE_EQ (t.volume(), 1.0);
    EXPECT_DOUBLE_EQ (view.volume, 1.0);
    EXPECT_FLOAT_EQ (engine.control().mainLevel(), 1.0f);
    EXPECT_EQ (t.playback().repeat, Repeat::list);
    EXPECT_TRUE (view.alerts.isEmpty()) << view.alerts.joinIntoString ("; ");
}

TEST_F (TransportAlone, TheBusReachesTheTransportOnlyWhileItExists)
{
    // The bus delivers its messages through the framework's message loop,
    // which the tests start only with a display.
    REQUIRE_DISPLAY();
    // The message may take a while on a slow machine (or under a sanitizer).
    bus.sendActionMessage ("open:" + songFile.getFullPathName());
    LcdTest::pumpUntil ([&] { return engine.control().song() != nullptr; }, 5000);
    ASSERT_NE (engine.control().song(), nullptr);
    const auto* opened = engine.control().song();

    // A listener still there when the message comes hears it: the message
    // has been delivered once it has, and the transport has not opened it.
    struct Witness : juce::ActionListener
    {
        bool heard = false;
        void actionListenerCallback (const juce::String&) override { heard = true; }
    } witness;
    bus.addActionListener (&witness);
    transport.reset();
    bus.sendActionMessage ("open:" + temp.write ("other.vgm", VgmBuilder().wait (44100).build()).getFullPathName());
    LcdTest::pumpUntil ([&] { return witness.heard; }, 5000);
    bus.removeActionListener (&witness);
    ASSERT_TRUE (witness.heard);
    EXPECT_EQ (engine.control().song(), opened);
}

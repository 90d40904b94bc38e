// Settings kept between runs, as the player window uses them: the settings
// page on the LCD, a panel started from a settings file (and leaving it
// alone until the user changes something), the user's changes reaching the
// file, and the tweaks panel's reset.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GUI/PlaybackSettingsPage.h"
#include "GUI/Tweaks.h"
#include "Support/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using Line = PlaybackSettingsPage::Line;

juce::Point<float> centreOf (juce::Rectangle<int> r)
{
    return r.getCentre().toFloat();
}

void clickAt (juce::Component& c, juce::Point<float> p)
{
    c.mouseUp (LcdTest::mouseAt (c, p.x, p.y));
}

// The time of the last change of a file, to the nanosecond.
struct timespec modified (const juce::File& f)
{
    struct stat st {};
    stat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mtim;
}
} // namespace

TEST (PlaybackSettingsPage, StepsStopAtTheEndsOfNumbersAndGoRoundWords)
{
    struct Case
    {
        Line line;
        const char* start;    // a settings file's line that sets the start
        int direction;
        const char* expected; // the value shown after the step
    };
    const Case cases[] = {
        { Line::loops, "loops=2", +1, "3" },
        { Line::loops, "loops=9", +1, "9" },
        { Line::loops, "loops=1", -1, "1" },
        { Line::fade, "fade=2", +1, "2.5 S" },
        { Line::fade, "fade=2.25", +1, "2.5 S" }, // between two steps: to the next one
        { Line::fade, "fade=2.25", -1, "2.0 S" },
        { Line::fade, "fade=0", -1, "0.0 S" },
        { Line::fade, "fade=10", +1, "10.0 S" },
        { Line::pause, "pause=5", +1, "5.0 S" },
        { Line::pause, "pause=1", -1, "0.5 S" },
        { Line::repeat, "repeat=off", +1, "LIST" },
        { Line::repeat, "repeat=track", +1, "OFF" },
        { Line::repeat, "repeat=off", -1, "TRACK" },
        { Line::shuffle, "shuffle=off", -1, "ON" },
        { Line::shuffle, "shuffle=on", +1, "OFF" },
        { Line::loudness, "loudness=album", +1, "OFF" },
        { Line::loudness, "loudness=off", -1, "ALBUM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + (c.direction > 0 ? " up" : " down"));
        PlaybackSettingsPage page;
        page.show (SettingsFile::parse (c.start).settings.playback);
        int reports = 0;
        PlaybackSettings reported;
        page.onChange = [&] (const PlaybackSettings& s) { ++reports, reported = s; };
        const auto before = page.valueText (c.line);
        page.step (c.line, c.direction);
        EXPECT_EQ (page.valueText (c.line), juce::String (c.expected));
        // A step that changes nothing reports nothing; one that does reports
        // the settings it shows.
        EXPECT_EQ (reports, before == c.expected ? 0 : 1);
        if (reports == 1)
        {
            EXPECT_TRUE (reported == page.shown());
        }
        EXPECT_EQ (page.selectedLine(), (int) c.line);
    }
}

TEST (PlaybackSettingsPage, ClicksAndKeysChangeTheLitLine)
{
    REQUIRE_DISPLAY();
    PlaybackSettingsPage page;
    page.setBounds (0, 0, 421, 65);
    int reports = 0;
    page.onChange = [&] (const PlaybackSettings&) { ++reports; };

    // "<" lowers, ">" and the value raise; the name only lights the line.
    clickAt (page, centreOf (page.upBounds (Line::loops)));
    EXPECT_EQ (page.shown().loops, 3);
    clickAt (page, centreOf (page.downBounds (Line::loops)));
    clickAt (page, centreOf (page.downBounds (Line::loops)));
    EXPECT_EQ (page.shown().loops, 1);
    const auto repeatLine = page.lineBounds (Line::repeat);
    clickAt (page, { (float) repeatLine.getX() + 20, (float) repeatLine.getCentreY() });
    EXPECT_EQ (page.selectedLine(), (int) Line::repeat);
    EXPECT_EQ (page.shown().repeat, Repeat::off);
    clickAt (page, { (float) page.downBounds (Line::repeat).getRight() + 10, (float) repeatLine.getCentreY() });
    EXPECT_EQ (page.shown().repeat, Repeat::list);
    EXPECT_EQ (reports, 4);

    // Down goes to the next line, Right raises it, Left lowers it.
    EXPECT_TRUE (page.handleKey (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (page.selectedLine(), (int) Line::shuffle);
    EXPECT_TRUE (page.handleKey (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (page.shown().shuffle);
    EXPECT_TRUE (page.handleKey (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (page.handleKey (juce::KeyPress (juce::KeyPress::downKey))); // stays on the last
    EXPECT_TRUE (page.handleKey (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (page.shown().loudness, LoudnessMode::album);
    EXPECT_FALSE (page.handleKey (juce::KeyPress ('x')));

    // The lit line is drawn as a white bar, the others are not.
    const auto picture = LcdTest::snapshot (page);
    const auto lit = page.lineBounds (Line::loudness);
    EXPECT_TRUE (LcdTest::isWhite (picture.getPixelAt (lit.getX() + 1, lit.getY() + 1)));
    const auto other = page.lineBounds (Line::loops);
    EXPECT_FALSE (LcdTest::isWhite (picture.getPixelAt (other.getX() + 1, other.getY() + 1)));
}

class KeptSettingsPanel : public testing::Test
{
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }

    void TearDown() override
    {
        panel.reset();
        store.reset();
    }

    // A panel started as the player starts it, from the settings in `text`.
    void start (const juce::String& text)
    {
        if (text.isNotEmpty())
            file.replaceWithText (text, false, false, "\n");
        store = std::make_unique<SettingsStore> (file);
        store->saveDelayMs = 0;
        panel = std::make_unique<MainContentComponent> (engine, bus, patches);
        panel->shutdownAudio();
        panel->useSettings (store.get());
        LcdTest::pump (50);
    }

    SettingsFile::Reading saved() const { return SettingsFile::read (file); }

    TempFolder temp;
    const juce::File file = temp.file ("corvane").getChildFile ("settings.conf");
    Engine engine;
    // The application's bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<MainContentComponent> panel;
};

// A panel started from a file shows what it keeps, and the start alone
// (the knobs' reports included) writes nothing.
TEST_F (KeptSettingsPanel, StartsFromTheFileAndLeavesItAlone)
{
    temp.file ("songs").createDirectory();
    temp.file ("exports").createDirectory();
    const auto text = "volume=0.4\nspeed=1.6\nloops=5\nrepeat=list\nloudness=track\nexport-format=flac\n"
                      "export-rate=96000\nexport-depth=24\nexport-channels=multi\nexport-folder="
                      + temp.file ("exports").getFullPathName() + "\nopen-folder=" + temp.file ("songs").getFullPathName()
                      + "\nmain-level=1.5\n";
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    const auto before = modified (file);
    start ({});

    auto& player = engine;
    EXPECT_DOUBLE_EQ (panel->volumeKnob->getValue(), 0.4);
    EXPECT_DOUBLE_EQ (player.control().speed(), 1.6);
    EXPECT_EQ (panel->display.speedLabel.getText(), "x1.60");
    // The tweaks panel set the main level last: it comes back over the knob's.
    EXPECT_FLOAT_EQ (player.control().mainLevel(), 1.5f);
    EXPECT_EQ (panel->transport.album.playback().loops, 5);
    EXPECT_EQ (panel->transport.album.playback().repeat, Repeat::list);
    EXPECT_TRUE (panel->display.settingsPage.shown() == panel->transport.album.playback());
    const auto choices = panel->display.renderer.choices();
    EXPECT_EQ (choices.format, (int) AudioExportOptions::flac);
    EXPECT_EQ (choices.sampleRate, 96000u);
    EXPECT_EQ (choices.bitDepth, 24u);
    EXPECT_TRUE (choices.multiTrack);
    EXPECT_EQ (choices.folder, temp.file ("exports").getFullPathName());
    for (auto* lit : { &panel->display.flacButton, &panel->display.rate96Button, &panel->display.depth24Button,
                       &panel->display.multiButton })
        EXPECT_TRUE (lit->getToggleState()) << lit->getName();
    EXPECT_FALSE (panel->display.wavButton.getToggleState());

    LcdTest::pump (100);
    EXPECT_FALSE (store->hasUnsavedChanges());
    EXPECT_EQ (file.loadFileAsString(), text);
    const auto after = modified (file);
    EXPECT_TRUE (after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec);
}

// What the user changes on the panel reaches the file: the volume (and the
// main level with it), the export page, the settings page, and changes made
// elsewhere (the desktop's media controls) through setPlayback and setVolume.
TEST_F (KeptSettingsPanel, TheUsersChangesReachTheFile)
{
    start ({});
    EXPECT_FALSE (file.exists());

    panel->volumeKnob->setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (saved().settings.volume, 0.25);
    EXPECT_FLOAT_EQ (saved().settings.emulation.mainLevel, 0.25f);

    panel->display.setMode (info);
    panel->display.aiffButton.triggerClick();
    panel->display.rate44Button.triggerClick();
    LcdTest::pump (20);
    EXPECT_EQ (saved().settings.exports.format, (int) AudioExportOptions::aiff);
    EXPECT_EQ (saved().settings.exports.sampleRate, 44100u);

    panel->display.settingsPage.step (Line::loops, +1);
    EXPECT_EQ (panel->transport.album.playback().loops, 3);
    EXPECT_EQ (saved().settings.playback.loops, 3);

    PlaybackSettings fromElsewhere = panel->transport.album.playback();
    fromElsewhere.shuffle = true;
    fromElsewhere.repeat = Repeat::track;
    panel->transport.setPlayback (fromElsewhere);
    EXPECT_TRUE (panel->transport.album.playback() == fromElsewhere);
    EXPECT_TRUE (panel->display.settingsPage.shown() == fromElsewhere);
    EXPECT_TRUE (saved().settings.playback == fromElsewhere);
    // The media controls' volume turns the knob, and is kept as the knob's.
    panel->transport.setVolume (0.75);
    EXPECT_EQ (saved().settings.volume, 0.75);
    EXPECT_TRUE (saved().problem.isEmpty()) << saved().problem;
}

// The open dialog starts in the folder of the songs last chosen.
TEST_F (KeptSettingsPanel, TheOpenDialogStartsWhereSongsWereLastChosen)
{
    start ({});
    const auto folder = temp.file ("music");
    folder.createDirectory();
    const auto notASong = folder.getChildFile ("notes.txt");
    notASong.replaceWithText ("not a song");
    panel->transport.chooseSongFiles = [&] { return juce::Array<juce::File> { notASong }; };
    panel->transport.open (false);
    EXPECT_EQ (saved().settings.openFolder, folder.getFullPathName());
}

TEST_F (KeptSettingsPanel, TheSettingsPageIsReachedByAKeyAndAClickAndLeftAsTheListPage)
{
    start ({});
    auto& display = panel->display;
    display.setMode (info);

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('s'), panel.get()));
    EXPECT_EQ (display.mode, playbackSettings);
    EXPECT_TRUE (display.settingsPage.isVisible());
    EXPECT_FALSE (display.stateLabel.isVisible());
    // On the page the arrows change the lit line; Shift+Alt+Down stays the
    // window's tweaks shortcut.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::rightKey), panel.get()));
    EXPECT_EQ (panel->transport.album.playback().loops, 3);
    const juce::ModifierKeys shiftAlt (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::downKey, shiftAlt, 0), panel.get()));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('S'), panel.get()));
    EXPECT_EQ (display.mode, info);

    // A click on the bottom line (transport state, speed, volume) of the track page.
    const auto state = display.stateLabel.getBounds();
    display.mouseUp (LcdTest::mouseAt (display, (float) state.getCentreX(), (float) state.getCentreY()));
    EXPECT_EQ (display.mode, playbackSettings);
    display.settingsPage.backButton.triggerClick();
    LcdTest::pump (20);
    EXPECT_EQ (display.mode, info);

    // Only from the track page.
    display.setMode (splash);
    EXPECT_FALSE (display.showPlaybackSettings());
    EXPECT_EQ (display.mode, splash);
}

TEST (TweaksKept, OnlyTheUsersChangesAreReportedAndCtrlRPutsTheDefaultsBack)
{
    REQUIRE_DISPLAY();
    Engine player;
    // A command line's values: one above its slider's range, which the
    // start's write-back lowers; that is not the user's change.
    player.control().applySetting (Setting::ymClock, 9000000);
    player.control().applySetting (Setting::quantizer, 512);

    std::vector<std::pair<Setting, double>> reported;
    Tweaks tweaks (player.control());
    tweaks.onUserChange = [&] (Setting id, double value) { reported.emplace_back (id, value); };
    LcdTest::pump (50);
    EXPECT_EQ (player.control().currentSettings().ymClock, 8000000u);
    EXPECT_TRUE (reported.empty());

    tweaks.snClockSlider->setValue (3900000, juce::sendNotificationSync);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].first, Setting::snClock);
    EXPECT_EQ (reported[0].second, 3900000);

    reported.clear();
    EXPECT_TRUE (tweaks.keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0)));
    const EmulationSettings defaults;
    EXPECT_EQ (reported.size(), settingTable.size());
    for (const auto& [id, value] : reported)
        EXPECT_EQ (value, defaults.get (id)) << infoOf (id).optionName;
    const auto now = player.control().currentSettings();
    for (const auto& info : settingTable)
        EXPECT_EQ (now.get (info.id), defaults.get (info.id)) << info.optionName;
    EXPECT_DOUBLE_EQ (tweaks.quantizerSlider->getValue(), 128);
    EXPECT_FALSE (tweaks.keyPressed (juce::KeyPress ('r')));
}

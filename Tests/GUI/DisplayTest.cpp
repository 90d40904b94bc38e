// The LCD display: its pages and what each shows, the start-up animation,
// the time readout, the messages from the time bar, the renderer and the
// alert, and the export page's buttons.

#include "GUI/Display.h"

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace LcdTest;

namespace
{
// Each page gets one bit, placed at its DisplayMode value, so a row's mask can be tested with 1u
// << mode as the loop below does; a mask of 0 means the child is hidden on every page.
enum Pages : unsigned
{
    onInfo = 1u << info,
    onExport = 1u << audioExport,
    onPatch = 1u << patchExport
};
} // namespace

class DisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // The Display is built after, and keeps references to, the player's control, the export
        // renderer and the patch exporter, which are all declared before it.
        display = std::make_unique<Display> (player.control(), renderer, patches);
        // The time bar's seek, carried out as the transport does.
        display->onSeek = [this] (double seconds) { player.control().beginSeek (seconds); };
        // At 421 × 65 pixels, the animation check can sample pixels up to (419, 62) inside this
        // area.
        display->setBounds (0, 0, 421, 65);
        // alertLog records each action message the alert sends, and the export tests compare those
        // messages.
        display->alert.addActionListener (&alertLog);
    }

    void TearDown() override
    {
        // The display is reset here because otherwise alertLog, declared last and so destroyed
        // first, would go while the display's alert still lists it as a listener.
        display.reset();
    }

    // Opens a song of `seconds` seconds, without a loop, with tags.
    void openSong (double seconds)
    {
        VgmBuilder song;
        // The wait is counted in samples at 44100 per second, so 10 s gives 441000.
        song.ym (0, 0x28, 0x00).wait ((uint32_t) (seconds * 44100.0));
        VgmBuilder::Tags tags;
        tags.trackName = "Harbour Lights";
        tags.gameName = "Coast Run";
        tags.author = "A. Composer";
        song.tags (tags);
        songFile = folder.write ("song.vgm", song.build());
        // An ASSERT in a void helper ends only the helper when it fails; the calling test carries
        // on.
        ASSERT_TRUE (player.control().openVGMStream (songFile).wasOk());
    }

    void click (juce::Button& button)
    {
        // triggerClick hands the click over through the message queue, so the loop is pumped
        // before any result is checked.
        button.triggerClick();
        pump (20);
    }

    // The song's play state, set by hand: the test is the rendering thread
    // too, between blocks.
    VGMStream& stream() { return const_cast<VGMStream&> (*player.control().song()); }

    // One block of the audio thread's work without an audio device: takes
    // the pending changes and publishes the play state the display reads.
    void renderOneBlock()
    {
        // One-sample buffers keep the audio work to the least a block can do.
        float left[1], right[1];
        player.renderer().renderBlock (left, right, 1);
    }

    // Holds the song files and the export destinations, and removes them with the fixture.
    TempFolder folder;
    juce::File songFile;
    Engine player;
    Renderer renderer; // the panel's export controller, which the display drives
    AppController bus;
    Exporter patches { bus }; // whose format the patch page chooses
    std::unique_ptr<Display> display;
    // Collects the alert's action messages in the order they arrive.
    MessageLog alertLog;
};

TEST_F (DisplayTest, EachPageShowsItsChildren)
{
    openSong (10);
    auto& d = *display;
    struct Row
    {
        juce::Component* child;
        unsigned shownOn;
    };
    // Each row names a child and the pages it appears on; the progress bar is on none, since it is
    // shown only while an export runs.
    const Row table[] = {
        { &d.infoLabel, onInfo },         { &d.titleLabel, onInfo },         { &d.patchFormatLabel, onPatch },
        { &d.tolvexButton, onPatch },     { &d.deflemaskButton, onPatch },   { &d.elapsedLabel, onInfo | onPatch },
        { &d.remainingLabel, onInfo | onPatch }, { &d.timeBar, onInfo | onPatch }, { &d.stateLabel, onInfo | onPatch },
        { &d.speedLabel, onInfo | onPatch }, { &d.volume, onInfo | onPatch }, { &d.formatLabel, onExport },
        { &d.sampleRateLabel, onExport }, { &d.bitDepthLabel, onExport },    { &d.channelsLabel, onExport },
        { &d.destinationLabel, onExport }, { &d.proceedLabel, onExport },    { &d.wavButton, onExport },
        { &d.aiffButton, onExport },      { &d.flacButton, onExport },       { &d.rate44Button, onExport },
        { &d.rate48Button, onExport },    { &d.rate88Button, onExport },     { &d.rate96Button, onExport },
        { &d.depth16Button, onExport },   { &d.depth24Button, onExport },    { &d.stereoButton, onExport },
        { &d.multiButton, onExport },     { &d.cancelButton, onExport },     { &d.exportButton, onExport },
        { &d.browseButton, onExport },    { &d.progressBar, 0u },
    };
    // The order goes through every page, splash included, and returns to pages already seen, so
    // both hiding and showing are checked; no mask has the splash bit, so on splash every child
    // must be hidden.
    for (auto mode : { info, audioExport, splash, patchExport, audioExport, info })
    {
        d.setMode (mode);
        EXPECT_EQ (d.mode, mode);
        for (size_t i = 0; i < std::size (table); ++i)
            EXPECT_EQ (table[i].child->isVisible(), (table[i].shownOn & (1u << mode)) != 0)
                << "row " << i << " on page " << (int) mode;
        EXPECT_FALSE (d.alert.isVisible());
    }

    d.alert.show ("note", {}, 10000);
    d.setMode (info);
    EXPECT_TRUE (d.alert.isVisible()) << "page switches leave the alert alone";

    // 7 is none of the pages used here; it is stored in mode, and every child keeps the visibility
    // that the info page gave it.
    d.setMode (static_cast<DisplayMode> (7));
    EXPECT_EQ ((int) d.mode, 7);
    EXPECT_TRUE (d.infoLabel.isVisible()) << "an unknown page is stored and changes nothing else";
}

TEST_F (DisplayTest, ExportPageNeedsASong)
{
    // No song has been opened in this test, so the request for the export page is refused: mode
    // stays info and the alert asks for a file.
    display->setMode (info);
    display->setMode (audioExport);
    EXPECT_EQ (display->mode, info);
    EXPECT_TRUE (display->infoLabel.isVisible());
    EXPECT_FALSE (display->wavButton.isVisible());
    EXPECT_TRUE (display->alert.isVisible());
    EXPECT_EQ (display->alert.text, "Please, open a VGM/VGZ file first!");
    // This alert carries no dismiss message, unlike the export alerts whose dismiss messages
    // alertLog records.
    EXPECT_TRUE (display->alert.dismissMessage.isEmpty());
}

TEST_F (DisplayTest, StartsWithTheAnimationForSixtyOneTicks)
{
    auto& d = *display;
    EXPECT_EQ (d.mode, splash);
    EXPECT_TRUE (d.isTimerRunning());
    // A JUCE timer interval is in milliseconds, so the animation ticks every 60 ms.
    EXPECT_EQ (d.getTimerInterval(), 60);
    for (auto* c : d.getChildren())
        EXPECT_FALSE (c->isVisible()) << c->getName();

    // Ticks are driven by hand through timerCallback rather than by the timer; 60 ticks leave
    // splashFrame at 60, the last frame, and the page unchanged.
    for (int tick = 1; tick <= 60; ++tick)
        d.timerCallback();
    EXPECT_EQ (d.mode, splash);
    EXPECT_EQ (d.splashFrame, 60);

    // The 61st tick ends the animation: the info page appears with zeroed time labels, "STOPPED",
    // x1.00 and an empty tag line, since no song is open, and the timer stops.
    d.timerCallback();
    EXPECT_EQ (d.mode, info);
    EXPECT_FALSE (d.isTimerRunning());
    EXPECT_EQ (d.elapsedLabel.getText(), "00:00:000");
    EXPECT_EQ (d.remainingLabel.getText(), "-00:00:000");
    EXPECT_EQ (d.stateLabel.getText(), "STOPPED");
    EXPECT_EQ (d.speedLabel.getText(), "x1.00");
    EXPECT_EQ (d.infoLabel.getText(), "");
}

// The animation's timer runs only while the animation is shown: a page
// chosen before its end stops it.
TEST_F (DisplayTest, LeavingTheAnimationStopsItsTimer)
{
    openSong (10);
    // trackList is not in the visibility table above, but leaving splash for it must stop the
    // timer too.
    for (const auto page : { info, audioExport, patchExport, trackList })
    {
        display->setMode (splash);
        EXPECT_TRUE (display->isTimerRunning());
        display->setMode (page);
        EXPECT_EQ (display->mode, page);
        EXPECT_FALSE (display->isTimerRunning()) << "page " << (int) page;
    }
}

TEST_F (DisplayTest, AnimationTicksLeaveAnotherPageAlone)
{
    openSong (10);
    display->setMode (audioExport);
    // The frame is read after leaving splash; 70 ticks, more than the 61 that end the animation,
    // must move neither the frame nor the page.
    const int frame = display->splashFrame;
    for (int tick = 0; tick < 70; ++tick)
        display->timerCallback();
    EXPECT_EQ (display->mode, audioExport);
    EXPECT_EQ (display->splashFrame, frame);
}

TEST_F (DisplayTest, TimeLabels)
{
    openSong (1);
    struct Case
    {
        double elapsed, duration;
        const char* elapsedText;
        const char* remainingText;
    };
    // Times read minutes:seconds:milliseconds with the milliseconds truncated: 59.9996 shows
    // 00:59:999, while the remaining 120 − 59.9996 = 60.0004 shows -01:00:000. Minutes have no
    // cap: 6000.5 s remaining reads -100:00:500. From 65.25 of 3600 s, 3534.75 s remain, which is
    // -58:54:750.
    const Case cases[] = {
        { 65.25, 3600.0, "01:05:250", "-58:54:750" },
        { 59.9996, 120.0, "00:59:999", "-01:00:000" },
        { 3600.0, 3600.0, "60:00:000", "-00:00:000" },
        { 0.0, 6000.5, "00:00:000", "-100:00:500" },
    };
    for (const auto& c : cases)
    {
        stream().currentTime = c.elapsed;
        stream().duration = c.duration;
        // Values written to the stream reach the display only after a block publishes them, so a
        // block is rendered before updateSmpte reads.
        renderOneBlock();
        display->updateSmpte();
        EXPECT_EQ (display->elapsedLabel.getText(), c.elapsedText) << c.elapsed;
        EXPECT_EQ (display->remainingLabel.getText(), c.remainingText) << c.elapsed;
    }
}

TEST_F (DisplayTest, TagLines)
{
    openSong (1);
    // Author and game share infoLabel, joined by " - "; the track name goes to titleLabel.
    display->updateInfo();
    EXPECT_EQ (display->infoLabel.getText(), "A. Composer - Coast Run");
    EXPECT_EQ (display->titleLabel.getText(), "Harbour Lights");

    VgmBuilder untagged;
    untagged.wait (100);
    ASSERT_TRUE (player.control().openVGMStream (folder.write ("plain.vgm", untagged.build())).wasOk());
    display->updateInfo();
    // Without tags, author and game are empty, which leaves only the " - " separator, and the
    // title falls back to "Untitled".
    EXPECT_EQ (display->infoLabel.getText(), " - ");
    EXPECT_EQ (display->titleLabel.getText(), "Untitled");
}

TEST_F (DisplayTest, TimeBarFollowsTheStreamUnlessItIsSeeking)
{
    openSong (10);
    auto& bar = display->timeBar;
    bar.seekPending = true;
    // A pending seek as the bar holds it after a release at 80 % of its width, which matches
    // seekTarget 8 of the 10 s song below.
    bar.seekPosition = 0.8f;

    stream().seeking = true;
    stream().seekTarget = 8.0;
    stream().currentTime = 2.0;
    renderOneBlock();
    // While the stream is seeking, the bar shows the pending 0.8 and not currentTime 2.0 over 10,
    // which would be 0.2.
    display->updateTimeBar();
    EXPECT_FLOAT_EQ (bar.playPosition, 0.8f);
    EXPECT_TRUE (bar.seekPending) << "the bar keeps the requested position while the stream gets there";

    stream().seeking = false;
    stream().currentTime = 8.5;
    renderOneBlock();
    display->updateTimeBar();
    // Once seeking ends, the position is currentTime over duration, 8.5 / 10 = 0.85; the pending
    // flag clears, and the marker follows the play position.
    EXPECT_FLOAT_EQ (bar.playPosition, 0.85f);
    EXPECT_FALSE (bar.seekPending);
    EXPECT_FLOAT_EQ (bar.markerPosition(), 0.85f);
}

// A release of the time bar seeks: the FM synthesizer is reset and the song
// replayed from its start up to the target, so the chip holds what the song
// wrote. At or past the right end the target is the song's end: the replay
// runs through every event, then the song finishes, or wraps to its loop
// point, as playback would at its end.
TEST_F (DisplayTest, SeekFromTheTimeBar)
{
    // Channel 1's algorithm 5 (feedback 7) at the start; the loop point
    // after 4 s, where channel 1's panning is written; 10 s in all.
    const auto makeSong = [this] (bool looping, double seconds, const char* name)
    {
        VgmBuilder song;
        // In register 0xB0, 0x3D holds feedback 7 in bits 3–5 and algorithm 5 in bits 0–2.
        song.ym (0, 0xB0, 0x3D);
        if (seconds > 0)
        {
            // 4 × 44100 samples place the loop point and the panning write at 4 s.
            song.wait (4 * 44100);
            if (looping)
                song.loopHere();
            song.ym (0, 0xB4, 0xC0).wait ((uint32_t) ((seconds - 4) * 44100));
        }
        return folder.write (name, song.build());
    };
    const auto plain = makeSong (false, 10, "plain.vgm");
    const auto looped = makeSong (true, 10, "looped.vgm");
    // With no length, only the first register write is built and there is no wait at all.
    const auto empty = makeSong (false, 0, "empty.vgm");

    struct Case
    {
        const char* name;
        juce::File song;
        float releaseFraction;
        bool seeks;             // the FM synthesizer is reset and the song replayed
        double earliest, latest; // the song's time after the replay
        bool finished;
    };
    // 0.25 of 10 s is 2.5 s, and a release left of the bar clamps to 0. At or past the right end,
    // a song that ends stops at 10 s and is finished, while a looping song wraps to its loop point
    // at 4 s and is not finished. The song of no length does not seek. Each time range is 0.01 s
    // wide.
    const Case cases[] = {
        { "a quarter in", plain, 0.25f, true, 2.5, 2.51, false },
        { "past the left end: from the start", plain, -0.25f, true, 0.0, 0.01, false },
        { "the right end of a song that ends", plain, 1.0f, true, 10.0, 10.01, true },
        { "past the right end of a song that ends", plain, 1.5f, true, 10.0, 10.01, true },
        { "the right end of a looping song", looped, 1.0f, true, 4.0, 4.01, false },
        { "past the right end of a looping song", looped, 1.5f, true, 4.0, 4.01, false },
        { "a song of no length", empty, 1.0f, false, 0.0, 0.0, true },
    };
    display->setMode (info);
    auto& bar = display->timeBar;
    const float width = (float) bar.getWidth();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (player.control().openVGMStream (c.song).wasOk());
        // A block takes in the newly opened song and publishes it before the stream is touched by
        // hand.
        renderOneBlock();
        // Six seconds in (nowhere for the song of no length), with a DAC
        // setting the song never writes.
        if (stream().duration > 0)
        {
            // The song is moved 6 s in first, so the seek from the release starts away from its
            // target; processVGMStream carries this first seek out at once.
            stream().BeginSeek (6.0);
            player.renderer().processVGMStream();
        }
        // dacEnabled serves as a marker: the songs never write it, so it is still true afterwards
        // only if no seek reset the FM synthesizer.
        player.renderer().fm().dacEnabled = true;

        bar.mouseDown (mouseAt (bar, 5.0f, 5.0f));
        // The press is near the left edge, and the release point alone sets the target; for -0.25
        // and 1.5 it lies outside the bar.
        bar.mouseUp (mouseAt (bar, c.releaseFraction * width, 5.0f));
        pump (50);
        // The audio thread takes the seek and replays it over its next
        // blocks (a song that plays: a stopped one holds its seek).
        player.control().setPlaying (true);
        // At most 100 blocks, stopping as soon as the published state shows the seek done, so a
        // seek that never ends cannot hang the test.
        for (int block = 0; block < 100; ++block)
        {
            renderOneBlock();
            if (! player.control().published().seeking)
                break;
        }
        player.control().setPlaying (false);

        EXPECT_EQ (player.renderer().fm().dacEnabled, ! c.seeks) << "the FM synthesizer is reset when a seek starts";
        if (c.seeks)
        {
            EXPECT_EQ (player.renderer().fm().channels[0].algorithm, 5u) << "the replay wrote the song's registers";
            EXPECT_EQ (player.renderer().fm().channels[0].feedback, 7u);
        }
        EXPECT_FALSE (stream().seeking);
        EXPECT_GE (stream().currentTime, c.earliest);
        EXPECT_LE (stream().currentTime, c.latest);
        EXPECT_EQ (stream().finished, c.finished);
    }
}

TEST_F (DisplayTest, ProgressMessagesMoveTheBar)
{
    openSong (10);
    // The fraction after "progress:" shows as a percentage with two decimals, so 0.004 gives
    // 0.40%; a message with no value shows 0.00%.
    const std::pair<const char*, const char*> cases[] = {
        { "progress:0.500000", "50.00%" },
        { "progress:0.004000", "0.40%" },
        { "progress", "0.00%" },
        { "progress:0.250000", "25.00%" },
    };
    for (auto [message, label] : cases)
    {
        // JUCE delivers action messages asynchronously, so the loop is pumped before the label is
        // read.
        display->renderer.sendActionMessage (message);
        pump (30);
        EXPECT_EQ (display->progressBar.getLabel(), label) << message;
    }
}

TEST_F (DisplayTest, ExportDoneShowsTheResultThenReturnsToTheTrackPage)
{
    openSong (10);
    display->setMode (audioExport);
    display->renderer.sendActionMessage ("exportDone");
    // After the done message the bar is full and the alert is up, but the page stays on export
    // until the alert goes.
    pump (100);

    EXPECT_FLOAT_EQ (display->progressBar.progress, 1.0f);
    EXPECT_TRUE (display->alert.isVisible());
    EXPECT_EQ (display->alert.text, "Audio export done.");
    EXPECT_EQ (display->mode, audioExport);

    // With further pumping the alert dismisses itself, sends "exportDoneAlertDismiss" to alertLog,
    // and the display returns to the info page.
    pump (2000);
    EXPECT_EQ (alertLog.messages, juce::StringArray ("exportDoneAlertDismiss"));
    EXPECT_EQ (display->mode, info);
    EXPECT_FALSE (display->alert.isVisible());
    EXPECT_TRUE (display->infoLabel.isVisible());
}

TEST_F (DisplayTest, LateDismissAfterCancelChangesNothing)
{
    openSong (10);
    display->setMode (audioExport);
    // Cancel returns to info at once and hides the progress bar, before the renderer has answered.
    click (display->cancelButton);
    EXPECT_EQ (display->mode, info);
    EXPECT_FALSE (display->progressBar.isVisible());

    display->setMode (patchExport); // the user pauses meanwhile
    // The cancel message arrives after the user has moved to another page: it still shows its
    // alert and fills the bar, but leaves the bar hidden.
    display->renderer.sendActionMessage ("exportCanceled");
    pump (100);
    EXPECT_EQ (display->alert.text, "Audio export aborted.");
    EXPECT_TRUE (display->alert.isVisible());
    EXPECT_FLOAT_EQ (display->progressBar.progress, 1.0f);
    EXPECT_FALSE (display->progressBar.isVisible());

    pump (2000);
    // Dismissal sends a different message from the done case and keeps patchExport rather than
    // switching to info.
    EXPECT_EQ (alertLog.messages, juce::StringArray ("exportAlertDismiss"));
    EXPECT_EQ (display->mode, patchExport);
    EXPECT_FALSE (display->alert.isVisible());
}

TEST_F (DisplayTest, FailedExportSaysSoAndStaysOnTheExportPage)
{
    openSong (10);
    display->setMode (audioExport);
    display->setDestinationFolder (folder.folder);
    // The look of a running export, set by hand: browse button hidden, progress bar shown.
    display->browseButton.setVisible (false);
    display->progressBar.setVisible (true);

    display->renderer.sendActionMessage ("exportFailed");
    pump (100);
    EXPECT_EQ (display->alert.text, "Audio export failed.");
    // The failure alert puts the page back in its idle look at once, so browse is shown and the
    // progress bar hidden again.
    EXPECT_TRUE (display->browseButton.isVisible()) << "back to the idle look, ready for another try";
    EXPECT_FALSE (display->progressBar.isVisible());

    pump (1600);
    EXPECT_TRUE (display->alert.isVisible()) << "shown for three seconds";
    // When the failure alert goes, it sends nothing to alertLog and the page stays on export.
    pump (1500);
    EXPECT_FALSE (display->alert.isVisible());
    EXPECT_EQ (display->mode, audioExport);
    EXPECT_TRUE (alertLog.messages.isEmpty());
}

TEST_F (DisplayTest, OptionButtonsSetTheRenderer)
{
    openSong (10);
    display->setMode (audioExport);
    auto& d = *display;
    auto& r = d.renderer;
    // Format 0, shown by the WAV button, is the default, with 48 kHz, 16 bits, stereo and the
    // tolvex patch format already selected.
    EXPECT_EQ (r.format, 0);
    EXPECT_EQ (r.sampleRate, 48000u);
    EXPECT_EQ (r.bitDepth, 16u);
    EXPECT_FALSE (r.multiTrack);
    for (auto* b : { &d.wavButton, &d.rate48Button, &d.depth16Button, &d.stereoButton, &d.tolvexButton })
        EXPECT_TRUE (b->getToggleState()) << b->getName();

    // Format buttons act as a radio group: choosing FLAC sets format 2 and clears the others, and
    // clicking WAV when it is already chosen keeps it chosen.
    click (d.aiffButton);
    click (d.flacButton);
    EXPECT_EQ (r.format, 2);
    click (d.wavButton);
    EXPECT_EQ (r.format, 0);
    EXPECT_FALSE (d.flacButton.getToggleState());
    click (d.wavButton);
    EXPECT_TRUE (d.wavButton.getToggleState()) << "clicking the selected button keeps it selected";
    EXPECT_EQ (r.format, 0);

    click (d.rate96Button);
    click (d.depth24Button);
    click (d.multiButton);
    EXPECT_EQ (r.sampleRate, 96000u);
    EXPECT_EQ (r.bitDepth, 24u);
    EXPECT_TRUE (r.multiTrack);
    EXPECT_FALSE (d.rate48Button.getToggleState());
    click (d.rate44Button);
    EXPECT_EQ (r.sampleRate, 44100u);
    click (d.stereoButton);
    EXPECT_FALSE (r.multiTrack);

    // The patch page's buttons set the Exporter's format, not the renderer's.
    d.setMode (patchExport);
    click (d.deflemaskButton);
    EXPECT_EQ (patches.format, Exporter::dmpFormat);
    click (d.tolvexButton);
    EXPECT_EQ (patches.format, Exporter::repatchFormat);
}

TEST_F (DisplayTest, ExportNeedsAnExistingDestination)
{
    openSong (10);
    display->setMode (audioExport);
    // No destination has been chosen, so Export refuses with an alert, keeps the idle look and
    // starts no render thread.
    click (display->exportButton);
    EXPECT_EQ (display->alert.text, "Please select a destination folder!");
    EXPECT_TRUE (display->browseButton.isVisible());
    EXPECT_FALSE (display->progressBar.isVisible());
    EXPECT_FALSE (display->renderer.isThreadRunning());

    display->alert.setVisible (false);
    // A folder that does not exist is refused in the same way.
    display->setDestinationFolder (folder.file ("gone"));
    click (display->exportButton);
    EXPECT_TRUE (display->alert.isVisible());
    EXPECT_FALSE (display->progressBar.isVisible());
}

TEST_F (DisplayTest, ExportRendersTheSongThenReturnsToTheTrackPage)
{
    openSong (2);
    display->setMode (audioExport);
    const auto out = folder.file ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());
    // Choosing a folder shows its path both on the browse button and in the progress bar's text.
    display->setDestinationFolder (out);
    EXPECT_EQ (display->browseButton.getButtonText(), out.getFullPathName());
    EXPECT_EQ (display->progressBar.text, out.getFullPathName());

    click (display->exportButton);
    EXPECT_FALSE (display->browseButton.isVisible());
    EXPECT_TRUE (display->progressBar.isVisible());

    // The render runs on its own thread, so the loop polls for up to 200 rounds until the alert
    // reports the result.
    for (int i = 0; i < 200 && display->alert.text.isEmpty(); ++i)
        pump (50);
    EXPECT_EQ (display->alert.text, "Audio export done.");
    // The output file is named after the song, with the .wav extension of the default format.
    EXPECT_TRUE (out.getChildFile ("song.wav").existsAsFile());
    EXPECT_FLOAT_EQ (display->progressBar.progress, 1.0f);

    pump (2200);
    EXPECT_EQ (display->mode, info);

    display->setMode (audioExport);
    EXPECT_TRUE (display->browseButton.isVisible()) << "the page opens in its idle look";
    EXPECT_EQ (display->browseButton.getButtonText(), out.getFullPathName()) << "and keeps the chosen folder";
}

TEST_F (DisplayTest, AnimationIsPaintedOnlyOnItsPage)
{
    const auto& strip = display->splashStrip;
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getWidth(), 420);
    // The strip holds 61 frames of 66 pixels stacked top to bottom, one for each splashFrame value
    // from 0 to 60.
    EXPECT_EQ (strip.getHeight(), 61 * 66);

    auto image = snapshot (*display);
    int differing = 0;
    // Every third pixel of the display, offset by (2, 2), must equal frame 0 at the top of the
    // strip.
    for (int y = 0; y < 63; y += 3)
        for (int x = 0; x < 419; x += 3)
            differing += image.getPixelAt (x + 2, y + 2) != strip.getPixelAt (x, y);
    EXPECT_EQ (differing, 0) << "frame 0 at (2, 2)";

    openSong (1);
    display->setMode (info);
    image = snapshot (*display);
    int painted = 0;
    // On the info page, with the tag lines still empty, no pixel in the top 30 rows may have any
    // alpha.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 421; ++x)
            painted += image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_EQ (painted, 0) << "no animation left behind the (still empty) tag lines";
}

// The time readout and bar read what the audio thread publishes, never the
// song it is playing: one thread renders while the message thread refreshes
// the display as its timer does. Under ThreadSanitizer this reports nothing.
TEST_F (DisplayTest, TheTimeReadoutReadsThePublishedStateWhileAnotherThreadRenders)
{
    openSong (30);
    player.control().setPlaying (true);
    std::atomic<bool> stop { false };
    // This thread stands in for the audio device, rendering 512-sample blocks until stop is set.
    std::thread audio ([&] {
        std::vector<float> l (512), r (512);
        while (! stop)
            player.renderer().renderBlock (l.data(), r.data(), 512);
    });

    double last = -1;
    bool moved = false;
    for (int i = 0; i < 200; ++i)
    {
        display->updateSmpte();
        display->updateTimeBar();
        const double shown = display->timeBar.playPosition;
        // moved turns true as soon as one read shows a larger position than the read before it.
        moved = moved || (last >= 0 && shown > last);
        last = shown;
        // A seek to 15 s halfway through makes the display read the published state while a seek
        // is under way.
        if (i == 100)
            player.control().beginSeek (15.0);
        // The pause gives the rendering thread time to advance between reads.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (moved);
    // Playback of a 30 s song must have moved the readout off zero by the end.
    EXPECT_NE (display->elapsedLabel.getText(), "00:00:000");
}

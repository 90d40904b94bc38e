#include "GUI/Display.h"

#include "BinaryData.h"
#include "Engine/PlayerControl.h"
#include "Export/Exporter.h"
#include "GUI/LCDStyle.h"
#include "GUI/RepaintPump.h"
#include "GUI/SkinImage.h"

#include <cmath>
#include <iostream>

namespace
{
enum RadioGroup
{
    formatGroup = 1,
    sampleRateGroup = 2,
    bitDepthGroup = 3,
    channelsGroup = 4,
    patchFormatGroup = 5,
    exportWhatGroup = 6
};

// Where a release of the time bar at `fraction` of the song seeks to. The
// stream seeks only to a time before its end, so a release at or past the
// right end asks for the last moment before it: the replay runs through
// every event, then the song finishes, or wraps to its loop point, as
// playback would there. Past the left end the time is negative: the song
// restarts.
double seekTarget (double fraction, double duration)
{
    const double target = fraction * duration;
    return target < duration ? target : std::nextafter (duration, 0.0);
}

void setUpLabel (juce::Label& label, const juce::Font& font, juce::Justification justification, const juce::String& text)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, LCDStyle::foreground);
    label.setJustificationType (justification);
    label.setText (text, juce::dontSendNotification);
}
} // namespace

Display::Display (PlayerControl& engine, Renderer& exports, Exporter& patches)
    : player (engine),
      renderer (exports),
      patchExporter (patches),
      splashStrip (juce::ImageCache::getFromMemory (BinaryData::splash_png, BinaryData::splash_pngSize)),
      lcdFont (LCDStyle::lcdFont())
{
    const auto top = juce::Justification::centredTop;
    const auto left = juce::Justification::topLeft;
    const auto centred = juce::Justification::centred;

    setUpLabel (infoLabel, lcdFont, top, {});
    setUpLabel (titleLabel, LCDStyle::titleFont(), top, {});
    setUpLabel (elapsedLabel, lcdFont, left, "00:00:000");
    setUpLabel (remainingLabel, lcdFont, left, "-00:00:000");
    setUpLabel (patchFormatLabel, lcdFont, top, "PATCH DRAG'N'DROP EXPORT FORMAT");
    setUpLabel (speedLabel, lcdFont, left, "x1.00");
    setUpLabel (stateLabel, lcdFont, top, "STOPPED");
    for (auto* c : std::initializer_list<juce::Component*> { &infoLabel, &titleLabel, &elapsedLabel, &remainingLabel,
                                                             &patchFormatLabel, &speedLabel, &volume, &stateLabel })
        addAndMakeVisible (c);
    setUpTrackListParts();

    timeBar.addActionListener (this);
    addAndMakeVisible (timeBar);

    setUpLabel (formatLabel, lcdFont, centred, "FORMAT");
    setUpLabel (sampleRateLabel, lcdFont, centred, "SAMPLERATE");
    setUpLabel (bitDepthLabel, lcdFont, centred, "BITDEPTH");
    setUpLabel (channelsLabel, lcdFont, centred, "CHANNELS");
    setUpLabel (destinationLabel, lcdFont, centred, "DESTINATION");
    setUpLabel (proceedLabel, lcdFont, centred, "PROCEED");
    for (auto* c : std::initializer_list<juce::Component*> { &formatLabel, &sampleRateLabel, &bitDepthLabel,
                                                             &channelsLabel, &destinationLabel, &proceedLabel })
        addAndMakeVisible (c);

    // Option buttons: one selected per group, starting at the renderer's and
    // the patch exporter's own defaults.
    const std::pair<LCDButton*, int> options[] = {
        { &wavButton, formatGroup },         { &aiffButton, formatGroup },        { &flacButton, formatGroup },
        { &rate44Button, sampleRateGroup },  { &rate48Button, sampleRateGroup },  { &rate88Button, sampleRateGroup },
        { &rate96Button, sampleRateGroup },  { &depth16Button, bitDepthGroup },   { &depth24Button, bitDepthGroup },
        { &stereoButton, channelsGroup },    { &multiButton, channelsGroup },     { &tolvexButton, patchFormatGroup },
        { &deflemaskButton, patchFormatGroup },
    };
    for (auto [button, group] : options)
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (group);
    }
    for (auto* button : { &wavButton, &rate48Button, &depth16Button, &stereoButton, &tolvexButton })
        button->setToggleState (true, juce::dontSendNotification);

    // The current track or the whole list: shown on the export page only
    // while a list is open, so the page of a song opened alone is unchanged.
    for (auto* button : { &trackButton, &listButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (exportWhatGroup);
        button->addListener (this);
        addChildComponent (button);
    }
    trackButton.setToggleState (true, juce::dontSendNotification);

    for (auto* button : { &wavButton, &aiffButton, &flacButton, &rate44Button, &rate48Button, &rate88Button,
                          &rate96Button, &depth16Button, &depth24Button, &stereoButton, &multiButton, &tolvexButton,
                          &deflemaskButton, &cancelButton, &exportButton, &browseButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    addChildComponent (progressBar);

    setMode (splash);

    renderer.addActionListener (this);
    alert.addActionListener (this);
    // Added last, so it lies above every other child.
    addChildComponent (alert);
}

Display::~Display()
{
    renderer.removeActionListener (this);
}

void Display::setMode (DisplayMode newMode)
{
    if (newMode == audioExport && player.song() == nullptr)
    {
        alert.show ("Please, open a VGM/VGZ file first!", {}, warningDelayMs);
        return;
    }

    mode = newMode;
    if (mode < info || mode > playbackSettings)
        return;

    const bool onInfo = mode == info;
    const bool onExport = mode == audioExport;
    const bool onPatch = mode == patchExport;

    for (auto* c : std::initializer_list<juce::Component*> { &infoLabel, &titleLabel })
        c->setVisible (onInfo);
    for (auto* c : std::initializer_list<juce::Component*> { &patchFormatLabel, &tolvexButton, &deflemaskButton })
        c->setVisible (onPatch);
    for (auto* c : std::initializer_list<juce::Component*> { &elapsedLabel, &remainingLabel, &timeBar, &stateLabel,
                                                             &speedLabel, &volume, &trackPositionLabel })
        c->setVisible (onInfo || onPatch);
    trackListPage.setVisible (mode == trackList);
    settingsPage.setVisible (mode == playbackSettings);
    for (auto* c : std::initializer_list<juce::Component*> {
             &formatLabel, &sampleRateLabel, &bitDepthLabel, &channelsLabel, &destinationLabel, &proceedLabel,
             &wavButton, &aiffButton, &flacButton, &rate44Button, &rate48Button, &rate88Button, &rate96Button,
             &depth16Button, &depth24Button, &stereoButton, &multiButton, &cancelButton, &exportButton,
             &browseButton })
        c->setVisible (onExport);
    progressBar.setVisible (false);
    showListChoice();

    // The animation ticks only while it is shown.
    if (mode == splash)
    {
        splashFrame = 0;
        startTimer (splashIntervalMs);
    }
    else
    {
        stopTimer();
    }

    // Only the animation is painted by the display itself; any switch may
    // add or remove it.
    repaint();
}

juce::String Display::formatTime (double seconds)
{
    const double whole = std::trunc (seconds);
    const auto minutes = (int) (seconds / 60.0);
    const auto secs = (int) whole % 60;
    const auto millis = (int) ((seconds - whole) * 1000.0);
    return juce::String::formatted ("%02d:%02d:%03d", minutes, secs, millis);
}

namespace
{
// The play state the audio thread last published, when it belongs to the
// song now open; a song the audio thread has not taken over yet is at its
// start.
PlayerState currentSongState (const PlayerControl& player)
{
    auto state = player.published();
    if (state.song != player.song())
        state = PlayerState { player.song(), 0, 0, 0, false, false, state.blocks, state.changesPending, state.playing, state.paused };
    return state;
}
} // namespace

void Display::updateSmpte()
{
    const auto state = currentSongState (player);
    elapsedLabel.setText (formatTime (state.position), juce::dontSendNotification);
    remainingLabel.setText ("-" + formatTime (player.song()->duration - state.position), juce::dontSendNotification);
}

void Display::updateTimeBar()
{
    const auto state = currentSongState (player);
    const double duration = player.song()->duration;
    const double position = state.seeking ? state.seekTarget : state.position;
    // A song of no length has no position to show; the marker stays at the start.
    timeBar.playPosition = duration > 0 ? (float) (position / duration) : 0.0f;
    // A seek still on its way to the audio thread, or being replayed, keeps
    // the requested marker.
    if (state.seeking || state.changesPending)
        return;
    timeBar.seekPending = false;
    timeBar.repaintIfMoved();
}

void Display::updateInfo()
{
    const auto& stream = *player.song();
    const VGMInfo empty;
    const auto& tags = stream.file != nullptr && stream.file->trackInfo != nullptr ? *stream.file->trackInfo : empty;
    infoLabel.setText (tags.author + " - " + tags.gameName, juce::dontSendNotification);
    titleLabel.setText (tags.trackName, juce::dontSendNotification);
}

void Display::paint (juce::Graphics& g)
{
    if (mode != splash)
        return;
    const float deviceScale = SkinImage::deviceScaleOf (g);
    const int wholeScale = juce::roundToInt (deviceScale);
    if (wholeScale > 1 && std::abs (deviceScale - (float) wholeScale) < 0.01f && splashStrip.isValid())
    {
        // The animation's dots are squares on whole pixels. On a screen with
        // a whole number of device pixels per panel pixel each pixel of the
        // frame becomes a block of device pixels, copied rather than
        // resampled, so the dots stay square, sharp and evenly spaced (drawn
        // at that size they would be exactly these blocks).
        if (enlargedSplashFrame != splashFrame || enlargedSplashScale != wholeScale)
        {
            enlargedSplash = SkinImage::enlargePixels (
                splashStrip, { 0, splashFrame * splashFrameHeight, splashFrameWidth, splashFrameHeight }, wholeScale);
            enlargedSplashFrame = splashFrame;
            enlargedSplashScale = wholeScale;
        }
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / (float) wholeScale));
        g.drawImageAt (enlargedSplash, 2 * wholeScale, 2 * wholeScale);
        return;
    }
    g.drawImage (splashStrip, 2, 2, splashFrameWidth, splashFrameHeight,
                 0, splashFrame * splashFrameHeight, splashFrameWidth, splashFrameHeight);
}

void Display::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    infoLabel.setBounds (0, 0, w, 15);
    patchFormatLabel.setBounds (0, 0, w, 15);
    titleLabel.setBounds (0, 12, w, 21);
    elapsedLabel.setBounds (12, 34, 70, 15);
    remainingLabel.setBounds (w - 70, 34, 70, 15);
    stateLabel.setBounds (176, h - 16, 70, 15);
    speedLabel.setBounds (274, h - 16, 42, 15);
    volume.setBounds (313, h - 13, 26, 9);
    timeBar.setBounds (72, 37, w - 144, 11);
    trackPositionLabel.setBounds (12, h - 16, 80, 15);
    trackListPage.setBounds (0, 0, w, h);
    settingsPage.setBounds (0, 0, w, h);

    formatLabel.setBounds (6, 2, 88, 14);
    sampleRateLabel.setBounds (102, 2, 117, 14);
    bitDepthLabel.setBounds (226, 2, 54, 14);
    channelsLabel.setBounds (288, 2, 127, 14);
    destinationLabel.setBounds (7, 32, 276, 14);
    proceedLabel.setBounds (288, 32, 126, 14);

    wavButton.setBounds (6, 16, 28, 13);
    aiffButton.setBounds (35, 16, 28, 13);
    flacButton.setBounds (64, 16, 28, 13);
    rate44Button.setBounds (102, 16, 28, 13);
    rate48Button.setBounds (131, 16, 28, 13);
    rate88Button.setBounds (160, 16, 28, 13);
    rate96Button.setBounds (189, 16, 28, 13);
    depth16Button.setBounds (226, 16, 26, 13);
    depth24Button.setBounds (253, 16, 26, 13);
    stereoButton.setBounds (288, 16, 62, 13);
    multiButton.setBounds (351, 16, 62, 13);
    cancelButton.setBounds (351, 46, 62, 13);
    exportButton.setBounds (288, 46, 62, 13);
    browseButton.setBounds (6, 46, 273, 13);
    trackButton.setBounds (6, 32, 38, 13);
    listButton.setBounds (45, 32, 30, 13);
    tolvexButton.setBounds (138, 17, 70, 16);
    deflemaskButton.setBounds (212, 17, 70, 16);

    progressBar.setBounds (browseButton.getBounds());
    alert.setBounds (getLocalBounds().reduced (12));
}

void Display::actionListenerCallback (const juce::String& message)
{
    if (message == "seek")
    {
        seek();
    }
    else if (message.startsWith ("progress"))
    {
        progressBar.progress = message.containsChar (':')
                                   ? (float) message.fromLastOccurrenceOf (":", false, false).getDoubleValue()
                                   : 0.0f;
        progressBar.repaint();
    }
    else if (message == "exportDone")
    {
        progressBar.progress = 1.0f;
        progressBar.repaint();
        alert.show ("Audio export done.", "exportDoneAlertDismiss", resultDelayMs);
    }
    else if (message == "exportCanceled")
    {
        progressBar.progress = 1.0f;
        progressBar.repaint();
        alert.show ("Audio export aborted.", "exportAlertDismiss", resultDelayMs);
    }
    else if (message == "exportFailed")
    {
        // Nothing was written: the page goes back to its idle look, so the
        // user can pick another folder and try again.
        showExportPageIdle();
        alert.show ("Audio export failed.", {}, warningDelayMs);
    }
    else if (message.startsWith ("exportPartlyDone:"))
    {
        // A list of which some tracks could not be exported: the others are
        // in the album folder, the failed ones named on the error stream.
        const int failed = message.fromFirstOccurrenceOf (":", false, false).getIntValue();
        progressBar.progress = 1.0f;
        progressBar.repaint();
        alert.show ("Audio export done, " + juce::String (failed) + (failed == 1 ? " track" : " tracks") + " failed.",
                    "exportDoneAlertDismiss", warningDelayMs);
    }
    else if (message == "exportDoneAlertDismiss")
    {
        setMode (info);
    }
}

void Display::seek()
{
    const double duration = player.song() != nullptr ? player.song()->duration : 0.0;
    // A song of no length has nowhere to go: not even the FM reset happens.
    if (! (duration > 0))
        return;
    // The transport carries the seek out: it resets the FM synthesizer, then
    // restarts the song and fast-forwards to the target.
    if (onSeek != nullptr)
        onSeek (seekTarget (timeBar.seekPosition, duration));
}


void Display::buttonClicked (juce::Button* button)
{
    const bool exportChoice = button == &wavButton || button == &aiffButton || button == &flacButton
                              || button == &rate44Button || button == &rate48Button || button == &rate88Button
                              || button == &rate96Button || button == &depth16Button || button == &depth24Button
                              || button == &stereoButton || button == &multiButton;
    if (button == &wavButton)            renderer.format = 0;
    else if (button == &aiffButton)      renderer.format = 1;
    else if (button == &flacButton)      renderer.format = 2;
    else if (button == &rate44Button)    renderer.setSampleRate (44100);
    else if (button == &rate48Button)    renderer.setSampleRate (48000);
    else if (button == &rate88Button)    renderer.setSampleRate (88200);
    else if (button == &rate96Button)    renderer.setSampleRate (96000);
    else if (button == &depth16Button)   renderer.setBitDepth (16);
    else if (button == &depth24Button)   renderer.setBitDepth (24);
    else if (button == &stereoButton)    renderer.multiTrack = false;
    else if (button == &multiButton)     renderer.multiTrack = true;
    else if (button == &tolvexButton)    patchExporter.format = Exporter::repatchFormat;
    else if (button == &deflemaskButton) patchExporter.format = Exporter::dmpFormat;
    else if (button == &trackButton)     renderer.wholeList = false;
    else if (button == &listButton)      renderer.wholeList = true;
    else if (button == &browseButton)    browseForDestination();
    else if (button == &exportButton)    startExport();
    else if (button == &cancelButton)    cancelExport();

    if (exportChoice && onExportChoicesChanged != nullptr)
        onExportChoicesChanged();
}

void Display::browseForDestination()
{
    juce::FileChooser chooser ("Select a destination folder");
    if (! chooser.browseForDirectory())
        return;
    setDestinationFolder (chooser.getResult());
    if (onExportChoicesChanged != nullptr)
        onExportChoicesChanged();
}

void Display::setExportChoices (const ExportChoices& choices)
{
    const auto folder = renderer.destinationFolder;
    renderer.setChoices (choices);
    renderer.destinationFolder = folder;
    const std::pair<LCDButton*, bool> lit[] = {
        { &wavButton, choices.format == AudioExportOptions::wav },
        { &aiffButton, choices.format == AudioExportOptions::aiff },
        { &flacButton, choices.format == AudioExportOptions::flac },
        { &rate44Button, choices.sampleRate == 44100 },
        { &rate48Button, choices.sampleRate == 48000 },
        { &rate88Button, choices.sampleRate == 88200 },
        { &rate96Button, choices.sampleRate == 96000 },
        { &depth16Button, choices.bitDepth == 16 },
        { &depth24Button, choices.bitDepth == 24 },
        { &stereoButton, ! choices.multiTrack },
        { &multiButton, choices.multiTrack },
    };
    for (auto [button, on] : lit)
        if (on)
            button->setToggleState (true, juce::dontSendNotification);
    if (choices.folder.startsWithChar ('/'))
        setDestinationFolder (juce::File (choices.folder));
}

void Display::setDestinationFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    progressBar.text = path;
    browseButton.setButtonText (path);
    renderer.destinationFolder = path;
}

void Display::startExport()
{
    // One export at a time: the renderer's thread is busy until it ends.
    if (renderer.isThreadRunning())
        return;

    const auto destination = progressBar.text;
    if (destination.isEmpty() || ! juce::File (destination).isDirectory())
    {
        alert.show ("Please select a destination folder!", {}, warningDelayMs);
        return;
    }

    const bool wholeList = renderer.wholeList && renderer.hasList();
    if (wholeList && renderer.multiTrack)
    {
        alert.show ("Choose stereo to export a list!", {}, warningDelayMs);
        return;
    }

    browseButton.setVisible (false);
    progressBar.progress = 0.5f;
    progressBar.repaint();
    progressBar.setVisible (true);

    // Reopens the song in a fresh engine of the renderer's, so every export starts
    // at the beginning, copies the live emulation settings and starts the
    // thread. A song that cannot be reopened comes back as "exportFailed".
    // A list's tracks are opened one after another on the export thread.
    const bool started = wholeList ? renderer.startListExport (player)
                                   : renderer.startExport (player);
    if (! started)
        showExportPageIdle();
}

void Display::showListChoice()
{
    const bool shown = mode == audioExport && renderer.hasList();
    trackButton.setVisible (shown);
    listButton.setVisible (shown);
}

void Display::cancelExport()
{
    // The thread answers with "exportCanceled" at the end of its batch.
    renderer.cancelExport();
    progressBar.setVisible (false);
    setMode (info);
}

void Display::showExportPageIdle()
{
    progressBar.setVisible (false);
    browseButton.setVisible (mode == audioExport);
}

void Display::timerCallback()
{
    if (mode != splash)
        return;
    if (splashFrame > splashFrames - 2)
    {
        stopTimer();
        setMode (info);
    }
    else
    {
        ++splashFrame;
    }
    repaint();
    // Each frame of the animation on screen as it comes.
    RepaintPump::paintNow();
}

void Display::setUpTrackListParts()
{
    setUpLabel (trackPositionLabel, lcdFont, juce::Justification::topLeft, {});
    addAndMakeVisible (trackPositionLabel);
    addChildComponent (trackListPage);
    trackListPage.onBack = [this] { setMode (info); };
    addChildComponent (settingsPage);
    settingsPage.onBack = [this] { setMode (info); };
    // The bottom line leads to the settings page: its parts pass their clicks on.
    for (auto* c : std::initializer_list<juce::Component*> { &trackPositionLabel, &stateLabel, &speedLabel, &volume })
        c->setInterceptsMouseClicks (false, false);
    // The title lines lead to the list page: the labels pass their clicks on.
    infoLabel.setInterceptsMouseClicks (false, false);
    titleLabel.setInterceptsMouseClicks (false, false);
}

void Display::setTrackPosition (const juce::String& text)
{
    trackPositionLabel.setText (text, juce::dontSendNotification);
}

bool Display::showTrackList()
{
    if (trackListPage.trackCount() < 2)
        return false;
    setMode (trackList);
    return true;
}

bool Display::showPlaybackSettings()
{
    if (mode != info)
        return false;
    setMode (playbackSettings);
    return true;
}

void Display::mouseUp (const juce::MouseEvent& e)
{
    // The two title lines of the track page lead to the list, its bottom
    // line (transport state, speed, volume) to the settings.
    if (mode == info && e.getPosition().getY() < titleLabel.getBottom())
        showTrackList();
    else if (mode == info && e.getPosition().getY() >= stateLabel.getY())
        showPlaybackSettings();
}

/*
 * The main panel builds the skinned knobs, buttons, mixer and display, and feeds the audio device
 * from the shared Player. It turns button clicks, F-keys, dropped files and "open:" messages into
 * play, pause, stop and song replacement. Message-thread handlers may create the Player, while the
 * audio and timer callbacks only look it up without creating it. replaceSong loads a file
 * completely before it touches the current song, so a failed open leaves playback as it was. A
 * refresh timer runs while playing to update the time displays and stop at the song's end, and a
 * separate timer drains the Player's diagnostics.
 */
#include "MainComponent.h"

#include "Engine/Player.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "VGM/VGMLoader.h"

#include <cstdio>

namespace
{
// A cancelled dialog returns an empty File, which open() treats as nothing chosen.
juce::File chooseWithNativeDialog()
{
    // Our own file browser matches these without regard to case; the desktop
    // dialogs (GTK, Qt) match the bracketed forms in any case.
    juce::FileChooser chooser ("Select a VGM file to play...",
                               juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                               "*.vgz;*.vgm;*.[vV][gG][zZ];*.[vV][gG][mM]");
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

// Mixer channel 0-9 for F1-F10, -1 for any other key.
int functionKeyChannel (int keyCode)
{
    // A key's position in this array is its mixer channel.
    const int keys[10] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key, juce::KeyPress::F5Key, juce::KeyPress::F6Key, juce::KeyPress::F7Key, juce::KeyPress::F8Key, juce::KeyPress::F9Key, juce::KeyPress::F10Key };
    for (int c = 0; c < 10; ++c)
        if (keys[c] == keyCode)
            return c;
    return -1;
}

// Time an alert stays visible, and the interval of the diagnostics timer.
constexpr int alertDelayMs = 3000;
constexpr int diagnosticsIntervalMs = 200;
} // namespace

MainContentComponent::MainContentComponent()
    : chooseSongFile (chooseWithNativeDialog)
{
    // No inputs and two outputs; getNextAudioBlock renders only into a stereo buffer.
    setAudioChannels (0, 2);
    setLookAndFeel (&lookAndFeel);

    volumeKnob = std::make_unique<FilmStripKnob> (SkinImage::embedded ("volume_knob.png"), 41u, 51u);
    volumeKnob->setRange (0.0, 1.0);
    // The notification is asynchronous, so it arrives after the listener below is added and passes
    // the starting value to the Player.
    volumeKnob->setValue (1.0, juce::sendNotificationAsync);
    volumeKnob->addListener (this);
    addAndMakeVisible (*volumeKnob);

    speedKnob = std::make_unique<FilmStripKnob> (SkinImage::embedded ("speed_knob.png"), 32u, 36u);
    speedKnob->setRange (0.5, 1.5);
    speedKnob->setValue (1.0, juce::sendNotificationAsync);
    // A double-click with Alt held sets the speed back to 1.0.
    speedKnob->setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    speedKnob->addListener (this);
    addAndMakeVisible (*speedKnob);

    // Every button's film strip is 45 pixels high, and only the pause button toggles.
    auto makeButton = [this] (const char* fileName, unsigned int frameWidth, bool toggles)
    {
        auto button = std::make_unique<FilmStripButton> (SkinImage::embedded (fileName), frameWidth, 45u);
        button->setClickingTogglesState (toggles);
        button->addListener (this);
        addAndMakeVisible (*button);
        return button;
    };
    openButton = makeButton ("open_button.png", 42u, false);
    exportPageButton = makeButton ("export_button.png", 31u, false);
    playButton = makeButton ("play_button.png", 41u, false);
    pauseButton = makeButton ("pause_button.png", 41u, true);
    stopButton = makeButton ("stop_button.png", 41u, false);

    // The panel is cut out of the skin image at (161, 17) at the panel's size.
    backgroundPictures = SkinImage::embedded ("panel.png").getClippedImage ({ 161, 17, panelWidth, panelHeight });
    background = backgroundPictures.getImage();

    addAndMakeVisible (mixer);
    addAndMakeVisible (display);

    // Registers for the "open:" messages handled in actionListenerCallback.
    AppController::getInstance()->addActionListener (this);

    addKeyListener (this);
    setWantsKeyboardFocus (true);

    setSize (panelWidth, panelHeight);

    diagnosticsPump.startTimer (diagnosticsIntervalMs);

    // When a Player is already playing at construction, the display is brought up to date and the
    // play state is restored.
    showSongPlayingAtStart();
}

MainContentComponent::~MainContentComponent()
{
    // The LookAndFeel is detached before the members that use it are destroyed.
    setLookAndFeel (nullptr);
    // No audio callback runs after this line.
    shutdownAudio();
    // The quit sequence deletes the bus before the panel; a panel that goes
    // earlier (a test) must not stay registered with it.
    if (auto* bus = AppController::getInstanceWithoutCreating())
        bus->removeActionListener (this);
}

void MainContentComponent::paint (juce::Graphics& g)
{
    if (background.isValid() && ! g.isClipEmpty())
        backgroundPictures.drawAt (g, 0, 0);
}

void MainContentComponent::resized()
{
    // A fixed layout whose coordinates match the background picture of the panel.
    mixer.setBounds (0, 0, getWidth(), 105);
    display.setBounds (5, 120, 421, 65);
    openButton->setBounds (78, 191, 42, 45);
    exportPageButton->setBounds (115, 191, 42, 45);
    playButton->setBounds (153, 191, 41, 45);
    pauseButton->setBounds (194, 191, 41, 45);
    stopButton->setBounds (236, 191, 41, 45);
    speedKnob->setBounds (280, 200, 32, 36);
    volumeKnob->setBounds (311, 191, 41, 51);
}

void MainContentComponent::prepareToPlay (int, double sampleRate)
{
    // Without a Player nothing is set here.
    if (auto* player = Player::getInstanceWithoutCreating())
        player->setSampleRate ((uint32_t) sampleRate);
}

void MainContentComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    // The buffer is cleared first, so any early return below outputs silence.
    bufferToFill.clearActiveBufferRegion();
    auto* buffer = bufferToFill.buffer;
    // The Player is never created here: the audio thread must not allocate.
    auto* player = Player::getInstanceWithoutCreating();
    if (player == nullptr || buffer->getNumChannels() < 2)
        return;
    player->renderBlock (buffer->getWritePointer (0, bufferToFill.startSample),
                         buffer->getWritePointer (1, bufferToFill.startSample),
                         bufferToFill.numSamples,
                         &mixer);
}

void MainContentComponent::buttonClicked (juce::Button* button)
{
    if (button == openButton.get())
        open (false);
    else if (button == exportPageButton.get())
        display.setMode (audioExport);
    else if (button == playButton.get())
        play();
    else if (button == pauseButton.get())
        pause();
    else if (button == stopButton.get())
        stop();
}

void MainContentComponent::sliderValueChanged (juce::Slider* slider)
{
    auto& player = *Player::getInstance();
    if (slider == speedKnob.get())
    {
        // Above the middle the knob covers 1.33 to 2.0, so 1.5 plays twice as fast.
        const double v = slider->getValue();
        // Example: v = 1.5 gives 2.0, v = 1.01 gives about 1.35, and v = 1.0 stays 1.0. Speeds
        // between 1.0 and 1.33 are therefore skipped.
        const double speed = v <= 1.0 ? v : v * 4.0 / 3.0;
        player.speed = speed;
        display.speedLabel.setText (juce::String::formatted ("x%.2f", speed), juce::dontSendNotification);
    }
    else if (slider == volumeKnob.get())
    {
        const auto level = (float) slider->getValue();
        // The display's volume indicator follows the knob, and the Player receives the same level.
        display.volume.level = level;
        display.volume.repaint();
        player.mainLevel = level;
    }
}

void MainContentComponent::actionListenerCallback (const juce::String& message)
{
    // Everything after the prefix is the path: a file name may contain ':'.
    if (message.startsWith ("open:"))
        replaceSong (juce::File (message.substring (5)), OpenedFrom::message, false);
}

bool MainContentComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A single name that is not a song refuses the whole drag.
    for (const auto& path : files)
        if (! isVGMFileName (path))
            return false;
    return true;
}

void MainContentComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    // Only the last of several dropped files is opened.
    replaceSong (juce::File (files[files.size() - 1]), OpenedFrom::drop, false);
}

bool MainContentComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int c = functionKeyChannel (key.getKeyCode());
    if (c < 0)
        return false;
    // Shift with an F-key toggles that channel's solo; the key alone toggles its mute.
    auto& flags = key.getModifiers().isShiftDown() ? mixer.solos : mixer.mutes;
    flags[(size_t) c] = ! flags[(size_t) c];
    mixer.updateMutesAndSolos();
    return true;
}

void MainContentComponent::timerCallback()
{
    auto* player = Player::getInstanceWithoutCreating();
    // Nothing is refreshed until a song is loaded.
    if (player == nullptr || player->stream == nullptr)
        return;
    if (player->playing)
    {
        display.updateSmpte();
        display.updateTimeBar();
    }
    const auto state = player->published();
    // Stops only when the published state refers to the current stream, so a stale state from a
    // replaced song never stops the new one.
    if (state.song == player->stream.get() && state.finished && ! state.changesPending)
        stop();
}

void MainContentComponent::open (bool playAfterOpening)
{
    // The previous label is kept so that a cancelled or failed open can restore it.
    const auto previousState = display.stateLabel.getText();
    setStateText ("opening");
    const auto file = chooseSongFile != nullptr ? chooseSongFile() : juce::File();
    if (file == juce::File() || ! replaceSong (file, OpenedFrom::dialog, playAfterOpening))
        display.stateLabel.setText (previousState, juce::dontSendNotification);
}

void MainContentComponent::play()
{
    auto& player = *Player::getInstance();
    // Pressing play with nothing loaded opens the dialog and plays the chosen song.
    if (player.stream == nullptr)
    {
        open (true);
        return;
    }
    player.playing = true;
    // If pause was on, its click handler runs now and resumes.
    pauseButton->setToggleState (false, juce::sendNotification);
    setStateText ("playing");
    startTimerHz (refreshRateHz);
}

void MainContentComponent::pause()
{
    auto& player = *Player::getInstance();
    // Pausing while nothing plays only undoes the toggle the click made.
    if (! player.playing)
    {
        pauseButton->setToggleState (false, juce::dontSendNotification);
        return;
    }
    // The click has already flipped the toggle, so its state is the new pause state.
    player.paused = pauseButton->getToggleState();
    setStateText ("paused");
    if (player.paused)
    {
        display.setMode (patchExport);
        // Patch files are written from the held song's registers.
        writePatchFiles();
    }
    else
    {
        display.setMode (info);
        setStateText ("playing");
    }
}

void MainContentComponent::stop()
{
    auto& player = *Player::getInstance();
    if (player.stream == nullptr)
        return;
    // Stopping an already stopped song goes back to its start; stopping a
    // playing or paused one keeps the position.
    if (! player.playing)
    {
        player.resetSynth();
        player.rewind();
    }
    player.paused = false;
    display.setMode (info);
    player.playing = false;
    // This calls pause(), which sees playing false and only clears the toggle.
    pauseButton->setToggleState (false, juce::sendNotification);
    stopTimer();
    setStateText ("stopped");
    display.updateSmpte();
    display.updateTimeBar();
}

void MainContentComponent::playLaunchedSong (const juce::File& file)
{
    replaceSong (file, OpenedFrom::message, true);
}

void MainContentComponent::showSongPlayingAtStart()
{
    const auto* player = Player::getInstanceWithoutCreating();
    if (player == nullptr || player->stream == nullptr || ! player->playing)
        return;
    display.updateInfo();
    play();
}

bool MainContentComponent::replaceSong (const juce::File& file, OpenedFrom from, bool playAfterOpening)
{
    auto& player = *Player::getInstance();
    // Read and decode first: a file that cannot be opened must not stop,
    // rewind or replace the song that is loaded.
    auto loaded = loadVGMStream (file, (double) player.chipRate, player.vgmRate / 44100.0);
    if (! loaded.ok())
    {
        std::fprintf (stderr, "Cannot open %s: %s\n", file.getFullPathName().toRawUTF8(), loaded.error.toRawUTF8());
        std::fflush (stderr);
        display.alert.show ("Cannot open file: " + loaded.error, {}, alertDelayMs);
        return false;
    }

    const bool wasPlaying = player.playing;
    // Stopping a playing song keeps its position, so nothing is rewound before the stream is
    // swapped.
    if (wasPlaying)
        stop();
    // Only songs opened from the dialog are rewound, both before and after the stream is swapped.
    if (from == OpenedFrom::dialog)
        rewindFM();
    player.setStream (std::move (loaded.stream));
    if (from == OpenedFrom::dialog)
        rewindFM();
    display.updateInfo();
    // A drop leaves the state label as it was.
    if (from != OpenedFrom::drop)
        setStateText ("stopped");
    // Playing resumes with the new song when the old one was playing, or when the caller asked for
    // it.
    if (wasPlaying || playAfterOpening)
        play();
    return true;
}

void MainContentComponent::rewindFM()
{
    auto& player = *Player::getInstance();
    // With a stream loaded this seeks to its start; without one only the synth is reset.
    if (player.stream != nullptr)
        player.beginSeek (0.0);
    else
        player.resetSynth();
}

void MainContentComponent::writePatchFiles()
{
    auto& player = *Player::getInstance();
    // Waits for a block that began before the pause: from the next block on
    // the song holds, so no register write changes the patches being read.
    // Without a running audio device nothing writes the registers anyway.
    player.waitForNextBlock (50);
    auto& exporter = *Exporter::getInstance();
    exporter.synth = &player.synth;
    // For each FM channel one repatch file and one DMP file are written, and the channel's scope
    // remembers the files' base name.
    for (unsigned char channel = 0; channel < Mixer::numFmChannels; ++channel)
    {
        exporter.createRepatchFile (channel);
        exporter.createDmpFile (channel);
        mixer.strips[channel]->scope.patchBaseName = exporter.getPatchBaseName (channel);
    }
}

void MainContentComponent::setStateText (const juce::String& state)
{
    display.stateLabel.setText (state.toUpperCase(), juce::dontSendNotification);
}

void MainContentComponent::DiagnosticsPump::timerCallback()
{
    // Runs on the message thread every 200 ms, once a Player exists.
    if (auto* player = Player::getInstanceWithoutCreating())
        player->drainDiagnostics();
}

#include "App/MainComponent.h"

#include "Base/Diagnostics.h"
#include "Engine/Engine.h"
#include "GUI/RepaintPump.h"
#include "Library/PlaylistText.h"
#include "VGM/VGMLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
#endif

namespace
{
// Songs, playlists and packs in any letter case, and folders.
bool isDroppableName (const juce::String& path)
{
    return isVGMFileName (path) || hasPlaylistExtension (path) || path.endsWithIgnoreCase (".zip")
           || juce::File::createFileWithoutCheckingPath (path).isDirectory();
}

// Why the sound system cannot open its default output, in its own words; empty
// when it can. The framework words some failures its own way ("no channels"
// for an ALSA device it could not even query).
juce::String defaultOutputError (const juce::String& deviceType)
{
#if JUCE_LINUX
    if (deviceType == "ALSA")
    {
        snd_pcm_t* pcm = nullptr;
        const int error = snd_pcm_open (&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (error < 0)
            return snd_strerror (error);
        snd_pcm_close (pcm);
    }
#else
    juce::ignoreUnused (deviceType);
#endif
    return {};
}

// Mixer channel 0-9 for F1-F10, -1 for any other key.
int functionKeyChannel (int keyCode)
{
    const int keys[10] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key, juce::KeyPress::F5Key, juce::KeyPress::F6Key, juce::KeyPress::F7Key, juce::KeyPress::F8Key, juce::KeyPress::F9Key, juce::KeyPress::F10Key };
    for (int c = 0; c < 10; ++c)
        if (keys[c] == keyCode)
            return c;
    return -1;
}

// Long enough to be read over the start-up animation, or after the player
// has paused by itself.
constexpr int soundDeviceAlertDelayMs = 6000;
constexpr int soundDeviceWatchMs = 250;

// The audio thread's end of a list's track, after each block: what the
// block rendered of the song (as the player published it), handed to the
// gate.
void endTrackAfterBlock (const PlayerControl& player, TrackEndGate& gate, float* left, float* right, int numSamples)
{
    if (! player.isPlaying() || player.isPaused())
        return;
    const auto state = player.published();
    if (state.song == nullptr || state.seeking)
        return;
    gate.afterBlock (left, right, numSamples, state.song, state.loopCount, state.finished);
}

// The speed knob's position for a playing speed: below the middle the speed
// itself, above it three quarters of it (see sliderValueChanged). A speed
// the knob cannot give (between 1 and 4/3) goes to the lowest above 1.
double speedKnobPosition (double speed)
{
    if (speed <= 1.0)
        return juce::jmax (speed, 0.5);
    return juce::jlimit (std::nextafter (1.0, 2.0), 1.5, speed * 0.75);
}
} // namespace

MainContentComponent::MainContentComponent (Engine& engine, AppController& bus, Exporter& patches)
    : player (engine.control()),
      renderSide (engine.renderer()),
      mixer (engine.control(), patches),
      display (engine.control(), renderer, patches),
      transport (engine.control(), renderer, bus, patches, *this)
{
    soundOutput.openDevice = [this] { return openDefaultOutput(); };
    soundOutput.closeDevice = [this] { closeDefaultOutput(); };
    setLookAndFeel (&lookAndFeel);

    volumeKnob = std::make_unique<FilmStripKnob> (SkinImage::embedded ("volume_knob.png"), 41u, 51u);
    volumeKnob->setRange (0.0, 1.0);
    volumeKnob->setValue (1.0, juce::sendNotificationAsync);
    volumeKnob->addListener (this);
    addAndMakeVisible (*volumeKnob);

    speedKnob = std::make_unique<FilmStripKnob> (SkinImage::embedded ("speed_knob.png"), 32u, 36u);
    speedKnob->setRange (0.5, 1.5);
    speedKnob->setValue (1.0, juce::sendNotificationAsync);
    speedKnob->setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    speedKnob->addListener (this);
    addAndMakeVisible (*speedKnob);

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

    backgroundPictures = SkinImage::embedded ("panel.png").getClippedImage ({ 161, 17, panelWidth, panelHeight });
    background = backgroundPictures.getImage();

    addAndMakeVisible (mixer);
    addAndMakeVisible (display);

    addKeyListener (this);
    setWantsKeyboardFocus (true);

    setSize (panelWidth, panelHeight);

    setUpDisplay();

    transport.showSongPlayingAtStart();
}

MainContentComponent::~MainContentComponent()
{
    setLookAndFeel (nullptr);
    // No audio callback runs after this line.
    shutdownAudio();
    deviceManager.removeAudioCallback (&outputPlayer);
}

void MainContentComponent::paint (juce::Graphics& g)
{
    panelHidden = false;
    if (refreshOwed)
    {
        refreshOwed = false;
        keepRefreshing();
    }
    if (background.isValid() && ! g.isClipEmpty())
        backgroundPictures.drawAt (g, 0, 0);
}

void MainContentComponent::resized()
{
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

void MainContentComponent::startSoundDevice()
{
    const auto error = soundOutput.start();
    if (error.isEmpty())
    {
        soundDeviceWatch.startTimer (soundDeviceWatchMs);
        // With nothing to play yet the device has only been tried; play
        // opens it again.
        if (! player.isPlaying())
            releaseIdleSoundDevice();
        return;
    }
    reportSoundDeviceProblem (error);
    transport.soundDeviceFailed();
}

void MainContentComponent::watchSoundDevice()
{
    if (! soundOutput.checkStalled())
        return;
    // Closed now: nothing to watch until it opens again.
    soundDeviceWatch.stopTimer();
    // The song holds where the device left it; play goes on from there.
    if (player.isPlaying() && ! transport.isPaused())
        transport.setPaused (true);
    reportSoundDeviceProblem ("the device stopped responding");
}

void MainContentComponent::shutdownAudio()
{
    soundOutput.stop();
    soundDeviceWatch.stopTimer();
    outputPlayer.setSource (nullptr);
    juce::AudioAppComponent::shutdownAudio();
}

bool MainContentComponent::ensureSoundDevice()
{
    const auto error = soundOutput.open();
    if (error.isEmpty())
    {
        if (soundOutput.isOpen() && ! soundDeviceWatch.isTimerRunning())
            soundDeviceWatch.startTimer (soundDeviceWatchMs);
        return true;
    }
    reportSoundDeviceProblem (error);
    return false;
}

void MainContentComponent::releaseIdleSoundDevice()
{
    soundOutput.release();
    soundDeviceWatch.stopTimer();
}

void MainContentComponent::reportSoundDeviceProblem (const juce::String& cause)
{
    const auto text = "No sound device: " + cause;
    juce::String where;
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        const auto names = type->getDeviceNames (false);
        const auto name = names[juce::jmax (0, type->getDefaultDeviceIndex (false))];
        where = " (" + type->getTypeName() + (name.isNotEmpty() ? " output \"" + name + "\")" : ")");
    }
    Diagnostics::line ((text + where).toRawUTF8());
    display.alert.show (text, {}, soundDeviceAlertDelayMs);
}

juce::String MainContentComponent::openDefaultOutput()
{
    auto error = deviceManager.initialise (0, 2, nullptr, true);
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        error = "no output device found";
    if (error.isNotEmpty())
    {
        deviceManager.closeAudioDevice();
        const auto cause = defaultOutputError (deviceManager.getCurrentAudioDeviceType());
        return cause.isNotEmpty() ? cause : error;
    }
    outputPlayer.setSource (this);
    deviceManager.addAudioCallback (&outputPlayer);
    return {};
}

void MainContentComponent::closeDefaultOutput()
{
    // Waits for the device's thread, if it still runs; no block comes after.
    deviceManager.closeAudioDevice();
}

void MainContentComponent::prepareToPlay (int, double sampleRate)
{
    player.setSampleRate ((uint32_t) sampleRate);
}

void MainContentComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    soundOutput.blockRendered();
    bufferToFill.clearActiveBufferRegion();
    auto* buffer = bufferToFill.buffer;
    if (buffer->getNumChannels() < 2)
        return;
    float* left = buffer->getWritePointer (0, bufferToFill.startSample);
    float* right = buffer->getWritePointer (1, bufferToFill.startSample);
    renderSide.renderBlock (left, right, bufferToFill.numSamples, &mixer);
    endTrackAfterBlock (player, transport.album.gate, left, right, bufferToFill.numSamples);
}

void MainContentComponent::buttonClicked (juce::Button* button)
{
    if (button == openButton.get())
        transport.open (false);
    else if (button == exportPageButton.get())
        display.setMode (audioExport);
    else if (button == playButton.get())
        transport.play();
    else if (button == pauseButton.get())
        transport.pause (pauseButton->getToggleState());
    else if (button == stopButton.get())
        transport.stop();
}

void MainContentComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == speedKnob.get())
    {
        // Above the middle the knob covers 1.33 to 2.0, so 1.5 plays twice as fast.
        const double v = slider->getValue();
        const double speed = v <= 1.0 ? v : v * 4.0 / 3.0;
        player.setSpeed (speed);
        display.speedLabel.setText (juce::String::formatted ("x%.2f", speed), juce::dontSendNotification);
        if (settings != nullptr)
            settings->setSpeed (speed);
    }
    else if (slider == volumeKnob.get())
    {
        transport.volumeTurned (slider->getValue());
    }
}

bool MainContentComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (! isDroppableName (path))
            return false;
    return true;
}

void MainContentComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> items;
    for (const auto& path : files)
        items.add (juce::File (path));
    transport.openDropped (items);
}

bool MainContentComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (trackKeyPressed (key))
        return true;
    const int c = functionKeyChannel (key.getKeyCode());
    if (c < 0)
        return false;
    auto& flags = key.getModifiers().isShiftDown() ? mixer.solos : mixer.mutes;
    flags[(size_t) c] = ! flags[(size_t) c];
    mixer.updateMutesAndSolos();
    return true;
}

void MainContentComponent::timerCallback()
{
    player.drainDiagnostics();
    if (player.song() == nullptr)
    {
        stopTimer();
        if (! player.isPlaying())
            releaseIdleSoundDevice();
        return;
    }
    const bool playing = player.isPlaying();

    // A hidden or minimised window paints nothing; the audio goes on. (A
    // panel on no window at all, not yet shown, paints nowhere whatever it
    // is asked, and is kept up to date.) Whether it is minimised is a
    // question to the window system, which waits for its answer: it is asked
    // about once a second, and a paint (the window shown again) ends the
    // hidden state at once.
    if (--ticksToShowingCheck <= 0)
    {
        ticksToShowingCheck = refreshRateHz;
        panelHidden = getPeer() != nullptr && ! isShowing();
    }
    if (panelHidden)
    {
        refreshOwed = true;
    }
    else
    {
        if (playing)
        {
            display.updateSmpte();
            display.updateTimeBar();
        }
        // Paused, held notes go on sounding and their scopes go on moving;
        // a scope whose ring did not change is left as drawn.
        mixer.repaintChangedScopes();
        // On screen now, at this refresh's rate, rather than at the next
        // tick of whatever paints the window.
        RepaintPump::paintNow();
    }

    if (playing)
        transport.poll();

    if (playing || player.published().changesPending)
    {
        quietTicks = 0;
    }
    else if (++quietTicks >= settleTicks)
    {
        stopTimer();
        // The song has stopped and its last block is shown: the device has
        // written silence since, and closes until play opens it again.
        releaseIdleSoundDevice();
    }
}

void MainContentComponent::keepRefreshing()
{
    quietTicks = 0;
    if (! isTimerRunning())
    {
        ticksToShowingCheck = 0;
        startTimerHz (refreshRateHz);
    }
}

bool MainContentComponent::trackKeyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::fastForwardKey)
        transport.nextTrack();
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::rewindKey)
        transport.previousTrack();
    else if (code == juce::KeyPress::playKey)
        transport.playPause();
    else if (code == juce::KeyPress::stopKey)
        transport.stop();
    else if (key == juce::KeyPress ('l') || key == juce::KeyPress ('L'))
    {
        if (display.mode == trackList)
            display.setMode (info);
        else if (display.mode == info)
            display.showTrackList();
    }
    else if (key == juce::KeyPress ('s') || key == juce::KeyPress ('S'))
    {
        if (display.mode == playbackSettings)
            display.setMode (info);
        else
            display.showPlaybackSettings();
    }
    else if (display.mode == playbackSettings && ! key.getModifiers().isAltDown()
             && ! key.getModifiers().isCtrlDown() && ! key.getModifiers().isCommandDown())
    {
        // Arrows and +/- act on the page; with Alt or Ctrl held they are the
        // window's shortcuts (Shift+Alt+Down: the tweaks).
        return display.settingsPage.handleKey (key);
    }
    else
        return false;
    return true;
}

// --- What the transport shows -----------------------------------------------

void MainContentComponent::setUpDisplay()
{
    display.trackListPage.onChoose = [this] (int index) { transport.selectTrack (index); };
    display.settingsPage.onChange = [this] (const PlaybackSettings& playback) { transport.setPlayback (playback); };
    display.settingsPage.show (transport.playback());
    display.onExportChoicesChanged = [this] {
        if (settings != nullptr)
            settings->setExports (display.renderer.choices());
    };
    display.onSeek = [this] (double seconds) { transport.seekTo (seconds); };
}

juce::String MainContentComponent::stateText() const
{
    return display.stateLabel.getText();
}

void MainContentComponent::showStateText (const juce::String& text)
{
    display.stateLabel.setText (text, juce::dontSendNotification);
}

void MainContentComponent::showAlert (const juce::String& text, int delayMs)
{
    display.alert.show (text, {}, delayMs);
}

void MainContentComponent::showPauseOn (bool on)
{
    pauseButton->setToggleState (on, juce::dontSendNotification);
}

void MainContentComponent::showPatchPage()
{
    display.setMode (patchExport);
}

void MainContentComponent::showSongPage()
{
    display.setMode (info);
}

void MainContentComponent::showSong()
{
    display.updateInfo();
}

void MainContentComponent::showTime()
{
    display.updateSmpte();
}

void MainContentComponent::showTimeBar()
{
    display.updateTimeBar();
}

void MainContentComponent::showList (AlbumController& album)
{
    display.setTrackPosition (album.positionText());
    display.trackListPage.setTracks (album.isAlbum() ? album.size() : 0, album.currentIndex(),
                                     [&album] (int index) { return album.titleOf (index); });
    if (! album.isAlbum() && display.mode == trackList)
        display.setMode (info);
}

void MainContentComponent::showPlayback (const PlaybackSettings& playback)
{
    display.settingsPage.show (playback);
}

void MainContentComponent::showListChoice()
{
    display.showListChoice();
}

void MainContentComponent::showPatchFile (int channel, const juce::String& baseName)
{
    mixer.strips[(size_t) channel]->scope.patchBaseName = baseName;
}

void MainContentComponent::showVolume (double level)
{
    volumeKnob->setValue (level, juce::dontSendNotification);
    display.volume.level = (float) level;
    display.volume.repaint();
}

void MainContentComponent::stopRefreshing()
{
    stopTimer();
}

// --- Settings kept between runs ---------------------------------------------

void MainContentComponent::useSettings (SettingsStore* store)
{
    settings = store;
    transport.useSettings (store);
    if (settings == nullptr)
        return;
    const auto& kept = settings->values();
    // Each knob reports its value once the event loop runs, as at every
    // start; the value it reports is the one kept, so nothing is saved.
    volumeKnob->setValue (kept.volume, juce::sendNotificationAsync);
    speedKnob->setValue (speedKnobPosition (kept.speed), juce::sendNotificationAsync);
    display.setExportChoices (kept.exports);

    // The volume knob's report sets the main level to the volume. When the
    // tweaks panel set the main level last, the file keeps a different one,
    // which comes back after that report (messages arrive in order).
    if (settings->appliesFromFile (Setting::mainLevel))
    {
        juce::Component::SafePointer<MainContentComponent> panel (this);
        juce::MessageManager::callAsync ([panel] {
            if (panel != nullptr && panel->settings != nullptr
                && panel->settings->appliesFromFile (Setting::mainLevel))
                panel->player.applySetting (Setting::mainLevel, panel->settings->values().emulation.mainLevel);
        });
    }
}

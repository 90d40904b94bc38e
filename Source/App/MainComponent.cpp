#include "App/MainComponent.h"

#include "Base/Diagnostics.h"
#include "App/CommandLine.h"
#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Library/CoverArt.h"
#include "Library/PlaylistText.h"
#include "Library/TrackList.h"
#include "VGM/VGMLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
#endif

namespace
{
juce::Array<juce::File> chooseWithNativeDialog (const juce::File& startFolder)
{
    // Our own file browser matches these without regard to case; the desktop
    // dialogs (GTK, Qt) match the bracketed forms in any case.
    juce::FileChooser chooser ("Select a VGM file to play...",
                               startFolder,
                               "*.vgz;*.vgm;*.[vV][gG][zZ];*.[vV][gG][mM];*.[mM]3[uU];*.[mM]3[uU]8;*.[zZ][iI][pP]");
    return chooser.browseForMultipleFilesToOpen() ? chooser.getResults() : juce::Array<juce::File>();
}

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

constexpr int alertDelayMs = 3000;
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

MainContentComponent::MainContentComponent (Engine& engine)
    : chooseSongFiles ([this] { return chooseWithNativeDialog (openDialogFolder()); }), player (engine.control()),
      renderSide (engine.renderer()), mixer (engine.control())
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

    AppController::getInstance()->addActionListener (this);

    addKeyListener (this);
    setWantsKeyboardFocus (true);

    setSize (panelWidth, panelHeight);

    setUpAlbum();

    showSongPlayingAtStart();
}

MainContentComponent::~MainContentComponent()
{
    setLookAndFeel (nullptr);
    // No audio callback runs after this line.
    shutdownAudio();
    deviceManager.removeAudioCallback (&outputPlayer);
    // The quit sequence deletes the bus before the panel; a panel that goes
    // earlier (a test) must not stay registered with it.
    if (auto* bus = AppController::getInstanceWithoutCreating())
        bus->removeActionListener (this);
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
    // A song named at launch was marked playing before there was a device.
    if (player.isPlaying() && ! player.isPaused())
    {
        player.setPlaying (false);
        stopTimer();
        setStateText ("stopped");
        stateChanged();
    }
}

void MainContentComponent::watchSoundDevice()
{
    if (! soundOutput.checkStalled())
        return;
    // Closed now: nothing to watch until it opens again.
    soundDeviceWatch.stopTimer();
    // The song holds where the device left it; play goes on from there.
    if (player.isPlaying() && ! isPaused())
        setPaused (true);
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
    endTrackAfterBlock (player, album.gate, left, right, bufferToFill.numSamples);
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
        const auto level = (float) slider->getValue();
        display.volume.level = level;
        display.volume.repaint();
        player.setMainLevel (level);
        // The knob sets the main level, which the tweaks panel sets as well:
        // both are kept, so that a restart plays at the level last set. The
        // knob's own report of the value it was started at is no change.
        if (settings != nullptr && slider->getValue() != settings->values().volume)
        {
            settings->setVolume (slider->getValue());
            settings->setEmulation (Setting::mainLevel, level);
        }
        stateChanged();
    }
}

void MainContentComponent::actionListenerCallback (const juce::String& message)
{
    // Everything after the prefix is the path: a file name may contain ':'.
    // Several paths (a launch naming several items) come one per line.
    if (message.startsWith ("open:"))
    {
        juce::Array<juce::File> items;
        for (const auto& path : juce::StringArray::fromLines (message.substring (5)))
            if (path.isNotEmpty())
                items.add (juce::File (path));
        openInputs (items, OpenedFrom::message, false);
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
    openDropped (items);
}

bool MainContentComponent::openDropped (const juce::Array<juce::File>& items)
{
    return openInputs (items, OpenedFrom::drop, false);
}

bool MainContentComponent::openItems (const juce::Array<juce::File>& items, bool playAfterOpening)
{
    return openInputs (items, OpenedFrom::message, playAfterOpening);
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
    }

    if (playing)
    {
        // A list ends its tracks itself (and goes on to the next); a song
        // opened alone stops at its end.
        if (album.isAlbum())
        {
            album.poll();
        }
        else
        {
            const auto state = player.published();
            if (state.song == player.song() && state.finished && ! state.changesPending)
                stop();
        }
    }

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

void MainContentComponent::open (bool playAfterOpening)
{
    const auto previousState = display.stateLabel.getText();
    setStateText ("opening");
    juce::Array<juce::File> chosen;
    if (chooseSongFiles != nullptr)
        for (const auto& f : chooseSongFiles())
            if (f != juce::File())
                chosen.add (f);
    // The dialog starts where the user last found songs.
    if (settings != nullptr && ! chosen.isEmpty())
        settings->setOpenFolder (chosen[0].getParentDirectory().getFullPathName());
    if (chosen.isEmpty() || ! openInputs (chosen, OpenedFrom::dialog, playAfterOpening))
        display.stateLabel.setText (previousState, juce::dontSendNotification);
}

void MainContentComponent::play()
{
    if (player.song() == nullptr)
    {
        open (true);
        return;
    }
    // Without a device the transport stays as it was (a paused song paused).
    if (! ensureSoundDevice())
    {
        stateChanged();
        return;
    }
    player.setPlaying (true);
    // If pause was on, its click handler runs now and resumes.
    pauseButton->setToggleState (false, juce::sendNotification);
    setStateText ("playing");
    keepRefreshing();
    stateChanged();
}

void MainContentComponent::pause()
{
    if (! player.isPlaying())
    {
        pauseButton->setToggleState (false, juce::dontSendNotification);
        return;
    }
    // Resuming needs the device; without it the song stays paused.
    if (player.isPaused() && ! pauseButton->getToggleState() && ! ensureSoundDevice())
    {
        pauseButton->setToggleState (true, juce::dontSendNotification);
        return;
    }
    player.setPaused (pauseButton->getToggleState());
    setStateText ("paused");
    if (player.isPaused())
    {
        display.setMode (patchExport);
        writePatchFiles();
    }
    else
    {
        display.setMode (info);
        setStateText ("playing");
    }
    keepRefreshing();
    stateChanged();
}

void MainContentComponent::stop()
{
    if (player.song() == nullptr)
        return;
    // Stopping an already stopped song goes back to its start; stopping a
    // playing or paused one keeps the position.
    const bool rewinds = ! player.isPlaying();
    if (rewinds)
    {
        player.resetSynth();
        player.rewind();
    }
    player.setPaused (false);
    display.setMode (info);
    player.setPlaying (false);
    pauseButton->setToggleState (false, juce::sendNotification);
    // The refresh shows the last rendered block, then stops.
    keepRefreshing();
    setStateText ("stopped");
    display.updateSmpte();
    display.updateTimeBar();
    if (rewinds)
        songRestarted (0.0);
    stateChanged();
}

void MainContentComponent::playLaunchedSong (const juce::File& file)
{
    openItems ({ file }, true);
}

void MainContentComponent::showSongPlayingAtStart()
{
    if (player.song() == nullptr || ! player.isPlaying())
        return;
    if (player.song()->file != nullptr)
    {
        const auto song = SongSource::fromFile (player.song()->file->file);
        album.setSingle (song);
        offerListForExport ({});
        if (const auto* tags = player.song()->file->trackInfo.get())
            tellChipsNotPlayed (song.identity(), tags->chipsNotPlayed);
    }
    display.updateInfo();
    play();
}

bool MainContentComponent::replaceSong (const SongSource& song, OpenedFrom from, bool playAfterOpening)
{
    // Read and decode first: a file that cannot be opened must not stop,
    // rewind or replace the song that is loaded.
    auto loaded = song.load ((double) player.chipRate(), player.vgmRate() / 44100.0);
    if (! loaded.ok())
    {
        Diagnostics::line (("Cannot open " + song.identity() + ": " + loaded.error).toRawUTF8());
        display.alert.show ("Cannot open file: " + loaded.error, {}, alertDelayMs);
        return false;
    }

    const bool wasPlaying = player.isPlaying();
    if (wasPlaying)
        stop();
    if (from == OpenedFrom::dialog)
        rewindFM();
    const auto* tags = loaded.stream->file != nullptr ? loaded.stream->file->trackInfo.get() : nullptr;
    const auto notPlayed = tags != nullptr ? tags->chipsNotPlayed : juce::StringArray();
    player.setStream (std::move (loaded.stream));
    if (from == OpenedFrom::dialog)
        rewindFM();
    // An export reads the song again from where it came (a pack, say).
    renderer.songOpener = [song] (double chipRate, double rateScale) { return song.load (chipRate, rateScale); };
    display.updateInfo();
    if (from != OpenedFrom::drop)
        setStateText ("stopped");
    tellChipsNotPlayed (song.identity(), notPlayed);
    songRestarted (0.0);
    if (wasPlaying || playAfterOpening)
        play();
    stateChanged();
    return true;
}

void MainContentComponent::tellChipsNotPlayed (const juce::String& songIdentity, const juce::StringArray& chips)
{
    // Once for each song opened: a track that repeat starts again has been
    // told about already.
    const bool sameSong = songIdentity == lastOpenedSong;
    lastOpenedSong = songIdentity;
    if (! chips.isEmpty() && ! sameSong)
        display.alert.show ("Not played: " + chips.joinIntoString (", "), {}, alertDelayMs);
}

void MainContentComponent::rewindFM()
{
    if (player.song() != nullptr)
        player.beginSeek (0.0);
    else
        player.resetSynth();
}

void MainContentComponent::writePatchFiles()
{
    // The FM state as the next block begins: the block running at the pause
    // has ended by then and the song holds, so the patches read are the
    // paused song's. Without a running audio device nothing writes the
    // registers, and the copy made last stands.
    auto& exporter = *Exporter::getInstance();
    exporter.synth = &player.fmStateAtNextBlock (50);
    exporter.songFile = player.song() != nullptr && player.song()->file != nullptr ? player.song()->file->file : juce::File();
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

// --- Lists of tracks --------------------------------------------------------

void MainContentComponent::setUpAlbum()
{
    album.openTrack = [this] (const SongSource& song, bool play) {
        return replaceSong (song, OpenedFrom::message, play);
    };
    album.stopTransport = [this] {
        if (player.isPlaying())
            stop();
    };
    album.changed = [this] { showListState(); };
    album.soundSettings = [this] { return player.currentSettings(); };
    display.trackListPage.onChoose = [this] (int index) { album.select (index); };
    display.settingsPage.onChange = [this] (const PlaybackSettings& playback) { setPlayback (playback); };
    display.settingsPage.show (album.playback());
    display.onExportChoicesChanged = [this] {
        if (settings != nullptr)
            settings->setExports (display.renderer.choices());
    };
    display.onSeek = [this] (double seconds) { songRestarted (seconds); };
}

bool MainContentComponent::openInputs (const juce::Array<juce::File>& inputs, OpenedFrom from, bool playAfterOpening)
{
    if (inputs.isEmpty())
        return false;
    // One song alone opens as it always has.
    if (inputs.size() == 1 && ! CommandLine::isListItem (inputs[0]))
    {
        const auto song = SongSource::fromFile (inputs[0]);
        if (! replaceSong (song, from, playAfterOpening))
            return false;
        album.setSingle (song);
        offerListForExport ({});
        return true;
    }

    auto list = TrackList::fromInputs (inputs);
    for (const auto& line : list.problems)
        Diagnostics::line (line.toRawUTF8());
    if (list.tracks.empty())
    {
        // Each problem line reads "path: cause"; the LCD has room for the cause.
        const auto cause = list.problems.isEmpty() ? juce::String ("nothing to play")
                                                   : list.problems[0].fromLastOccurrenceOf (": ", false, false);
        display.alert.show ("Cannot open file: " + cause, {}, alertDelayMs);
        return false;
    }
    const bool play = playAfterOpening || player.isPlaying();
    const bool opened = album.setTracks (std::move (list.tracks), play);
    offerListForExport (inputs.size() == 1 ? inputs[0].getFileNameWithoutExtension()
                                           : inputs[0].getParentDirectory().getFileName());
    return opened;
}

void MainContentComponent::offerListForExport (const juce::String& name)
{
    std::vector<Renderer::ListTrack> tracks;
    if (album.isAlbum())
        for (const auto& song : album.list())
        {
            Renderer::ListTrack track;
            track.open = [song] (double chipRate, double rateScale) { return song.load (chipRate, rateScale); };
            track.label = song.identity();
            track.album.name = song.baseName();
            track.album.groupName = name;
            track.album.coverPlace = CoverArt::placeOf (song);
            track.album.readCover = [song] { return CoverArt::readBytes (song, AlbumExport::maxCoverBytes); };
            tracks.push_back (std::move (track));
        }
    renderer.setList (std::move (tracks));
    display.showListChoice();
}

void MainContentComponent::nextTrack()
{
    album.next();
}

void MainContentComponent::previousTrack()
{
    album.previous (songPosition());
}


double MainContentComponent::volume() const
{
    return volumeKnob->getValue();
}

void MainContentComponent::setVolume (double level)
{
    if (std::isfinite (level))
        volumeKnob->setValue (std::clamp (level, 0.0, 1.0), juce::sendNotificationSync);
}

void MainContentComponent::setPaused (bool shouldPause)
{
    if (player.isPlaying() && pauseButton->getToggleState() != shouldPause)
        pauseButton->setToggleState (shouldPause, juce::sendNotificationSync);
}

bool MainContentComponent::isPaused() const
{
    return player.isPlaying() && pauseButton->getToggleState();
}

void MainContentComponent::seekTo (double seconds)
{
    if (player.song() == nullptr)
        return;
    const double target = std::max (seconds, 0.0);
    player.beginSeek (target);
    display.updateTimeBar();
    songRestarted (target);
}

double MainContentComponent::songPosition() const
{
    return player.song() != nullptr ? player.published().position : 0.0;
}

void MainContentComponent::showListState()
{
    display.setTrackPosition (album.positionText());
    display.trackListPage.setTracks (album.isAlbum() ? album.size() : 0, album.currentIndex(),
                                     [this] (int index) { return album.titleOf (index); });
    if (! album.isAlbum() && display.mode == trackList)
        display.setMode (info);
    stateChanged();
}

void MainContentComponent::songRestarted (double seconds)
{
    album.songStarted (player.song(), (double) player.chipRate(), (double) player.outputSampleRate());
    if (player.isPlaying())
        keepRefreshing();
    if (onSeeked != nullptr)
        onSeeked (seconds);
}

void MainContentComponent::stateChanged()
{
    // An action changes the state in several steps (a track key opens the
    // track, starts it, shows it on the LCD); the desktop hears of the result
    // once.
    triggerAsyncUpdate();
}

void MainContentComponent::handleAsyncUpdate()
{
    if (onStateChanged != nullptr)
        onStateChanged();
}

bool MainContentComponent::trackKeyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::fastForwardKey)
        nextTrack();
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::rewindKey)
        previousTrack();
    else if (code == juce::KeyPress::playKey)
    {
        if (player.isPlaying() && ! isPaused())
            setPaused (true);
        else
            play();
    }
    else if (code == juce::KeyPress::stopKey)
        stop();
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

// --- Settings kept between runs ---------------------------------------------

void MainContentComponent::useSettings (SettingsStore* store)
{
    settings = store;
    if (settings == nullptr)
        return;
    const auto& kept = settings->values();
    // Each knob reports its value once the event loop runs, as at every
    // start; the value it reports is the one kept, so nothing is saved.
    volumeKnob->setValue (kept.volume, juce::sendNotificationAsync);
    speedKnob->setValue (speedKnobPosition (kept.speed), juce::sendNotificationAsync);
    album.setPlayback (kept.playback);
    display.settingsPage.show (album.playback());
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

void MainContentComponent::setPlayback (const PlaybackSettings& playback)
{
    album.setPlayback (playback);
    if (settings != nullptr)
        settings->setPlayback (album.playback());
    display.settingsPage.show (album.playback());
    showListState();
}

juce::File MainContentComponent::openDialogFolder() const
{
    if (settings != nullptr)
    {
        const auto& folder = settings->values().openFolder;
        if (folder.startsWithChar ('/') && juce::File (folder).isDirectory())
            return juce::File (folder);
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

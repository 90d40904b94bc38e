#include "App/Transport.h"

#include "App/CommandLine.h"
#include "Base/Diagnostics.h"
#include "Engine/PlayerControl.h"
#include "Library/CoverArt.h"
#include "Library/TrackList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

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

constexpr int alertDelayMs = 3000;
constexpr int numFmChannels = 6;
} // namespace

Transport::Transport (PlayerControl& engine, Renderer& exports, AppController& appBus, Exporter& patches, TransportView& shownOn)
    : chooseSongFiles ([this] { return chooseWithNativeDialog (openDialogFolder()); }),
      player (engine),
      renderer (exports),
      bus (appBus),
      exporter (patches),
      view (shownOn)
{
    setUpAlbum();
    bus.addActionListener (this);
}

Transport::~Transport()
{
    bus.removeActionListener (this);
}

// --- Opening ----------------------------------------------------------------

void Transport::open (bool playAfterOpening)
{
    const auto previousState = view.stateText();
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
        view.showStateText (previousState);
}

bool Transport::openDropped (const juce::Array<juce::File>& items)
{
    return openInputs (items, OpenedFrom::drop, false);
}

bool Transport::openItems (const juce::Array<juce::File>& items, bool playAfterOpening)
{
    return openInputs (items, OpenedFrom::message, playAfterOpening);
}

void Transport::playLaunchedSong (const juce::File& file)
{
    openItems ({ file }, true);
}

void Transport::actionListenerCallback (const juce::String& message)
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

void Transport::showSongPlayingAtStart()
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
    view.showSong();
    play();
}

bool Transport::replaceSong (const SongSource& song, OpenedFrom from, bool playAfterOpening)
{
    // Read and decode first: a file that cannot be opened must not stop,
    // rewind or replace the song that is loaded.
    auto loaded = song.load ((double) player.chipRate(), player.vgmRate() / 44100.0);
    if (! loaded.ok())
    {
        Diagnostics::line (("Cannot open " + song.identity() + ": " + loaded.error).toRawUTF8());
        view.showAlert ("Cannot open file: " + loaded.error, alertDelayMs);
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
    view.showSong();
    if (from != OpenedFrom::drop)
        setStateText ("stopped");
    tellChipsNotPlayed (song.identity(), notPlayed);
    songRestarted (0.0);
    if (wasPlaying || playAfterOpening)
        play();
    stateChanged();
    return true;
}

void Transport::tellChipsNotPlayed (const juce::String& songIdentity, const juce::StringArray& chips)
{
    // Once for each song opened: a track that repeat starts again has been
    // told about already.
    const bool sameSong = songIdentity == lastOpenedSong;
    lastOpenedSong = songIdentity;
    if (! chips.isEmpty() && ! sameSong)
        view.showAlert ("Not played: " + chips.joinIntoString (", "), alertDelayMs);
}

bool Transport::openInputs (const juce::Array<juce::File>& inputs, OpenedFrom from, bool playAfterOpening)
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
        view.showAlert ("Cannot open file: " + cause, alertDelayMs);
        return false;
    }
    const bool play = playAfterOpening || player.isPlaying();
    const bool opened = album.setTracks (std::move (list.tracks), play);
    offerListForExport (inputs.size() == 1 ? inputs[0].getFileNameWithoutExtension()
                                           : inputs[0].getParentDirectory().getFileName());
    return opened;
}

void Transport::offerListForExport (const juce::String& name)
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
    view.showListChoice();
}

juce::File Transport::openDialogFolder() const
{
    if (settings != nullptr)
    {
        const auto& folder = settings->values().openFolder;
        if (folder.startsWithChar ('/') && juce::File (folder).isDirectory())
            return juce::File (folder);
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// --- Play, pause, stop, seek ------------------------------------------------

void Transport::play()
{
    if (player.song() == nullptr)
    {
        open (true);
        return;
    }
    // Without a device the transport stays as it was (a paused song paused).
    if (! view.ensureSoundDevice())
    {
        stateChanged();
        return;
    }
    player.setPlaying (true);
    // If pause was on, it goes off and the song resumes.
    if (pauseOn)
    {
        view.showPauseOn (false);
        pause (false);
    }
    setStateText ("playing");
    view.keepRefreshing();
    stateChanged();
}

void Transport::pause (bool on)
{
    pauseOn = on;
    if (! player.isPlaying())
    {
        pauseOn = false;
        view.showPauseOn (false);
        return;
    }
    // Resuming needs the device; without it the song stays paused.
    if (player.isPaused() && ! pauseOn && ! view.ensureSoundDevice())
    {
        pauseOn = true;
        view.showPauseOn (true);
        return;
    }
    player.setPaused (pauseOn);
    setStateText ("paused");
    if (player.isPaused())
    {
        view.showPatchPage();
        writePatchFiles();
    }
    else
    {
        view.showSongPage();
        setStateText ("playing");
    }
    view.keepRefreshing();
    stateChanged();
}

void Transport::stop()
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
    view.showSongPage();
    player.setPlaying (false);
    if (pauseOn)
    {
        pauseOn = false;
        view.showPauseOn (false);
    }
    // The refresh shows the last rendered block, then stops.
    view.keepRefreshing();
    setStateText ("stopped");
    view.showTime();
    view.showTimeBar();
    if (rewinds)
        songRestarted (0.0);
    stateChanged();
}

void Transport::setPaused (bool shouldPause)
{
    if (player.isPlaying() && pauseOn != shouldPause)
    {
        view.showPauseOn (shouldPause);
        pause (shouldPause);
    }
}

bool Transport::isPaused() const
{
    return player.isPlaying() && pauseOn;
}

void Transport::playPause()
{
    if (player.isPlaying() && ! isPaused())
        setPaused (true);
    else
        play();
}

void Transport::seekTo (double seconds)
{
    if (player.song() == nullptr)
        return;
    const double target = std::max (seconds, 0.0);
    player.beginSeek (target);
    view.showTimeBar();
    songRestarted (target);
}

double Transport::songPosition() const
{
    return player.song() != nullptr ? player.published().position : 0.0;
}

void Transport::poll()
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

void Transport::soundDeviceFailed()
{
    // A song named at launch was marked playing before there was a device.
    if (player.isPlaying() && ! player.isPaused())
    {
        player.setPlaying (false);
        view.stopRefreshing();
        setStateText ("stopped");
        stateChanged();
    }
}

void Transport::rewindFM()
{
    if (player.song() != nullptr)
        player.beginSeek (0.0);
    else
        player.resetSynth();
}

void Transport::writePatchFiles()
{
    // The FM state as the next block begins: the block running at the pause
    // has ended by then and the song holds, so the patches read are the
    // paused song's. Without a running audio device nothing writes the
    // registers, and the copy made last stands.
    exporter.synth = &player.fmStateAtNextBlock (50);
    exporter.songFile = player.song() != nullptr && player.song()->file != nullptr ? player.song()->file->file : juce::File();
    for (unsigned char channel = 0; channel < numFmChannels; ++channel)
    {
        exporter.createRepatchFile (channel);
        exporter.createDmpFile (channel);
        view.showPatchFile (channel, exporter.getPatchBaseName (channel));
    }
}

void Transport::setStateText (const juce::String& state)
{
    view.showStateText (state.toUpperCase());
}

// --- Lists of tracks --------------------------------------------------------

void Transport::setUpAlbum()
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
}

void Transport::nextTrack()
{
    album.next();
}

void Transport::previousTrack()
{
    album.previous (songPosition());
}

void Transport::selectTrack (int index)
{
    album.select (index);
}

void Transport::showListState()
{
    view.showList (album);
    stateChanged();
}

void Transport::songRestarted (double seconds)
{
    album.songStarted (player.song(), (double) player.chipRate(), (double) player.outputSampleRate());
    if (player.isPlaying())
        view.keepRefreshing();
    if (onSeeked != nullptr)
        onSeeked (seconds);
}

void Transport::stateChanged()
{
    // An action changes the state in several steps (a track key opens the
    // track, starts it, shows it on the LCD); the desktop hears of the result
    // once.
    triggerAsyncUpdate();
}

void Transport::handleAsyncUpdate()
{
    if (onStateChanged != nullptr)
        onStateChanged();
}

// --- Settings of lists, volume ----------------------------------------------

void Transport::setPlayback (const PlaybackSettings& playback)
{
    album.setPlayback (playback);
    if (settings != nullptr)
        settings->setPlayback (album.playback());
    view.showPlayback (album.playback());
    showListState();
}

void Transport::setVolume (double newLevel)
{
    // As a turn of the knob: a value it already has changes nothing.
    if (! std::isfinite (newLevel))
        return;
    newLevel = std::clamp (newLevel, 0.0, 1.0);
    if (newLevel != volumeLevel)
        volumeTurned (newLevel);
}

void Transport::volumeTurned (double value)
{
    volumeLevel = value;
    const auto level = (float) value;
    view.showVolume (value);
    player.setMainLevel (level);
    // The knob sets the main level, which the tweaks panel sets as well:
    // both are kept, so that a restart plays at the level last set. The
    // knob's own report of the value it was started at is no change.
    if (settings != nullptr && value != settings->values().volume)
    {
        settings->setVolume (value);
        settings->setEmulation (Setting::mainLevel, level);
    }
    stateChanged();
}

void Transport::useSettings (SettingsStore* store)
{
    settings = store;
    if (settings == nullptr)
        return;
    const auto& kept = settings->values();
    // The knob reports the kept volume once the event loop runs (see the
    // panel's useSettings); it is the volume from now on.
    volumeLevel = kept.volume;
    album.setPlayback (kept.playback);
    view.showPlayback (album.playback());
}

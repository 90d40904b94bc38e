#pragma once

#include "App/AlbumController.h"
#include "App/SettingsFile.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Export/Renderer.h"

#include <juce_events/juce_events.h>

#include <functional>

class PlayerControl;

// What the transport shows, and the one thing it asks of the sound device:
// the main panel is this view. Each call does one visible thing; the
// transport calls them in the order the user sees them happen.
class TransportView
{
public:
    virtual ~TransportView() = default;

    // The LCD's state line ("PLAYING", "STOPPED"...), as it reads now and
    // as it is to read.
    virtual juce::String stateText() const = 0;
    virtual void showStateText (const juce::String& text) = 0;
    // A message over the LCD for `delayMs`.
    virtual void showAlert (const juce::String& text, int delayMs) = 0;
    // The pause button's state.
    virtual void showPauseOn (bool on) = 0;
    // The LCD page of a pause (the patch files just written) or the song's
    // own page.
    virtual void showPatchPage() = 0;
    virtual void showSongPage() = 0;
    // The song's name and tags; its elapsed time; where the time bar stands.
    virtual void showSong() = 0;
    virtual void showTime() = 0;
    virtual void showTimeBar() = 0;
    // The list, the current track and its place.
    virtual void showList (AlbumController& album) = 0;
    // How lists play, on the settings page.
    virtual void showPlayback (const PlaybackSettings& playback) = 0;
    // The export page's choice of this track or the whole list.
    virtual void showListChoice() = 0;
    // The patch files a pause wrote for FM channel `channel`, named without
    // their extension; what a drag from the channel's scope offers.
    virtual void showPatchFile (int channel, const juce::String& baseName) = 0;
    // The volume, 0 to 1: where the knob stands and what the LCD shows.
    virtual void showVolume (double level) = 0;
    // Makes sure the refresh of the LCD and the scopes runs (it stops by
    // itself once the song no longer sounds), or stops it at once.
    virtual void keepRefreshing() = 0;
    virtual void stopRefreshing() = 0;
    // Opens the sound output if it is kept and closed; false, with the cause
    // shown, when it cannot be opened.
    virtual bool ensureSoundDevice() = 0;
};

// The player's transport: every user action goes through here, whatever
// made it (a key, a click, a drop, the desktop's media controls, a file
// handed over by a later launch or the application bus): open (the dialog,
// dropped items, items a launch names), play, pause (which writes the FM
// patches), stop, next / previous track, seek, the playback settings of
// lists and the volume.
//
// It steers the live engine, owns the list being played (the album
// controller, whose tracks it opens) and says what happened through its
// view. Once an action is done, however many steps it took, it announces
// the new state once (onStateChanged), after the message thread is done
// with the action: a track key publishes the desktop's state once.
//
// Message thread only; the audio thread sees nothing of it but `album.gate`.
class Transport : public juce::ActionListener,
                  private juce::AsyncUpdater
{
public:
    // `engine`, `exports`, `patches` and `view` must outlive the transport.
    // Listens to `bus` for "open:" messages until it goes.
    Transport (PlayerControl& engine, Renderer& exports, AppController& bus, Exporter& patches, TransportView& view);
    ~Transport() override;

    void open (bool playAfterOpening);
    void play();
    // The pause button was clicked to `on`.
    void pause (bool on);
    void stop();
    void nextTrack();
    void previousTrack();
    // The track chosen on the list page.
    void selectTrack (int index);
    // Pauses or resumes a playing song, as the pause button does; nothing
    // while the transport is stopped.
    void setPaused (bool shouldPause);
    bool isPaused() const;
    // Pauses a song that plays, plays any other (the media keys' play).
    void playPause();
    // Moves the song to `seconds` from its start.
    void seekTo (double seconds);

    // Opens one or several items (songs, folders, playlists, packs) the way
    // a drop does: one song alone as it always was, anything else as a list.
    // Returns whether something was opened.
    bool openDropped (const juce::Array<juce::File>& items);
    // Items that a launch names: the command line of a later launch, or the
    // desktop asking the running player to open something. Opens them and
    // plays from the start, whatever the transport was doing (a list
    // replaces the list playing). Something that cannot be read changes
    // nothing and says why on the LCD.
    bool openItems (const juce::Array<juce::File>& items, bool playAfterOpening);
    // The same for one song.
    void playLaunchedSong (const juce::File& file);
    // The application bus: "open:" and the paths, one per line, open as a
    // later launch's items do, without starting a stopped song.
    void actionListenerCallback (const juce::String& message) override;

    // How lists play (repeat, shuffle, each track's end, loudness): the one
    // way a change reaches the album controller, from the desktop's media
    // controls as from the settings page. It is kept in the settings (see
    // useSettings), and the LCD, its settings page and the media controls
    // then show it.
    void setPlayback (const PlaybackSettings& settings);
    const PlaybackSettings& playback() const { return album.playback(); }

    // The volume, 0 to 1 (the main level). setVolume is the action (the
    // desktop's volume; a value outside the range is brought into it, one
    // that is no number ignored); volumeTurned is the knob's report of a
    // turn, or of the value it was given.
    double volume() const { return volumeLevel; }
    void setVolume (double level);
    void volumeTurned (double level);

    // Where the song is now, in seconds (0 without a song).
    double songPosition() const;

    // A song named at launch plays before the transport exists: the list
    // and the LCD are brought in step with it.
    void showSongPlayingAtStart();
    // The refresh's call while the song plays: a list ends its tracks
    // itself, a song opened alone stops at its end.
    void poll();
    // The sound device could not be opened at start: a song that a launch
    // marked playing stops. A device that stops responding pauses the song
    // (setPaused) instead.
    void soundDeviceFailed();

    // Starts from the settings `store` keeps (volume, playback of lists) and
    // keeps the user's changes to them there from now on; null keeps
    // nothing. The store must outlive the transport, or be replaced by null
    // first.
    void useSettings (SettingsStore* store);

    // What the open operation plays next: one or several files; none (or an
    // invalid juce::File) when the user cancels. Shows the native open
    // dialog; replaceable for tests.
    std::function<juce::Array<juce::File>()> chooseSongFiles;

    // Called on the message thread once an action has changed what the
    // desktop's media controls show (song, list position, transport state):
    // once per action, however many steps it took, after the last of them.
    // onSeeked comes at once after the song jumped (a seek, a restart) with
    // the new position.
    std::function<void()> onStateChanged;
    std::function<void (double seconds)> onSeeked;

    // The live engine the transport steers.
    PlayerControl& player;

    // The list being played (a list of one for a song opened alone).
    AlbumController album;

private:
    // How a newly read song replaces the current one.
    enum class OpenedFrom
    {
        dialog, // FM rewind around the swap, label "STOPPED"
        message, // label "STOPPED"
        drop // label left as it was
    };

    // Reads `song` and, only when that worked, stops a playing song, makes
    // the new one current and plays it again if the old one was playing (or
    // when asked). A song that cannot be read leaves everything as it was and
    // says why on the LCD. Returns whether the song was replaced.
    bool replaceSong (const SongSource& song, OpenedFrom from, bool playAfterOpening);
    // One song alone, or several items as a list, opened as `from` opens.
    bool openInputs (const juce::Array<juce::File>& inputs, OpenedFrom from, bool playAfterOpening);
    void setUpAlbum();
    // The list, the current track and its place, on the LCD.
    void showListState();
    // Gives the export page the list just opened, named `name` (the album's
    // name when no song has a game name); a song alone gives it none.
    void offerListForExport (const juce::String& name);
    // The current track's song has just started again at `seconds` (its
    // beginning, or where a seek took it).
    void songRestarted (double seconds);
    // What the desktop shows has changed: announced once, when the message
    // thread is done with the action under way.
    void stateChanged();
    void handleAsyncUpdate() override;
    // Tells on the LCD which chips of a newly opened song are not played
    // (nothing when there are none, or when the same song opens again).
    void tellChipsNotPlayed (const juce::String& songIdentity, const juce::StringArray& chips);
    // FM reset, then back to the start of the song if one is loaded.
    void rewindFM();
    void writePatchFiles();
    void setStateText (const juce::String& state);
    // Where the open dialog starts: the folder of the last songs chosen, or
    // the home folder.
    juce::File openDialogFolder() const;

    Renderer& renderer;
    AppController& bus;
    Exporter& exporter;
    TransportView& view;
    SettingsStore* settings = nullptr;

    juce::String lastOpenedSong;
    // The pause button's state: on while a pause is asked for.
    bool pauseOn = false;
    double volumeLevel = 1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Transport)
    JUCE_DECLARE_NON_COPYABLE (Transport)
};

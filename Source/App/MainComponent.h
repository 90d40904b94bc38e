#pragma once

#include "App/AlbumController.h"
#include "App/SettingsFile.h"
#include "App/SoundOutput.h"
#include "Engine/Engine.h"
#include "GUI/CustomLookAndFeel.h"
#include "GUI/Display.h"
#include "GUI/FilmStripButton.h"
#include "GUI/FilmStripKnob.h"
#include "GUI/Mixer.h"
#include "GUI/SkinImage.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The player's one panel, 431 × 241 pixels drawn as a piece of hardware: the
// mixer along the top, the LCD below it, five transport buttons and two knobs
// along the bottom.
//
// It is also the audio source of the default output device (each block is
// rendered by the engine it is given, which hands the channel signals to the
// mixer's scopes), which it keeps open while a song plays or is paused and
// opens again whenever play finds it closed, and the transport: open, play, pause (which writes the FM
// patches), stop, the 25 Hz refresh of the LCD and the scopes (which runs only
// while the song sounds, and paints only what changed), the speed and level knobs,
// F1-F10 / Shift+F1-F10 for mute and solo, dropped files and the "open:"
// message of the application bus. Message thread only, except the audio
// callback.
//
// What it opens may be one song or a list (several songs, a folder, a
// playlist, a ZIP pack, or any mix of them): a list plays through its tracks
// (see AlbumController), Page Down / Page Up move to the next / previous
// track, and a click on the title lines (or the L key) shows the list page.
// A click on the LCD's bottom line (or the S key) shows the settings page,
// where the loops, fade, pause, repeat, shuffle and loudness of lists are
// set.
//
// Given a settings store (useSettings), it starts from the kept volume,
// speed, playback settings, export choices and open-dialog folder, and keeps
// every change the user makes to them there.
class MainContentComponent : public juce::AudioAppComponent,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::ActionListener,
                             public juce::FileDragAndDropTarget,
                             public juce::Timer,
                             public juce::KeyListener,
                             private juce::AsyncUpdater
{
public:
    // `engine` plays what the panel opens; it must outlive the panel.
    explicit MainContentComponent (Engine& engine);
    ~MainContentComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Audio device side.
    // Opens the default audio output and keeps it from now on (the
    // application does once the window, and a song named at launch, are
    // there). An output that cannot be opened is reported (LCD alert, one
    // line on stderr) and a playing song stops: nothing claims to play
    // unheard. Play tries the device again.
    //
    // The device is open only while a song plays or is paused (held notes
    // sound on while paused): with no song, or once a stopped song's last
    // block is shown, it is closed, and play opens it again, before the song
    // starts to sound.
    void startSoundDevice();
    // The device's watch, a few times a second while it is open: an output
    // that stopped calling back is closed, a playing song pauses where it is
    // and the LCD says why.
    void watchSoundDevice();
    // Closes the device for good; stands in for the base class's own, so that
    // the watch knows the device went on purpose.
    void shutdownAudio();
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void actionListenerCallback (const juce::String& message) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    void timerCallback() override;

    // Transport.
    void open (bool playAfterOpening);
    void play();
    void pause();
    void stop();
    void nextTrack();
    void previousTrack();
    // Pauses or resumes a playing song, as the pause button does; nothing
    // while the transport is stopped.
    void setPaused (bool shouldPause);
    bool isPaused() const;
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

    // What the open operation plays next: one or several files; none (or an
    // invalid juce::File) when the user cancels. Shows the native open
    // dialog; replaceable for tests.
    std::function<juce::Array<juce::File>()> chooseSongFiles;

    // The live engine: the transport and the widgets steer its control
    // side; only the audio callback renders its render side.
    PlayerControl& player;
    Player& renderSide;

    // How lists play (repeat, shuffle, each track's end, loudness): the one
    // way a change reaches the album controller, from the desktop's media
    // controls as from the settings page. It is kept in the settings (see
    // useSettings), and the LCD, its settings page and the media controls
    // then show it.
    void setPlayback (const PlaybackSettings& settings);

    // The volume knob's value, 0 to 1 (the main level); setting it moves the
    // knob as a turn by hand would.
    double volume() const;
    void setVolume (double level);

    // Where the song is now, in seconds (0 without a song).
    double songPosition() const;

    // Called on the message thread once an action has changed what the
    // desktop's media controls show (song, list position, transport state):
    // once per action, however many steps it took, after the last of them.
    // onSeeked comes at once after the song jumped (a seek, a restart) with
    // the new position.
    std::function<void()> onStateChanged;
    std::function<void (double seconds)> onSeeked;

    // Starts from the settings `store` keeps and keeps the user's changes
    // there from now on; null keeps nothing. The store must outlive the
    // panel, or be replaced by null first.
    void useSettings (SettingsStore* store);

    // The list being played (a list of one for a song opened alone).
    AlbumController album;

    // The output device: opened and watched once startSoundDevice has been
    // called (its open and close can be replaced by a test).
    SoundOutput soundOutput;

    CustomLookAndFeel lookAndFeel;
    juce::Image background;
    // The same region of the panel picture at every resolution it was drawn
    // at; painted from the one that suits the screen.
    SkinImage backgroundPictures;
    std::unique_ptr<FilmStripKnob> volumeKnob;
    std::unique_ptr<FilmStripKnob> speedKnob;
    std::unique_ptr<FilmStripButton> openButton;
    std::unique_ptr<FilmStripButton> exportPageButton;
    std::unique_ptr<FilmStripButton> playButton;
    std::unique_ptr<FilmStripButton> pauseButton;
    std::unique_ptr<FilmStripButton> stopButton;
    Mixer mixer;
    // The audio export: its thread, its own engines and the export page's
    // choices. Declared before the display, which drives it and goes first;
    // it stops and waits for a running export when it goes.
    Renderer renderer;
    Display display { player, renderer };
    int refreshRateHz = 25;

    static constexpr int panelWidth = 431;
    static constexpr int panelHeight = 241;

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
    // Where the open dialog starts: the folder of the last songs chosen, or
    // the home folder.
    juce::File openDialogFolder() const;
    // Page Down / Page Up, the media keys, L and S, and the settings page's
    // own keys while it shows; false for other keys.
    bool trackKeyPressed (const juce::KeyPress& key);
    // Tells on the LCD which chips of a newly opened song are not played
    // (nothing when there are none, or when the same song opens again).
    void tellChipsNotPlayed (const juce::String& songIdentity, const juce::StringArray& chips);
    juce::String lastOpenedSong;
    // FM reset, then back to the start of the song if one is loaded.
    void rewindFM();
    void writePatchFiles();
    // Brings the LCD and the refresh timer in step with a song that already
    // plays when the panel is built (one named on the command line).
    void showSongPlayingAtStart();
    void setStateText (const juce::String& state);
    // Opens the output if it is kept and closed; false, with the cause on the
    // LCD and stderr, when it cannot be opened.
    bool ensureSoundDevice();
    // Closes the device while nothing plays, and stops its watch.
    void releaseIdleSoundDevice();
    void reportSoundDeviceProblem (const juce::String& cause);
    juce::String openDefaultOutput();
    void closeDefaultOutput();

    // Makes sure the refresh runs: it goes on while the song sounds, and
    // stops by itself a few ticks after the song stopped or paused (once the
    // last rendered block is shown).
    void keepRefreshing();

    SettingsStore* settings = nullptr;

    // Ticks the refresh still runs while the song does not sound.
    static constexpr int settleTicks = 5;
    int quietTicks = 0;
    // The refresh found the panel hidden and stopped without showing the
    // last state; the next paint (the window shown again) starts it once.
    bool refreshOwed = false;
    // The refresh last found the panel hidden or minimised; looked at again
    // when the count of ticks runs out.
    bool panelHidden = false;
    int ticksToShowingCheck = 0;

    struct SoundDeviceWatch : juce::Timer
    {
        explicit SoundDeviceWatch (MainContentComponent& p) : panel (p) {}
        void timerCallback() override { panel.watchSoundDevice(); }
        MainContentComponent& panel;
    };
    SoundDeviceWatch soundDeviceWatch { *this };
    // Hands the device's blocks to this panel (the base class keeps its own
    // player to itself, and with it the reason an open failed).
    juce::AudioSourcePlayer outputPlayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

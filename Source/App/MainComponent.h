#pragma once

#include "App/SettingsFile.h"
#include "App/SoundOutput.h"
#include "App/Transport.h"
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
// It is the view of the transport (see Transport), which it owns: its
// buttons, its keys (Page Down / Page Up, the media keys), the volume knob
// and the files dropped on it go to the transport, and it shows what the
// transport says. Its own are the speed knob, F1-F10 / Shift+F1-F10 for mute
// and solo, L and S for the list and settings pages, and the 25 Hz refresh
// of the LCD and the scopes (which runs only while the song sounds, and
// paints only what changed).
//
// It is also the audio source of the default output device (each block is
// rendered by the engine it is given, which hands the channel signals to the
// mixer's scopes), which it keeps open while a song plays or is paused and
// opens again whenever play finds it closed. Message thread only, except the
// audio callback.
//
// What it opens may be one song or a list (several songs, a folder, a
// playlist, a ZIP pack, or any mix of them): a list plays through its tracks
// (see AlbumController), and a click on the title lines (or the L key) shows
// the list page. A click on the LCD's bottom line (or the S key) shows the
// settings page, where the loops, fade, pause, repeat, shuffle and loudness
// of lists are set.
//
// Given a settings store (useSettings), it starts from the kept volume,
// speed, playback settings, export choices and open-dialog folder, and keeps
// every change the user makes to them there.
class MainContentComponent : public juce::AudioAppComponent,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::FileDragAndDropTarget,
                             public juce::Timer,
                             public juce::KeyListener,
                             private TransportView
{
public:
    // `engine` plays what the panel opens; `bus` brings the "open:" messages
    // of the application; `patches` writes the FM patches of a pause, in the
    // format the export page chooses. All three must outlive the panel.
    MainContentComponent (Engine& engine, AppController& bus, Exporter& patches);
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
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    void timerCallback() override;

    // The live engine: the transport and the widgets steer its control
    // side; only the audio callback renders its render side.
    PlayerControl& player;
    Player& renderSide;

    // Starts from the settings `store` keeps and keeps the user's changes
    // there from now on; null keeps nothing. The store must outlive the
    // panel, or be replaced by null first.
    void useSettings (SettingsStore* store);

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
    Display display;
    // Every user action goes through it; declared after the widgets it
    // shows its state on.
    Transport transport;
    int refreshRateHz = 25;

    static constexpr int panelWidth = 431;
    static constexpr int panelHeight = 241;

private:
    // Page Down / Page Up, the media keys, L and S, and the settings page's
    // own keys while it shows; false for other keys.
    bool trackKeyPressed (const juce::KeyPress& key);
    void setUpDisplay();

    // What the transport shows.
    juce::String stateText() const override;
    void showStateText (const juce::String& text) override;
    void showAlert (const juce::String& text, int delayMs) override;
    void showPauseOn (bool on) override;
    void showPatchPage() override;
    void showSongPage() override;
    void showSong() override;
    void showTime() override;
    void showTimeBar() override;
    void showList (AlbumController& album) override;
    void showPlayback (const PlaybackSettings& playback) override;
    void showListChoice() override;
    void showPatchFile (int channel, const juce::String& baseName) override;
    void showVolume (double level) override;
    void keepRefreshing() override;
    void stopRefreshing() override;
    // Opens the output if it is kept and closed; false, with the cause on the
    // LCD and stderr, when it cannot be opened.
    bool ensureSoundDevice() override;
    // Closes the device while nothing plays, and stops its watch.
    void releaseIdleSoundDevice();
    void reportSoundDeviceProblem (const juce::String& cause);
    juce::String openDefaultOutput();
    void closeDefaultOutput();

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

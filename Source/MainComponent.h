#pragma once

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
// rendered by the Player singleton, which hands the channel signals to the
// mixer's scopes) and the transport: open, play, pause (which writes the FM
// patches), stop, the 25 Hz refresh of the LCD, the speed and level knobs,
// F1-F10 / Shift+F1-F10 for mute and solo, dropped files and the "open:"
// message of the application bus. Message thread only, except the audio
// callback.
class MainContentComponent : public juce::AudioAppComponent,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::ActionListener,
                             public juce::FileDragAndDropTarget,
                             public juce::Timer,
                             public juce::KeyListener
{
public:
    MainContentComponent();
    ~MainContentComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Audio device side.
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

    // A song that a launch names: the command line of a later launch, or the
    // desktop asking the running player to open a file. Opens it and plays it
    // from its start, whatever the transport was doing. A file that cannot be
    // read changes nothing and says why on the LCD.
    void playLaunchedSong (const juce::File& file);

    // The file the open operation plays next; an invalid juce::File when the
    // user cancels. Shows the native open dialog; replaceable for tests.
    std::function<juce::File()> chooseSongFile;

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
    Display display;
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

    // Reads `file` and, only when that worked, stops a playing song, makes
    // the new one current and plays it again if the old one was playing (or
    // when asked). A file that cannot be read leaves everything as it was and
    // says why on the LCD. Returns whether the song was replaced.
    bool replaceSong (const juce::File& file, OpenedFrom from, bool playAfterOpening);
    // FM reset, then back to the start of the song if one is loaded.
    void rewindFM();
    void writePatchFiles();
    // Brings the LCD and the refresh timer in step with a song that already
    // plays when the panel is built (one named on the command line).
    void showSongPlayingAtStart();
    void setStateText (const juce::String& state);

    // Writes the engine's queued diagnostic lines now and then, whether or not
    // the transport's refresh timer runs.
    struct DiagnosticsPump : juce::Timer
    {
        void timerCallback() override;
    };
    DiagnosticsPump diagnosticsPump;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

#pragma once

#include "Export/Renderer.h"
#include "GUI/LCDAlert.h"
#include "GUI/LCDButton.h"
#include "GUI/LCDProgressBar.h"
#include "GUI/PlaybackSettingsPage.h"
#include "GUI/TimeBar.h"
#include "GUI/TrackListPage.h"
#include "GUI/Volume.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Exporter;

// The LCD's page. Stored as an int: a value outside the six pages may be
// stored and shows nothing new.
enum DisplayMode : int
{
    info = 0,        // track information and time
    audioExport = 1, // audio-export settings
    splash = 2,      // start-up animation
    patchExport = 3, // patch-export format, time and state
    trackList = 4,   // the tracks of a list, to choose from
    playbackSettings = 5 // how lists are played: loops, fade, pause, repeat, shuffle, loudness
};

// The 421 × 65 LCD in the middle of the main panel. Six pages: the track
// page, the audio-export page, the start-up animation, the patch-export page
// shown while the song is paused, the list page of a list of tracks
// (reached by a click on the title lines) and the settings page (reached by
// a click on the bottom line of the track page). The export page forwards
// its choices and clicks to the export controller it is given (the
// `Renderer`, which owns the export thread and belongs to the panel) and
// shows the progress and outcome it reports. The display asks for a seek
// when the time bar is released (onSeek), and shows short messages in its alert. The
// transport writes `stateLabel`, `speedLabel` and `volume` directly and calls
// the update operations and setMode. Message thread only.
class Display : public juce::Component,
                public juce::ActionListener,
                public juce::Button::Listener,
                public juce::Timer
{
public:
    static constexpr int splashFrames = 61;
    static constexpr int splashFrameWidth = 420;
    static constexpr int splashFrameHeight = 66;
    static constexpr int splashIntervalMs = 60;
    static constexpr int warningDelayMs = 3000;
    static constexpr int resultDelayMs = 1500;

    // `engine` is the live one, whose song the pages show and the time bar
    // moves. `exports` must outlive the display; a running export goes on
    // when the display goes (its owner stops it). `patches` writes the FM
    // patches of a pause; the patch page chooses its format.
    Display (PlayerControl& engine, Renderer& exports, Exporter& patches);
    ~Display() override;

    // Switches the page. The export page needs an open song: without one the
    // alert asks for a file and nothing else changes.
    void setMode (DisplayMode newMode);

    // Rewrite the elapsed and remaining time, the time bar and the two tag
    // lines from the player's song. Each requires an open song.
    void updateSmpte();
    void updateTimeBar();
    void updateInfo();

    // The current track's place in a list ("3/17"), shown beside the
    // transport state; empty for a song opened alone.
    void setTrackPosition (const juce::String& text);

    // Shows the list page when the list page has more than one track (a
    // click on the title lines does the same); true when it did.
    bool showTrackList();

    // Shows the settings page; only from the track page (a click on its
    // bottom line does the same). True when it did.
    bool showPlaybackSettings();

    // Sets the export page's buttons and the renderer to `choices`; reports
    // nothing. The folder is shown only when one is given.
    void setExportChoices (const ExportChoices& choices);

    // What the folder chooser of the browse button does with the chosen
    // folder: keeps its path, shows it on the button and gives it to the
    // renderer.
    void setDestinationFolder (const juce::File& folder);

    // Shows or hides the export page's "track"/"list" choice after the
    // export controller's list changed: shown only for more than one track.
    void showListChoice();

    // "%02d:%02d:%03d": whole minutes (not limited to two digits), seconds,
    // milliseconds, each truncated.
    static juce::String formatTime (double seconds);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void mouseUp (const juce::MouseEvent& e) override;

    // A release of the time bar asks to move the song to this target, in
    // seconds (the transport carries it out).
    std::function<void (double)> onSeek;
    // Called after the user changed a choice of the export page (format,
    // rate, depth, channels, folder).
    std::function<void()> onExportChoicesChanged;

    // The live engine, whose song the page shows and the time bar moves.
    PlayerControl& player;
    Renderer& renderer; // the export controller the export page drives
    Exporter& patchExporter; // whose format the patch page chooses
    juce::Image splashStrip;
    int splashFrame = 0;
    juce::Font lcdFont;
    juce::Label elapsedLabel, remainingLabel, infoLabel, titleLabel, stateLabel, speedLabel;
    juce::Label patchFormatLabel;
    juce::Label trackPositionLabel;
    TrackListPage trackListPage;
    PlaybackSettingsPage settingsPage;
    Volume volume;
    DisplayMode mode = splash;
    TimeBar timeBar { player };
    LCDAlert alert;
    juce::Label formatLabel, sampleRateLabel, bitDepthLabel, channelsLabel, destinationLabel, proceedLabel;
    LCDButton wavButton { "wav" }, aiffButton { "aiff" }, flacButton { "flac" };
    LCDButton rate44Button { "44.1" }, rate48Button { "48" }, rate88Button { "88.2" }, rate96Button { "96" };
    LCDButton depth16Button { "16" }, depth24Button { "24" };
    LCDButton stereoButton { "stereo" }, multiButton { "multi" };
    LCDButton cancelButton { "cancel" }, exportButton { "export" }, browseButton { "browse" };
    LCDButton tolvexButton { "Tolvex" }, deflemaskButton { "deflemask" };
    // Export the current track or the whole list; shown only with a list open.
    LCDButton trackButton { "track" }, listButton { "list" };
    LCDProgressBar progressBar; // its `text` keeps the chosen destination folder

private:
    void browseForDestination();
    void startExport();
    void cancelExport();
    void seek();
    void showExportPageIdle();
    void setUpTrackListParts();

    // The animation frame last drawn for a finer screen, enlarged.
    juce::Image enlargedSplash;
    int enlargedSplashFrame = -1, enlargedSplashScale = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Display)
};

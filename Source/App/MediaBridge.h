#pragma once

#include "Desktop/MediaControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MainContentComponent;

// Connects the player window to the desktop's media controls: publishes the
// song, the list position and the transport state whenever the panel says
// they changed (and, while the song plays, keeps the position the controls
// read up to date), and carries the controls' requests (play, pause, next,
// seek, open, repeat, shuffle, volume...) over to the message thread, where
// the panel carries them out as if its own buttons, keys or settings had been
// used.
//
// Created on the message thread once the window exists, and destroyed there
// before the engine. Without a session bus it does nothing (the controls
// said so in one line). Pictures it took out of a pack for the desktop to
// show are deleted when it goes.
class MediaBridge : public MediaTarget,
                    private juce::Timer
{
public:
    explicit MediaBridge (MainContentComponent& panel);
    ~MediaBridge() override;

    bool isConnected() const { return controls != nullptr; }

    // Builds the state from the panel and hands it to the controls.
    void publish();

    // The state the controls see now (message thread).
    MediaState currentState();

    // Requests from the bus thread, passed on to the message thread.
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seek (int64_t offsetUs) override;
    void setPosition (int64_t positionUs) override;
    int64_t position() override;
    void openFile (const std::string& path) override;
    void setLoop (MediaState::Loop loop) override;
    void setShuffle (bool shuffle) override;
    void setVolume (double volume) override;
    void raise() override;
    void quit() override;

private:
    void timerCallback() override;
    // Runs `action` on the message thread with the panel, if it still exists.
    void onPanel (std::function<void (MainContentComponent&)> action);
    juce::String coverUrlFor (const juce::String& trackIdentity);

    juce::Component::SafePointer<MainContentComponent> panel;
    std::unique_ptr<MediaControls> controls;
    std::atomic<int64_t> positionUs { 0 };
    std::atomic<int64_t> lengthUs { 0 };

    juce::String coverTrack, coverUrl; // the last track's picture, looked up once
    juce::Array<juce::File> extractedCovers;
};

#pragma once

#include "App/Transport.h"
#include "Desktop/MediaControls.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Connects the player's transport to the desktop's media controls: publishes
// the song, the list position and the transport state whenever the transport
// says they changed (and, while the song plays, keeps the position the
// controls read up to date), and carries the controls' requests (play, pause,
// next, seek, open, repeat, shuffle, volume...) over to the message thread,
// where the transport carries them out as it does the panel's buttons, keys
// and settings.
//
// Created on the message thread once the window exists, and destroyed there
// before the engine. Without a session bus it does nothing (the controls
// said so in one line). Pictures it took out of a pack for the desktop to
// show are deleted when it goes.
class MediaBridge : public MediaTarget,
                    private juce::Timer
{
public:
    // `raiseWindow` brings the player's window to the front.
    MediaBridge (Transport& transport, std::function<void()> raiseWindow);
    ~MediaBridge() override;

    bool isConnected() const { return controls != nullptr; }

    // Builds the state from the transport and hands it to the controls.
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
    // Runs `action` on the message thread with the transport, if it still
    // exists.
    void onTransport (std::function<void (Transport&)> action);
    juce::String coverUrlFor (const juce::String& trackIdentity);

    juce::WeakReference<Transport> transport;
    std::function<void()> raiseWindow;
    std::unique_ptr<MediaControls> controls;
    std::atomic<int64_t> positionUs { 0 };
    std::atomic<int64_t> lengthUs { 0 };

    juce::String coverTrack, coverUrl; // the last track's picture, looked up once
    juce::Array<juce::File> extractedCovers;
};

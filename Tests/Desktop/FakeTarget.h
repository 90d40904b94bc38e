/*
 * Stands in for the player behind the media controls and records each request as one text line
 * under a mutex. This lets requests be written from the bus side while the test takes them;
 * position() returns whatever the test last stored in positionUs.
 */
#pragma once

#include "Desktop/MediaControls.h"
#include "Desktop/MprisProperties.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Writes down every request the media controls pass on, as one short line
// each ("seek -5000000"), for the test to compare.
class FakeTarget : public MediaTarget
{
public:
    void play() override { note ("play"); }
    void pause() override { note ("pause"); }
    void playPause() override { note ("playPause"); }
    void stop() override { note ("stop"); }
    void next() override { note ("next"); }
    void previous() override { note ("previous"); }
    // Offsets and positions print as plain signed decimals, e.g. "seek -5000000".
    void seek (int64_t offsetUs) override { note ("seek " + std::to_string (offsetUs)); }
    void setPosition (int64_t positionUs) override { note ("setPosition " + std::to_string (positionUs)); }
    int64_t position() override { return positionUs.load(); }
    void openFile (const std::string& path) override { note ("openFile " + path); }
    void raise() override { note ("raise"); }
    void quit() override { note ("quit"); }
    void setLoop (MediaState::Loop loop) override { note (std::string ("setLoop ") + Mpris::loopStatusName (loop)); }
    void setShuffle (bool shuffle) override { note (shuffle ? "setShuffle true" : "setShuffle false"); }
    // std::to_string prints six decimals, so a volume of 0.5 becomes "setVolume 0.500000".
    void setVolume (double volume) override { note ("setVolume " + std::to_string (volume)); }

    // Hands over the collected lines and leaves the list empty, so each check sees only the
    // requests since the previous take.
    std::vector<std::string> takeRequests()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (requests, {});
    }

    // Atomic so the test thread can change it while position() reads it.
    std::atomic<int64_t> positionUs { 0 };

private:
    void note (std::string request)
    {
        std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (std::move (request));
    }

    std::mutex mutex;
    std::vector<std::string> requests;
};

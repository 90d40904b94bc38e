#pragma once

#include "Engine/EmulationSettings.h"
#include "Export/LoudnessCache.h"
#include "Library/PlaybackSettings.h"
#include "Library/SongSource.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Measures how loud each track of a list is, as album playback will play it
// (its loops and fade, the emulation settings of the moment), on threads of
// the lowest priority, so that loudness matching can choose each track's gain.
// Figures come from the cache when the same song was measured with the same
// settings before; what is measured goes into the cache.
//
// Tracks are taken in list order by one worker per core (the audio thread,
// of real-time priority, keeps its share); then the album's figure (all
// tracks heard one after another), which needs every track rendered once
// more when only their cached figures were at hand. A new request stops the
// running renders within a batch of 64 frames; so does the destructor, so quitting
// never waits for a song.
//
// request and gain are called on the message thread; the scan never touches
// the audio thread.
class LoudnessScanner
{
public:
    // The rate the songs are rendered at to be measured.
    static constexpr uint32_t scanRate = 48000;

    explicit LoudnessScanner (juce::File cacheFolder = LoudnessCache::defaultFolder());
    ~LoudnessScanner();
    LoudnessScanner (const LoudnessScanner&) = delete;
    LoudnessScanner& operator= (const LoudnessScanner&) = delete;

    // Measures `tracks` with these settings (but for the output level, which
    // is the listener's volume and moves every track alike); the same
    // request again (same songs, same settings) keeps what is measured or
    // being measured. The thread starts with the first request.
    void request (const std::vector<SongSource>& tracks, const EmulationSettings& sound, const PlaybackSettings& playback);

    // Stops measuring and forgets the list.
    void clear();

    // The factor for track `index` of the list last requested: 1 with
    // loudness matching off, for a track not measured yet, for silence, and
    // in album mode until the album's figure is known.
    double gain (int index, LoudnessMode mode) const;

    // True once every track and the album are measured (or could not be).
    bool finished() const;

    // The figures known so far; for tests and diagnostics.
    std::optional<LoudnessResult> track (int index) const;
    std::optional<LoudnessResult> album() const;

private:
    struct Request
    {
        std::vector<SongSource> tracks;
        EmulationSettings sound;
        uint32_t loops = 2;
        double fadeSeconds = 2.0;
        juce::String fingerprint; // what the sound depends on besides the songs
    };

    void run();
    void scan (const Request& job, uint64_t generation);
    void forEachTrack (size_t count, uint64_t generation, const std::function<void (size_t)>& work);
    bool stale (uint64_t generation) const;
    void publishTrack (uint64_t generation, size_t index, const LoudnessResult& r);

    LoudnessCache cache;

    mutable std::mutex lock;
    std::condition_variable wake;
    Request pending;
    juce::StringArray identities; // of the list last requested
    uint64_t generation = 0;      // counts requests
    uint64_t scanned = 0;         // the generation the scan has taken
    bool quitting = false;
    std::vector<std::optional<LoudnessResult>> trackFigures;
    std::optional<LoudnessResult> albumFigure;
    bool done = true;
    std::unique_ptr<std::thread> thread;
};

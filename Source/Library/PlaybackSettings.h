#pragma once

#include <algorithm>

// How a list of tracks is played: where each track ends, what comes next,
// and how loud. Album playback, the loudness scan, the settings file and the
// settings page all read these fields; the ranges below are the only place
// that says what a value may be. A song opened alone keeps its own rules
// (loop for ever, stop at its end) whatever these say.
enum class Repeat
{
    off,   // stop after the last track
    list,  // after the last track, the first again
    track, // the current track again at its end
};

enum class LoudnessMode
{
    off,   // every track at its own level
    track, // each track brought to the target loudness
    album, // the whole list moved by one gain, its loudest parts kept apart
};

struct PlaybackSettings
{
    // Times a looping track plays its loop before it fades out.
    static constexpr int minLoops = 1, maxLoops = 9;
    // Length of that fade, seconds.
    static constexpr double minFadeSeconds = 0.0, maxFadeSeconds = 10.0;
    // Silence after a track without a loop, seconds.
    static constexpr double minPauseSeconds = 0.0, maxPauseSeconds = 5.0;

    int loops = 2;
    double fadeSeconds = 2.0;
    double pauseSeconds = 1.0;
    Repeat repeat = Repeat::off;
    bool shuffle = false;
    LoudnessMode loudness = LoudnessMode::off;

    // The same settings with every number brought into its range.
    PlaybackSettings clamped() const
    {
        PlaybackSettings s = *this;
        s.loops = std::clamp (loops, minLoops, maxLoops);
        s.fadeSeconds = std::clamp (fadeSeconds, minFadeSeconds, maxFadeSeconds);
        s.pauseSeconds = std::clamp (pauseSeconds, minPauseSeconds, maxPauseSeconds);
        return s;
    }

    bool operator== (const PlaybackSettings& o) const
    {
        return loops == o.loops && fadeSeconds == o.fadeSeconds && pauseSeconds == o.pauseSeconds
            && repeat == o.repeat && shuffle == o.shuffle && loudness == o.loudness;
    }
    bool operator!= (const PlaybackSettings& o) const { return ! (*this == o); }
};

/*
 * The constructor turns Timing into a SongEnd rule and a silence length in chip cycles. afterCycle
 * feeds SongEnd each cycle, counts the silence down, and calls next when a track is over. start
 * resets every per-track field and serves play, next, previous and select. stop resets the same
 * fields but keeps current.
 */
#include "Library/TrackAdvance.h"

#include <algorithm>
#include <cmath>

TrackAdvance::TrackAdvance (int trackCount, double chipRate) : TrackAdvance (trackCount, chipRate, Timing())
{
}

TrackAdvance::TrackAdvance (int trackCount, double chipRate, const Timing& t)
    : count (std::max (trackCount, 0)),
      timing (t),
      songEnd (SongEnd::rule (t.loopsBeforeFade, chipRate, t.fadeSeconds)),
      silenceCycles ((int64_t) std::llround (chipRate * t.silenceSeconds))
{
}

TrackAdvance::Action TrackAdvance::start (int index)
{
    current = index;
    phase = Phase::playing;
    fadeGain = 1.0;
    fading = false;
    songDone = false;
    silenceLeft = 0;
    return Action::startTrack;
}

TrackAdvance::Action TrackAdvance::afterCycle (uint32_t loopCount, bool finished)
{
    if (! isAlbum() || phase == Phase::stopped)
        return Action::none;

    if (phase == Phase::silence)
    {
        // Decrements before testing, so silenceLeft N gives N-1 silent calls and moves on at the
        // N-th.
        if (--silenceLeft > 0)
            return Action::none;
        return next();
    }

    // A song without a loop that reaches its end is silent at once, as in
    // the export; the silence after it counts from here.
    const bool looping = ! finished;
    songEnd.afterCycle (loopCount, finished, fadeGain, fading, songDone);
    if (! songDone)
        return Action::none;
    return endOfTrack (looping);
}

TrackAdvance::Action TrackAdvance::endOfTrack (bool looped)
{
    // A looping track has already faded out, so it moves on at once, and so does an ended song
    // when the silence is zero cycles.
    if (looped || silenceCycles <= 0)
        return next();
    phase = Phase::silence;
    silenceLeft = silenceCycles;
    return Action::none;
}

TrackAdvance::Action TrackAdvance::play()
{
    if (phase != Phase::stopped || count == 0)
        return Action::none;
    return start (current);
}

void TrackAdvance::stop()
{
    phase = Phase::stopped;
    fadeGain = 1.0;
    fading = false;
    songDone = false;
    silenceLeft = 0;
}

TrackAdvance::Action TrackAdvance::next()
{
    if (count == 0)
        return Action::none;
    if (current + 1 < count)
        return start (current + 1);
    // Past the last track, it stops and rewinds to the first, the track the stop action shows.
    stop();
    current = 0;
    return Action::stop;
}

TrackAdvance::Action TrackAdvance::previous (double secondsIntoTrack)
{
    if (count == 0)
        return Action::none;
    // Steps back only when early and not on the first track; otherwise the current track restarts.
    const bool early = secondsIntoTrack < timing.restartSeconds;
    return start (early && current > 0 ? current - 1 : current);
}

TrackAdvance::Action TrackAdvance::select (int index)
{
    if (index < 0 || index >= count)
        return Action::none;
    return start (index);
}

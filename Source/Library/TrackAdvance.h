#pragma once

#include "Engine/SongEnd.h"

#include <cstdint>

// When album playback moves from one track to the next: a pure state
// machine, without threads, files or GUI, that the player drives.
//
// With more than one track, each track ends by the export's rule (SongEnd):
// a looping song plays its loop twice and fades out over two seconds, then
// the next track starts at once; a song without a loop plays to its end,
// then one second of silence, then the next track. After the last track the
// transport stops, set on the first track. A list of one song has no
// automatic end: the player keeps its own rules for a song opened alone
// (loop for ever, stop at the end), and the gain stays 1.
//
// The player calls afterCycle once per chip cycle while the transport plays,
// also during the silence after a track (it is cheap and allocates nothing,
// so the audio thread may call it), scales the next cycle's mix by gain(),
// and carries out the actions that afterCycle and the transport calls
// return. The fade is counted in chip cycles at the rate given to the
// constructor; a player whose chip rate changes builds a new one.
class TrackAdvance
{
public:
    // What the player must do now.
    enum class Action
    {
        none,
        startTrack, // open track() and play it from its beginning
        stop,       // stop the transport; track() is the one to show (the first)
    };

    struct Timing
    {
        uint32_t loopsBeforeFade = 2;  // as the export
        double fadeSeconds = 2.0;      // chip time
        double silenceSeconds = 1.0;   // after a song without a loop
        double restartSeconds = 3.0;   // "previous" after this restarts the track
    };

    // A list of trackCount tracks, positioned on the first, stopped; chipRate
    // is the chip cycles per second that afterCycle is called at.
    TrackAdvance (int trackCount, double chipRate);
    TrackAdvance (int trackCount, double chipRate, const Timing& timing);

    int track() const { return current; }
    int trackCount() const { return count; }
    bool isAlbum() const { return count > 1; }
    bool isPlaying() const { return phase != Phase::stopped; }
    bool isFading() const { return phase == Phase::playing && fading; }
    bool isInSilence() const { return phase == Phase::silence; }

    // Per chip cycle: the song's loop count and end flag after the cycle.
    // Returns the action; gain() is then the scale for the next cycle.
    Action afterCycle (uint32_t loopCount, bool finished);
    double gain() const { return fadeGain; }

    // Transport. play starts the current track when stopped; stop stops
    // and stays on the current track. next, previous and select start
    // playing, from the beginning of the track they choose.
    Action play();
    void stop();
    // The next track, or after the last: stop on the first.
    Action next();
    // Within the first restartSeconds of the track (secondsIntoTrack is the
    // song position), the track before; otherwise, or on the first track,
    // the same track from its beginning.
    Action previous (double secondsIntoTrack);
    // Jumps to a track and plays it.
    Action select (int index);

private:
    enum class Phase { stopped, playing, silence };

    Action start (int index);
    Action endOfTrack (bool looped);

    int count;
    Timing timing;
    SongEnd songEnd;
    int64_t silenceCycles;

    int current = 0;
    Phase phase = Phase::stopped;
    double fadeGain = 1.0;
    bool fading = false;
    bool songDone = false;
    int64_t silenceLeft = 0;
};

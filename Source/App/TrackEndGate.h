#pragma once

#include "Base/LatestValue.h"
#include "Library/TrackAdvance.h"

#include <atomic>
#include <cstdint>

// The audio thread's half of album playback: ends the playing track by the
// list's rule (loop twice and fade out, or one second of silence after a
// song without a loop), scales each block by the fade, and says when the
// track is over so that the message thread can open the next one.
//
// The message thread arms the gate with the rule for the song it has just
// made current (a TrackAdvance playing that track) and tells it which song
// that is; the rule takes effect with the first block rendered from that
// song, so the tail of the previous track never plays at the new track's
// gain. The rule is stepped once per block, by the chip cycles the block
// rendered, with the loop count and end flag the song has after the block;
// the block's samples ramp linearly from the gain before to the gain after.
// Once the track is over the gate stays silent until it is armed again.
//
// A rule may carry a gain for its whole track (loudness matching): it
// scales every block of that track and changes only with the next rule, so
// a track's level never moves while it plays.
//
// Arming and disarming happen on the message thread, afterBlock on the audio
// thread; they meet only through a lock-free hand-over and one atomic.
class TrackEndGate
{
public:
    // From the first block of `song` on, ends it by `rule`, stepping it by
    // `cyclesPerSample` chip cycles per device sample, and scales it by
    // `gain`. The song's loops count from the moment the rule takes effect.
    void arm (const TrackAdvance& rule, const void* song, double cyclesPerSample, double gain = 1.0);

    // No automatic end: blocks pass unchanged (a song opened alone).
    void disarm();

    // Audio thread, after each block rendered while the song plays (not
    // while paused or seeking): `song` is the song the block came from, with
    // its loop count and end flag after the block. The block's chip cycles
    // are counted from its length (fractions carried to the next block).
    void afterBlock (float* left, float* right, int numSamples, const void* song, uint32_t loopCount, bool finished);

    // Message thread: true once when the track armed last is over.
    bool takeEnded();

private:
    struct Rule
    {
        TrackAdvance advance { 0, 1.0 };
        const void* song = nullptr;
        double cyclesPerSample = 0;
        double gain = 1.0;
        bool active = false;
        uint32_t generation = 0;
    };

    void applyRamp (float* left, float* right, int numSamples, double from, double to) const;

    // Message thread.
    LatestValue<Rule> handOver;
    uint32_t armedGeneration = 0;
    uint32_t takenGeneration = 0;

    // Audio thread.
    Rule next;
    Rule current;
    bool waitingForSong = false;
    uint32_t loopBase = 0;
    double cycleCarry = 0;
    bool over = false;

    // The generation of the last rule whose track is over.
    std::atomic<uint32_t> endedGeneration { 0 };
};

/*
 * arm and disarm, on the message thread, build a Rule stamped with a new generation and publish it
 * through handOver. afterBlock, on the audio thread, swaps that rule in once a block comes from
 * its song (a disarm swaps at once). It then steps the TrackAdvance by whole chip cycles and ramps
 * the block's gain. When the rule ends the track, its generation is stored in endedGeneration for
 * takeEnded to read.
 */
#include "App/TrackEndGate.h"

void TrackEndGate::arm (const TrackAdvance& rule, const void* song, double cyclesPerSample, double gain)
{
    Rule r;
    r.advance = rule;
    r.song = song;
    r.cyclesPerSample = cyclesPerSample;
    r.gain = gain;
    r.active = true;
    r.generation = ++armedGeneration;
    handOver.write (r);
}

void TrackEndGate::disarm()
{
    Rule r;
    r.generation = ++armedGeneration;
    handOver.write (r);
}

bool TrackEndGate::takeEnded()
{
    const auto ended = endedGeneration.load (std::memory_order_acquire);
    // An end from a rule armed before the latest, or one already taken, returns false, so each
    // armed track reports its end at most once.
    if (ended != armedGeneration || ended == takenGeneration)
        return false;
    takenGeneration = ended;
    return true;
}

void TrackEndGate::afterBlock (float* left, float* right, int numSamples, const void* song, uint32_t loopCount,
                               bool finished)
{
    if (handOver.read (next))
        waitingForSong = true;
    // A new rule waits for its song: until then the old one goes on (or,
    // once its track is over, the gate stays silent).
    if (waitingForSong && (! next.active || next.song == song))
    {
        waitingForSong = false;
        current = next;
        loopBase = loopCount;
        cycleCarry = 0;
        over = false;
    }
    if (! current.active)
        return;
    if (over || current.song != song)
    {
        applyRamp (left, right, numSamples, 0.0, 0.0);
        return;
    }

    // A song rewound under the rule (before its new rule arrives) counts
    // from its start.
    if (loopCount < loopBase)
        loopBase = loopCount;
    const double before = current.advance.gain();
    // Whole cycles are stepped now and the fraction carries over: 512 samples at 0.1 cycles per
    // sample gives 51.2, so 51 steps and 0.2 kept.
    cycleCarry += numSamples * current.cyclesPerSample;
    auto steps = (int64_t) cycleCarry;
    cycleCarry -= (double) steps;
    const uint32_t loops = loopCount - loopBase;
    for (; steps > 0 && ! over; --steps)
        over = current.advance.afterCycle (loops, finished) != TrackAdvance::Action::none;

    const double after = over ? 0.0 : current.advance.gain();
    applyRamp (left, right, numSamples, before * current.gain, after * current.gain);
    if (over)
        endedGeneration.store (current.generation, std::memory_order_release);
}

void TrackEndGate::applyRamp (float* left, float* right, int numSamples, double from, double to) const
{
    if (from == 1.0 && to == 1.0)
        return;
    const double step = numSamples > 0 ? (to - from) / numSamples : 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = (float) (from + step * (i + 1));
        left[i] *= gain;
        right[i] *= gain;
    }
}

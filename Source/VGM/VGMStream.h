#pragma once

#include "VGMFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

// One DAC stream set up by the stream-control commands 0x90-0x95.
struct Stream
{
    uint8_t chipType = 0, port = 0, streamRegister = 0; // 0x90
    uint8_t dataBankId = 0, stepSize = 0, stepBase = 0;  // 0x91
    uint32_t frequency = 0;                              // 0x92, Hz
    uint8_t blockId = 0;                                 // 0x95, low byte only
    uint32_t dataStart = 0, dataLength = 0;              // 0x93
    uint8_t lengthMode = 0;                              // 0x93 / 0x95
    bool playing = false;
    double startTime = 0, nextTime = 0; // seconds of song time
};

// The DAC stream records by stream id. Fixed storage for all 256 ids, so the
// playback thread never allocates when a song sets up a stream; the ids in use
// are kept sorted so the streams run in increasing id order.
class StreamTable
{
public:
    Stream* find (uint8_t id) { return used[id] ? &records[id] : nullptr; }
    // The record for id, created all zero when it does not exist yet.
    Stream& getOrAdd (uint8_t id);
    void clear();
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    // Whether any stream is playing (only an event starts or stops one).
    bool anyPlaying() const
    {
        for (size_t i = 0; i < count; ++i)
            if (records[order[i]].playing)
                return true;
        return false;
    }

    template <typename Fn>
    void forEachInIdOrder (Fn&& fn)
    {
        for (size_t i = 0; i < count; ++i)
            fn (records[order[i]]);
    }

private:
    std::array<Stream, 256> records {};
    std::array<bool, 256> used {};
    std::array<uint8_t, 256> order {};
    size_t count = 0;
};

// A song and the playback clock that hands out its events when they are due,
// loops, ends and seeks.
//
// The events are not kept in memory: the stream decodes them one at a time
// from the command data the file model already holds, one event ahead of the
// clock. Everything decoding depends on is the cursor in the command data,
// the song time there and the read position of the PCM bank, so the state
// remembered at the loop point makes a loop, a rewind or a seek hand out
// exactly the events of the first pass. A song costs its command bytes and
// nothing per event.
class VGMStream
{
public:
    struct VGMEvent
    {
        double time = 0;              // seconds
        uint32_t samplePosition = 0;  // samples at 44100 Hz from the start of the data
        uint8_t command = 0;          // 0: a record without command
        uint8_t address = 0;
        uint8_t value = 0;
        uint32_t pcmOffset = 0;
        uint8_t streamId = 0;
        uint8_t chipType = 0, port = 0, streamRegister = 0;
        uint8_t dataBankId = 0, stepSize = 0, stepBase = 0;
        uint32_t frequency = 0;
        uint32_t blockId = 0; // 16-bit value
        uint32_t dataStart = 0, dataLength = 0;
        uint8_t lengthMode = 0;
    };

    // Walks the file's command data once to count the events, find the loop
    // point and measure the durations. rate is the chip-native rate in Hz
    // (one clock step per chip cycle); rateScale is the VGM rate / 44100.
    VGMStream (std::unique_ptr<VGMFile> file, double rate, double rateScale);

    std::unique_ptr<VGMFile> file;
    StreamTable streams;
    double rate = 0;
    double rateScale = 1;
    double speed = 1;
    double currentTime = 0;
    uint32_t index = 0; // file-order number of the next event to hand out
    uint32_t eventCount = 0;
    bool loopEnabled = false;
    uint32_t loopCount = 0;
    uint32_t loopIndex = 0;
    bool finished = false;
    bool seeking = false;
    double seekTarget = 0;
    double introDuration = 0, loopDuration = 0, duration = 0;

    // Hands out the next due event (true), or advances the clock by one step
    // (false; true with command 0 while seeking). After the last event the
    // clock runs on through the song's trailing waits, then loops or finishes.
    bool GetNextTimeEvent (VGMEvent& e);
    // The usual cycle, cheaply: when no event is due, the song has not
    // reached its end and no seek is under way, takes the clock's single
    // step (what GetNextTimeEvent would do, returning false) and returns
    // true. Otherwise does nothing and returns false.
    bool StepWhenIdle()
    {
        if (seeking || (index < eventCount ? currentTime >= upcoming.time : currentTime >= duration))
            return false;
        currentTime += step();
        return true;
    }
    // StepWhenIdle up to `most` times, until it returns false; returns the
    // number of steps taken.
    int StepWhileIdle (int most)
    {
        int steps = 0;
        while (steps < most && StepWhenIdle())
            ++steps;
        return steps;
    }
    void Rewind();
    // While seeking: hands the due events to `apply` and moves the clock on,
    // exactly as calling GetNextTimeEvent again and again would, until the
    // seek has reached its target or `maxEvents` events have been handed out.
    // No event is copied.
    template <typename Apply>
    void ReplaySeek (uint32_t maxEvents, Apply&& apply);
    void BeginSeek (double target);

    // Whether the stream jumps back to its loop point at the end.
    bool loops() const { return loopEnabled && loopIndex < eventCount && loopDuration > 0; }

private:
    // Where decoding stands: the next command's place in the command data,
    // the song time there (samples at 44100 Hz) and the PCM bank's read position.
    struct DecoderState
    {
        uint32_t readPosition = 0;
        uint32_t samples = 0;
        uint32_t pcmPosition = 0;
    };

    void scan();
    // Decodes one command; false at the end of the data. isEvent tells
    // whether it made an event (then in e) or was a wait or ignored.
    bool decodeCommand (VGMEvent& e, bool& isEvent);
    // Decodes commands up to the next event; false when none is left.
    bool decodeNextEvent (VGMEvent& e);
    DecoderState decoderState() const;
    // Puts the decoder at `state` and decodes the event due next (the one at `index`).
    void restartFrom (const DecoderState& state);
    double step() const { return (1.0 / rate) * speed * rateScale; }
    // Advances the clock by one or more steps of `s` (= step()), exactly as
    // that many single steps would, stopping at the first step that reaches
    // `limit` or earlier.
    void advanceClockTowards (double limit, double s);

    // What one step of the stream did: handed out an event, moved the clock
    // while seeking, or neither (the clock took its single step, or the song
    // finished).
    enum class Next { event, clockMoved, none };
    // One step of the stream, shared by GetNextTimeEvent and ReplaySeek: a
    // due event goes to `hand (event)`, which must not keep it.
    // `clockStep` is step(), worked out once by the caller for many steps.
    template <typename Hand>
    Next next (Hand&& hand, double clockStep);
    // Jumps back to the loop point at the song's end.
    void restartAtLoop();

    DataBlock* pcmBank = nullptr; // the type-0 bank, looked up once
    uint32_t samples = 0;         // song time at the decoder's cursor
    DecoderState loopState;       // the decoder as it stood at the loop point
    VGMEvent upcoming;            // the event at `index`, decoded ahead of the clock
};

template <typename Hand>
VGMStream::Next VGMStream::next (Hand&& hand, double clockStep)
{
    for (;;)
    {
        if (index < eventCount)
        {
            if (currentTime >= upcoming.time)
            {
                // Decoding the next event touches only the decoder's cursor,
                // song time and PCM bank, none of which `hand` may read, so
                // the event is handed over in place before it is replaced.
                hand (upcoming);
                ++index;
                if (index < eventCount)
                    decodeNextEvent (upcoming);
                if (seeking && currentTime >= seekTarget)
                    seeking = false;
                return Next::event;
            }
        }
        else if (currentTime >= duration)
        {
            // Every event and every trailing wait has played: loop or end.
            if (! loops())
            {
                finished = true;
                return Next::none;
            }
            restartAtLoop();
            continue;
        }

        // Nothing due: one step of the clock. While seeking, the records of
        // the steps in between would only be skipped, so the clock moves on
        // as far as it can in one go (never past the next due event).
        if (! seeking)
        {
            currentTime += clockStep;
            return Next::none;
        }
        advanceClockTowards (std::min (seekTarget, index < eventCount ? upcoming.time : duration), clockStep);
        if (currentTime >= seekTarget)
            seeking = false;
        return Next::clockMoved;
    }
}

template <typename Apply>
void VGMStream::ReplaySeek (uint32_t maxEvents, Apply&& apply)
{
    const double clockStep = step();
    for (uint32_t handed = 0; seeking && handed < maxEvents;)
    {
        const Next n = next (apply, clockStep);
        if (n == Next::event)
            ++handed;
        else if (n == Next::none)
            return;
    }
}

#pragma once

#include "Base/SingleProducerRing.h"
#include "Chips/YM2612State.h"
#include "Engine/DiagnosticQueue.h"
#include "Engine/EmulationSettings.h"

#include <atomic>
#include <cstdint>

class VGMStream;

// The one meeting point of an engine's two sides: PlayerControl (the
// message thread asks) and Player (the thread that renders carries it out).
// Nothing here locks or waits:
//  - transport commands and new songs go through a single-producer queue,
//    each counted taken only once the renderer has carried it out;
//  - settings are atomics plus a generation number, copied in by the
//    renderer when the number has moved; levels, speed, pause and play are
//    atomics read per block;
//  - what the renderer last did (position, seeking, finished, loop count) is
//    published once per block under a sequence number;
//  - chip diagnostic lines wait in a lock-free queue for a thread that may
//    write them out;
//  - a copy of the FM chip's state, made by the renderer when asked, for the
//    patch export at a pause.
// Only the two sides see its fields.
class PlayerLink
{
public:
    // The output rate a new engine renders at until it is told another.
    static constexpr uint32_t initialOutputRate = 48000;

    PlayerLink();
    PlayerLink (const PlayerLink&) = delete;
    PlayerLink& operator= (const PlayerLink&) = delete;

private:
    friend class Player;
    friend class PlayerControl;

    enum class Command : uint8_t { setSong, resetSynth, rewind, seek, copyFm };
    struct Request
    {
        Command command = Command::resetSynth;
        VGMStream* song = nullptr;
        double seconds = 0;
    };
    static constexpr uint32_t queueSize = 256;

    // Settings the renderer copies in when `generation` moves.
    struct Settings
    {
        std::atomic<uint32_t> chipRate { 0 }, outputRate { 0 }, snClock { 0 };
        std::atomic<double> rateScale { 0 }, cutoff { 0 };
        std::atomic<double> ladderThreshold { 0 }, ladderOffset { 0 }, quantizer { 0 };
        std::atomic<uint32_t> mutes { 0 };
        std::atomic<uint32_t> filterGeneration { 0 };
        std::atomic<uint32_t> generation { 0 };
    };

    struct Published
    {
        std::atomic<uint64_t> sequence { 0 }; // odd while being written
        std::atomic<const VGMStream*> song { nullptr };
        std::atomic<double> position { 0 }, seekTarget { 0 };
        std::atomic<uint32_t> loopCount { 0 };
        std::atomic<bool> seeking { false }, finished { false };
        std::atomic<uint64_t> blocks { 0 };
    };

    // Commands from the control side to the renderer.
    SingleProducerRing<Request, queueSize> commands;
    std::atomic<uint64_t> posted { 0 }; // commands asked for, queued or still waiting to be
    // Where the song will be once the pending commands are taken: set by
    // open, rewind and seek, until the renderer has taken them.
    std::atomic<uint64_t> positionRequestedAt { 0 }; // posted count after the request; 0: none
    std::atomic<double> requestedPosition { 0 };
    std::atomic<bool> requestedSeek { false };

    Settings settings;
    Published published;

    std::atomic<bool> paused { false };
    std::atomic<bool> playing { false };
    std::atomic<double> speed { 1.0 };
    std::atomic<float> mainLevel { 0 };
    std::atomic<float> ymLevel { 0 };
    std::atomic<float> snLevel { 0 };

    // Lines about the song's register writes, queued by the renderer.
    DiagnosticQueue diagnostics;

    // Written by the renderer when it carries out a copyFm command; read by
    // the control side only after the command counts as taken.
    YM2612State fmCopy;
};

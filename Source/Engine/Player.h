#pragma once

#include "Base/SingleProducerRing.h"
#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Engine/ChipCycles.h"
#include "Engine/DiagnosticQueue.h"
#include "Engine/Dsp.h"
#include "Engine/EmulationSettings.h"
#include "Engine/Resampler.h"
#include "Engine/ScopeSink.h"
#include "VGM/VGMStream.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The playback engine: the two chips, the opened song, the output filters and
// resamplers, and every setting that shapes the sound.
//
// Threads. The message thread asks for changes; the thread that renders (the
// audio device's callback, or an export's own thread on a private Player)
// carries them out at the start of each block, in applyPendingChanges, and is
// the only thread that touches the chips, filters, resamplers and the song's
// play state. Nothing is locked and the renderer never waits:
//  - Settings (rates, clocks, cutoff, ladder, quantizer, mutes) are atomics
//    plus a generation number; the renderer copies them in when the number
//    has moved. Levels, speed, pause and play are atomics read per block.
//  - Opening a song, stop, rewind, FM reset and seek are commands in a
//    single-producer queue, taken in order. A replaced song is kept by the
//    message thread until the renderer has taken the command that replaced
//    it, then freed there (collectRetired). A command the full queue cannot
//    take waits on the message thread's side until there is room.
//  - A seek is replayed in bounded slices over several blocks, which are
//    silent; the chips are not run meanwhile, so the state at the target is
//    the one a replay in one call would give.
//  - What the GUI shows (position, seeking, finished, loop count) is
//    published once per block; read it with published().
// The message thread may read the song's decoded, unchanging parts (file,
// tags, duration) through `stream`; its play position only through
// published(). A private Player used by one thread calls
// applyPendingChanges itself (the render loop does, once per batch).
class Player
{
public:
    using LowPass = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>;
    static constexpr int numFilters = 11;
    static constexpr int maxBlock = 2048; // chip cycles and device samples per slice
    // Events one block may replay while seeking: about half a millisecond of work,
    // so that a seek through a long, busy song is over in a few blocks.
    static constexpr int seekEventsPerBlock = 32768;

    Player();
    ~Player();

    // The engine, owned by the thread that renders.
    Synth synth;
    SN76489 psgChip;
    // The cycles the current batch owes both chips (queueCycle counts them,
    // writes and finishCycles render them).
    ChipCycles chipCycles { synth, psgChip };
    // Lines about the song's register writes, queued on the rendering
    // thread and written out by drainDiagnostics.
    DiagnosticQueue diagnostics;
    std::array<std::unique_ptr<LowPass>, numFilters> filters;
    std::unique_ptr<Resampler> mixResamplerLeft, mixResamplerRight;
    // One pair per stem; empty until createStemResamplers (only a stem export
    // uses them).
    std::array<std::unique_ptr<Resampler>, 10> channelResamplersLeft, channelResamplersRight;
    double cycleSurplus = 0;

    // The current song as the message thread set it (the renderer takes it
    // over at its next block).
    std::unique_ptr<VGMStream> stream;

    // Settings as last asked for; written and read on the message thread. A
    // new player holds EmulationSettings::construction() and a 48 kHz output.
    uint32_t outputSampleRate = 0;
    uint32_t ymClock = 0;
    uint32_t chipRate = 0;
    uint32_t snClock = 0;
    double vgmRate = 0;
    double filterCutoff = 0;
    double ladderThreshold = 0;
    double ladderOffset = 0;
    double quantizer = 0;
    std::array<bool, 10> channelMutes {};

    std::atomic<bool> paused { false };
    std::atomic<bool> playing { false };
    std::atomic<double> speed { 1.0 };
    std::atomic<float> mainLevel { 0 };
    std::atomic<float> ymLevel { 0 };
    std::atomic<float> snLevel { 0 };

    // The ten emulation settings as last asked for (message thread).
    EmulationSettings currentSettings() const;
    // Sets one of them through its setter below (levels are stored as they
    // come); false when the engine refuses the value.
    bool applySetting (Setting id, double value);
    // Sets all ten, in the order of the settings table.
    void applySettings (const EmulationSettings& settings);

    // Reads and decodes the file, then makes it the current song and resets
    // the FM synthesizer. A file that cannot be opened leaves the current song
    // as it was, writes one diagnostic line and returns the cause.
    juce::Result openVGMStream (const juce::File& file);

    // Makes an already decoded song current and resets the FM synthesizer.
    // The stream must have been decoded at this player's chip rate.
    void setStream (std::unique_ptr<VGMStream> newStream);

    // One chip cycle of the song: applies every due event (a pending seek
    // all at once), advances the clock and runs the DAC streams. Called by
    // the thread that renders.
    void processVGMStream();

    // One YM2612 register write (the FM cycles owed are rendered first);
    // some writes are reported (reportWrite).
    void updateSynth (uint8_t port, uint8_t address, uint8_t value);

    // Rate and filter changes; each refuses a value that would break the
    // engine (keeping the old one, with one diagnostic line) and returns false.
    bool setYMClockRate (uint32_t clock);
    bool setSampleRate (uint32_t rate);
    bool setFilterCutoff (double cutoff);
    // Creates the stem resamplers at the current rates, if not yet there.
    // Call from the thread that renders the stems, never from the audio
    // callback (it allocates).
    void createStemResamplers();
    void updateFilter();
    bool setSNClock (uint32_t clock);
    bool setVGMRate (double rate);
    bool setQuantizer (double steps);
    bool setLadderThreshold (double threshold);
    bool setLadderOffset (double offset);
    void setChannelMute (int channel, bool muted); // 0-5 FM, 6-8 PSG tone, 9 noise

    // Transport operations on the current song, safe while blocks render.
    void resetSynth();
    void rewind();
    void beginSeek (double seconds);

    // Carries out every change asked for since the last call. Called by the
    // thread that renders: renderBlock does at its start; a private Player's
    // owner calls it before reading the engine's state.
    void applyPendingChanges();

    // Frees songs the renderer no longer uses. Message thread; every message
    // thread operation calls it too.
    void collectRetired();

    // What the renderer last published (at the end of a block).
    struct Snapshot
    {
        const VGMStream* song = nullptr; // the song the figures belong to
        double position = 0;             // seconds of song time
        double seekTarget = 0;
        uint32_t loopCount = 0;
        bool seeking = false;
        bool finished = false;
        uint64_t blocks = 0; // blocks rendered so far
        bool changesPending = false; // transport commands not yet taken by the renderer
    };
    Snapshot published() const; // any thread

    // Waits (on the message thread) until the renderer has begun a block
    // after this call, or until `timeoutMs` has passed. False on a timeout.
    bool waitForNextBlock (int timeoutMs);

    // Renders one device block of n samples per side through the whole chain:
    // chip cycles as the resampler ratio needs them, FM/PSG levels, filter,
    // resampling and main level. Silent when not playing and while a seek is
    // being replayed. Hands the channel signals to scopes when given.
    void renderBlock (float* left, float* right, int n, ScopeSink* scopes = nullptr);

    // Chip cycles to render for `cyclesNeeded` (a fractional count): rounded
    // up while the carried surplus is below one cycle, down otherwise; the
    // difference is carried in cycleSurplus.
    int takeCycleCount (double cyclesNeeded);

    // One chip cycle: the song's due events (unless held), then the cycle
    // counted in chipCycles (between its begin... and finish, which say
    // where the pairs and channel values go).
    void queueCycle (bool hold);
    // Up to `most` cycles queued as queueCycle would, as long as the song has
    // nothing to do in them: no event due, no DAC stream playing, no seek.
    // Returns how many (0 when the next cycle has something to do); the song
    // clock steps once per cycle all the same.
    int queueQuietCycles (int most, bool hold);
    // `count` cycles: quiet stretches at once, the others one by one.
    void queueCycles (int count, bool hold);
    // Renders the cycles both chips are owed (chipCycles.finish).
    void finishCycles();

    // Puts the engine back as a new Player has it (chips, filters,
    // resamplers, cycle surplus, rates, fade state); the song, levels, speed,
    // pause, mutes, loops to render and fade length stay. For a private Player between exports.
    void restoreInitialEngine();

    // Writes the queued diagnostic lines to the standard error stream (call
    // from a thread that may block).
    void drainDiagnostics();

private:
    // Queues the diagnostic line a YM2612 write calls for, if any.
    void reportWrite (uint8_t port, uint8_t address, uint8_t value);
    // processVGMStream's two parts: the events due now (with the clock's
    // step), and the DAC streams' bytes.
    void applyDueEvents (VGMStream& s);
    void playStreamBytes (VGMStream& s);
    enum class Command : uint8_t { setSong, resetSynth, rewind, seek };
    struct Request
    {
        Command command = Command::resetSynth;
        VGMStream* song = nullptr;
        double seconds = 0;
    };
    static constexpr uint32_t queueSize = 256;

    // Settings the renderer copies in when `settingsGeneration` moves.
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

    void post (const Request& request);
    void requestPosition (double seconds, bool seek);
    void flushOverflow();
    void touchSettings();
    void applySettings();
    void applyRequest (const Request& request);
    void updateFilterDesigns (uint32_t rate, double cutoff);
    void retuneResamplers (uint32_t inputRate, uint32_t outputRate);
    // replayedSeek: this block replayed part of a seek (it shows as seeking,
    // even when the replay ended in it: the block was silent and did not
    // move the song on).
    void publish (bool replayedSeek = false);
    void replaySeekSlice();
    void catchUpStreams (VGMStream& s);
    void applyEvent (VGMStream& s, const VGMStream::VGMEvent& e);
    void renderSlices (float* left, float* right, int n, ScopeSink* scopes);
    void renderSlice (float* left, float* right, int n, ScopeSink* scopes);

    // The song the renderer plays (one of the songs the message thread gave).
    VGMStream* playingStream = nullptr;

    Settings settings;
    uint32_t appliedGeneration = 0;
    uint32_t appliedFilterGeneration = 0;
    uint32_t appliedChipRate = 0;
    double appliedCutoff = 0;

    // Commands from the message thread to the renderer.
    SingleProducerRing<Request, queueSize> commands;
    std::atomic<uint64_t> posted { 0 }; // commands asked for, queued or still waiting to be
    // Where the song will be once the pending commands are taken: set by
    // open, rewind and seek, until the renderer has taken them.
    std::atomic<uint64_t> positionRequestedAt { 0 }; // posted count after the request; 0: none
    std::atomic<double> requestedPosition { 0 };
    std::atomic<bool> requestedSeek { false };
    std::vector<Request> overflow;                                       // message thread
    std::vector<std::pair<uint64_t, std::unique_ptr<VGMStream>>> retired; // message thread: free once taken passes

    Published snapshot;

    // Scratch storage of the rendering thread.
    float mixLeft[maxBlock] {}, mixRight[maxBlock] {};
    float fmLeft[maxBlock] {}, fmRight[maxBlock] {};
    int16_t psgLeft[maxBlock] {}, psgRight[maxBlock] {};
    float fmScope[6][maxBlock] {};
    int16_t psgScope[4][maxBlock] {};
};

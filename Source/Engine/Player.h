#pragma once

#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Engine/ChipCycles.h"
#include "Engine/DiagnosticQueue.h"
#include "Engine/Dsp.h"
#include "Engine/PlayerLink.h"
#include "Engine/Resampler.h"
#include "Engine/ScopeSink.h"
#include "VGM/VGMStream.h"

#include <array>
#include <cstdint>
#include <memory>

// The render side of the playback engine: the two chips, the song being
// played, the output filters and resamplers.
//
// Only the thread that renders uses it: the audio device's callback for the
// live engine, an export's own thread for an export's engine. It takes what
// the control side (PlayerControl) asked for from their PlayerLink at the
// start of each block, in applyPendingChanges, and publishes what it did at
// the end. Nothing is locked and it never waits:
//  - settings are copied in when their generation number has moved;
//  - commands (a new song, stop, rewind, FM reset, seek, a copy of the FM
//    state) are taken in order; a replaced song stays alive on the control
//    side until the command that replaced it counts as taken;
//  - a seek is replayed in bounded slices over several blocks, which are
//    silent; the chips are not run meanwhile, so the state at the target is
//    the one a replay in one call would give.
// The song itself belongs to the control side; the renderer holds the one
// it was last given.
class Player
{
public:
    using LowPass = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>;
    static constexpr int numFilters = 11;
    static constexpr int maxBlock = 2048; // chip cycles and device samples per slice
    // Events one block may replay while seeking: about half a millisecond of work,
    // so that a seek through a long, busy song is over in a few blocks.
    static constexpr int seekEventsPerBlock = 32768;
    // Output frames of one export batch.
    static constexpr int batchFrames = 64;

    explicit Player (PlayerLink& link);
    ~Player();

    Player (const Player&) = delete;
    Player& operator= (const Player&) = delete;

    // Carries out every change asked for since the last call. renderBlock
    // does at its start; an export's loop calls it before each pass.
    void applyPendingChanges();

    // Renders one device block of n samples per side through the whole chain:
    // chip cycles as the resampler ratio needs them, FM/PSG levels, filter,
    // resampling and main level. Silent when not playing and while a seek is
    // being replayed. Hands the channel signals to scopes when given.
    void renderBlock (float* left, float* right, int n, ScopeSink* scopes = nullptr);

    // One chip cycle of the song: applies every due event (a pending seek
    // all at once), advances the clock and runs the DAC streams.
    void processVGMStream();

    // One YM2612 register write (the FM cycles owed are rendered first);
    // some writes are reported as diagnostic lines.
    void updateSynth (uint8_t port, uint8_t address, uint8_t value);

    // --- An export's batches -------------------------------------------------
    // The render loop drives these on the export's own engine: it takes each
    // batch's cycle count, queues the cycles (the song goes cycle by cycle,
    // the chips render in runs), mixes or scales them with its fade gains,
    // then converts each batch to output frames.

    // The song being played (null before the first one is taken).
    const VGMStream* song() const { return playingStream; }
    // The chip rate and output rate the renderer works at now.
    uint32_t chipRate() const { return appliedChipRate; }
    uint32_t outputRate() const { return appliedOutputRate; }
    // Output samples per chip cycle.
    double resampleFactor() const;
    // Whether the song holds (pause): its cycles then run the chips only.
    bool holding() const;

    // Creates the stem resamplers at the current rates, if not yet there.
    // Never from the audio callback (it allocates).
    void createStemResamplers();

    // Chip cycles to render for `cyclesNeeded` (a fractional count): rounded
    // up while the carried surplus is below one cycle, down otherwise; the
    // difference is carried to the next call.
    int takeCycleCount (double cyclesNeeded);

    // Where the cycles queued from now on land: the mix (FM pair, PSG pair),
    // or the stems (six FM channels, four PSG channels).
    void beginMixCycles (float* fmLeft, float* fmRight, int16_t* psgLeft, int16_t* psgRight);
    void beginStemCycles (double* const* fmLeft, double* const* fmRight, int16_t* const* psgLeft,
                          int16_t* const* psgRight);
    // One chip cycle: the song's due events (unless held), then the cycle
    // counted for both chips.
    void queueCycle (bool hold);
    // Up to `most` cycles queued as queueCycle would, as long as the song has
    // nothing to do in them: no event due, no DAC stream playing, no seek.
    // Returns how many (0 when the next cycle has something to do); the song
    // clock steps once per cycle all the same.
    int queueQuietCycles (int most, bool hold);
    // `count` cycles: quiet stretches at once, the others one by one.
    void queueCycles (int count, bool hold);
    // Renders the cycles both chips are owed.
    void finishCycles();

    // The mix of `count` queued cycles at the FM and PSG levels, each cycle
    // times its gain, in double precision.
    void mixCycles (int count, const float* fmLeft, const float* fmRight, const int16_t* psgLeft,
                    const int16_t* psgRight, const double* gains, float* outLeft, float* outRight) const;
    // The same for stems: FM channel c into out[c], PSG channel c into out[6 + c].
    void scaleStemCycles (int count, const double* const* fmLeft, const double* const* fmRight,
                          const int16_t* const* psgLeft, const int16_t* const* psgRight, const double* gains,
                          float* const* outLeft, float* const* outRight) const;

    // Filters, resamples and levels `batches` batches of one pass, batch by
    // batch, as if each had been rendered alone: the resamplers' buffering
    // (and so the rounding of their time register) follows how their input
    // is cut. Batch b takes batchCycles[b] chip samples, from where the one
    // before ended, and gives batchFrames frames at out + b * batchFrames.
    // `outputs` is 1 for the mix (filter 0, the mix resamplers) or 10 for
    // stems (stem k: filter k + 1, channel resamplers k). The chip samples
    // are filtered in place.
    void convertPass (int outputs, bool stems, int batches, const int* batchCycles, float* const* chipLeft,
                      float* const* chipRight, float* const* outLeft, float* const* outRight);

    // Takes the oldest queued diagnostic line (an export forwards them).
    bool popDiagnostic (DiagnosticQueue::Line& line);

    // --- What tests and benchmarks inspect ---------------------------------
    const Synth& fm() const { return synth; }
    const SN76489& psg() const { return psgChip; }
    double cycleSurplus() const { return surplus; }
    const Resampler& mixResampler (int side) const { return side == 0 ? *mixResamplerLeft : *mixResamplerRight; }
    // Null until createStemResamplers.
    const Resampler* stemResampler (int stem, int side) const;
    const LowPass& filter (int index) const { return *filters[(size_t) index]; }
    // The same, changeable: for tests and benchmarks that set a chip or a
    // converter up directly, on the thread that renders.
    Synth& fm() { return synth; }
    SN76489& psg() { return psgChip; }
    Resampler& mixResampler (int side) { return side == 0 ? *mixResamplerLeft : *mixResamplerRight; }

private:
    using Command = PlayerLink::Command;
    using Request = PlayerLink::Request;

    // Queues the diagnostic line a YM2612 write calls for, if any.
    void reportWrite (uint8_t port, uint8_t address, uint8_t value);
    // processVGMStream's two parts: the events due now (with the clock's
    // step), and the DAC streams' bytes.
    void applyDueEvents (VGMStream& s);
    void playStreamBytes (VGMStream& s);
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

    PlayerLink& link;

    Synth synth;
    SN76489 psgChip;
    // The cycles the current batch owes both chips (queueCycle counts them,
    // writes and finishCycles render them).
    ChipCycles chipCycles { synth, psgChip };
    std::array<std::unique_ptr<LowPass>, numFilters> filters;
    std::unique_ptr<Resampler> mixResamplerLeft, mixResamplerRight;
    // One pair per stem; empty until createStemResamplers (only a stem export
    // uses them).
    std::array<std::unique_ptr<Resampler>, 10> channelResamplersLeft, channelResamplersRight;
    double surplus = 0; // chip cycles rendered beyond those needed (below one)

    // The song the renderer plays (one of the songs the control side gave).
    VGMStream* playingStream = nullptr;

    uint32_t appliedGeneration = 0;
    uint32_t appliedFilterGeneration = 0;
    uint32_t appliedChipRate = 0;
    uint32_t appliedOutputRate = 0;
    double appliedCutoff = 0;

    // Scratch storage of the rendering thread.
    float mixLeft[maxBlock] {}, mixRight[maxBlock] {};
    float fmLeft[maxBlock] {}, fmRight[maxBlock] {};
    int16_t psgLeft[maxBlock] {}, psgRight[maxBlock] {};
    float fmScope[6][maxBlock] {};
    int16_t psgScope[4][maxBlock] {};
};

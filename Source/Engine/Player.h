#pragma once

#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Engine/Dsp.h"
#include "Engine/Resampler.h"
#include "Engine/ScopeSink.h"
#include "VGM/VGMStream.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

// The playback engine: the two chips, the opened song, the output filters and
// resamplers, and every setting that shapes the sound.
//
// Threads. The message thread opens files and changes settings; the audio
// thread renders blocks (renderBlock). Anything that replaces or rebuilds what
// a block uses happens under `lock`, which the audio thread only try-locks (a
// block that cannot get it is silent). Files are read and decoded outside the
// lock; only the swap happens inside. Flags and levels read once per block are
// atomics. An exporter's private Player is driven by one thread only.
class Player
{
public:
    using LowPass = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>;
    static constexpr int numFilters = 11;
    static constexpr int maxBlock = 2048; // chip cycles and device samples per slice
    static constexpr uint32_t minChipRate = 8000;

    Player();
    ~Player();

    JUCE_DECLARE_SINGLETON (Player, false)

    Synth synth;
    SN76489 psgChip;
    std::unique_ptr<VGMStream> stream;
    std::array<std::unique_ptr<LowPass>, numFilters> filters;
    std::unique_ptr<Resampler> mixResamplerLeft, mixResamplerRight;
    // One pair per stem; empty until createStemResamplers (only a stem export
    // uses them).
    std::array<std::unique_ptr<Resampler>, 10> channelResamplersLeft, channelResamplersRight;
    double cycleSurplus = 0;
    uint32_t outputSampleRate = 48000;
    uint32_t ymClock = 7670408;
    uint32_t chipRate = 53266;
    uint32_t snClock = 3560000;
    double vgmRate = 44100;
    double filterCutoff = 3835;
    std::atomic<bool> paused { false };
    std::atomic<bool> playing { false };
    std::atomic<double> speed { 1.0 };
    double fadeDuration = 1.0;
    uint32_t loopsToRender = 2;
    double fadeGain = 1.0;
    bool fading = false;
    bool renderDone = false;
    std::atomic<float> mainLevel { 1.176f };
    std::atomic<float> ymLevel { 0.3f };
    std::atomic<float> snLevel { 1.168f };

    // Held by the audio thread for a whole block and by the message thread
    // for structural changes only.
    juce::CriticalSection lock;

    // Reads and decodes the file, then makes it the current song and resets
    // the FM synthesizer. A file that cannot be opened leaves the current song
    // as it was, writes one diagnostic line and returns the cause.
    juce::Result openVGMStream (const juce::File& file);

    // Makes an already decoded song current and resets the FM synthesizer.
    // The stream must have been decoded at this player's chip rate.
    void setStream (std::unique_ptr<VGMStream> newStream);

    // One chip cycle of the song: applies every due event, advances the clock
    // and runs the DAC streams. Called by the thread that renders.
    void processVGMStream();

    // One YM2612 register write.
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
    // Settings that the chips read every cycle, changed under the lock.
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

    // Renders one device block of n samples per side through the whole chain:
    // chip cycles as the resampler ratio needs them, FM/PSG levels, filter,
    // resampling and main level. Silent when not playing or when the lock is
    // busy. Hands the channel signals to scopes when given.
    void renderBlock (float* left, float* right, int n, ScopeSink* scopes = nullptr);

    // Chip cycles to render for `cyclesNeeded` (a fractional count): rounded
    // up while the carried surplus is below one cycle, down otherwise; the
    // difference is carried in cycleSurplus.
    int takeCycleCount (double cyclesNeeded);

    // One chip cycle of the mix: the song's due events (unless held), the FM
    // pair and its six channel values, and the PSG pair summed into psgPair.
    // The four PSG channel samples go to psgChannels when given.
    void renderMixCycle (bool hold, float& fmLeft, float& fmRight, float* channelOut,
                         int16_t* psgPair, int16_t* psgChannels = nullptr);

    // Writes the chips' queued diagnostic lines to the standard error stream
    // (call from a thread that may block).
    void drainDiagnostics();

private:
    void updateFilterLocked();
    void retuneResamplersLocked();
    void renderSlice (float* left, float* right, int n, ScopeSink* scopes);

    // Scratch storage of the rendering thread.
    float mixLeft[maxBlock] {}, mixRight[maxBlock] {};
    float fmScope[6][maxBlock] {};
    int16_t psgScope[4][maxBlock] {};
};

#pragma once

#include "Chips/Synth.h"
#include "Engine/EmulationSettings.h"
#include "Engine/PlayerLink.h"
#include "VGM/VGMStream.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// What the renderer last published (at the end of a block), with the
// transport's play and pause as they are now.
struct PlayerState
{
    const VGMStream* song = nullptr; // the song the figures belong to
    double position = 0;             // seconds of song time
    double seekTarget = 0;
    uint32_t loopCount = 0;
    bool seeking = false;
    bool finished = false;
    uint64_t blocks = 0; // blocks rendered so far
    bool changesPending = false; // transport commands not yet taken by the renderer
    bool playing = false;
    bool paused = false;
};

// The control side of the playback engine: what the panel, the widgets, the
// media bridge, the command line and an export's set-up use. It owns the
// songs, keeps every setting as last asked for and hands the render side
// (Player) its work through their PlayerLink; it never touches the chips.
//
// One thread uses it (the message thread for the live engine, an export's
// own thread for an export's engine). A command the full queue cannot take
// waits here until there is room; a replaced song is kept until the
// renderer has taken the command that replaced it, then freed here
// (collectRetired, which every operation calls too).
class PlayerControl
{
public:
    explicit PlayerControl (PlayerLink& link);
    ~PlayerControl();

    PlayerControl (const PlayerControl&) = delete;
    PlayerControl& operator= (const PlayerControl&) = delete;

    // --- The song -------------------------------------------------------------
    // Reads and decodes the file, then makes it the current song and resets
    // the FM synthesizer. A file that cannot be opened leaves the current song
    // as it was, writes one diagnostic line and returns the cause.
    juce::Result openVGMStream (const juce::File& file);
    // Makes an already decoded song current and resets the FM synthesizer.
    // The stream must have been decoded at this engine's chip rate.
    void setStream (std::unique_ptr<VGMStream> newStream);
    // The current song as last set, for its unchanging parts (file, tags,
    // duration); null when none. Its play position: published().
    const VGMStream* song() const { return stream.get(); }

    // --- Transport ------------------------------------------------------------
    bool isPlaying() const { return link.playing.load (std::memory_order_relaxed); }
    void setPlaying (bool shouldPlay) { link.playing.store (shouldPlay, std::memory_order_relaxed); }
    bool isPaused() const { return link.paused.load (std::memory_order_relaxed); }
    void setPaused (bool shouldPause) { link.paused.store (shouldPause, std::memory_order_relaxed); }
    double speed() const { return link.speed.load (std::memory_order_relaxed); }
    void setSpeed (double newSpeed) { link.speed.store (newSpeed, std::memory_order_relaxed); }

    // Operations on the current song, taken by the renderer at its next block.
    void resetSynth();
    void rewind();
    void beginSeek (double seconds);

    // What the renderer last published; a rewind, seek or new song not taken
    // yet shows where it goes. Any thread.
    PlayerState published() const;

    // Waits until the renderer has begun a block after this call, or until
    // `timeoutMs` has passed. False on a timeout.
    bool waitForNextBlock (int timeoutMs);

    // The FM chip's state as the renderer has it at its next block (asked
    // for at a pause, for the patch files): a copy, made by the renderer
    // between blocks. When no block begins within `timeoutMs` (no device
    // renders, so the state does not move), the copy made last is returned.
    const Synth& fmStateAtNextBlock (int timeoutMs);

    // --- Settings -------------------------------------------------------------
    // The ten emulation settings as last asked for.
    EmulationSettings currentSettings() const;
    // Sets one of them through its setter below (levels are stored as they
    // come); false when the engine refuses the value.
    bool applySetting (Setting id, double value);
    // Sets all ten, in the order of the settings table.
    void applySettings (const EmulationSettings& settings);

    // Rate and filter changes; each refuses a value that would break the
    // engine (keeping the old one, with one diagnostic line) and returns false.
    bool setYMClockRate (uint32_t clock);
    bool setSampleRate (uint32_t rate);
    bool setFilterCutoff (double cutoff);
    bool setSNClock (uint32_t clock);
    bool setVGMRate (double rate);
    bool setQuantizer (double steps);
    bool setLadderThreshold (double threshold);
    bool setLadderOffset (double offset);
    // Designs the filters again at the current rate and cutoff.
    void updateFilter();
    void setChannelMute (int channel, bool muted); // 0-5 FM, 6-8 PSG tone, 9 noise
    bool isChannelMuted (int channel) const;

    // Settings as last asked for that the settings value does not hold.
    uint32_t outputSampleRate() const { return outputRate; }
    uint32_t chipRate() const { return chipRateNow; }
    double vgmRate() const { return vgmRateNow; }
    float mainLevel() const { return link.mainLevel.load (std::memory_order_relaxed); }
    // The output level as it comes (the volume knob); applySetting stores
    // the same.
    void setMainLevel (float level) { link.mainLevel.store (level, std::memory_order_relaxed); }

    // --- Housekeeping ---------------------------------------------------------
    // Frees songs the renderer no longer uses.
    void collectRetired();
    // Writes the renderer's queued diagnostic lines to the standard error
    // stream (from a thread that may block).
    void drainDiagnostics();
    // Takes every queued diagnostic line, oldest first.
    std::vector<std::string> takeDiagnosticLines();

private:
    using Command = PlayerLink::Command;
    using Request = PlayerLink::Request;

    void post (const Request& request);
    void requestPosition (double seconds, bool seek);
    void flushOverflow();
    void touchSettings();
    // A setting the settings table checks, kept here and handed to the
    // renderer; false (with one diagnostic line) when the table refuses it.
    bool setChecked (Setting id, double value, double& kept, std::atomic<double>& shared);

    PlayerLink& link;

    // The current song as set here (the renderer takes it over at its next
    // block).
    std::unique_ptr<VGMStream> stream;

    // Settings as last asked for. A new engine holds
    // EmulationSettings::construction() and a 48 kHz output.
    uint32_t outputRate = 0;
    uint32_t ymClock = 0;
    uint32_t chipRateNow = 0;
    uint32_t snClock = 0;
    double vgmRateNow = 0;
    double filterCutoff = 0;
    double ladderThreshold = 0;
    double ladderOffset = 0;
    double quantizer = 0;
    std::array<bool, 10> channelMutes {};

    std::vector<Request> overflow;                                       // commands the full queue could not take yet
    std::vector<std::pair<uint64_t, std::unique_ptr<VGMStream>>> retired; // free once taken passes the count

    Synth fmCopy; // the last copy of the FM state the renderer made
};

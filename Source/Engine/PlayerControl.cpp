/*
 * Keeps the settings and songs the control thread asked for and hands them to the renderer through
 * the shared PlayerLink without locking. Settings are written to the link's atomics with relaxed
 * stores, then made visible by one release increment of the generation in touchSettings. Transport
 * operations become Requests counted by link.posted; those the queue cannot take wait in overflow
 * and go in later in their original order. A replaced song is kept in retired, keyed by the count
 * of commands posted before its replacement, and freed once the renderer's popped count passes
 * that key.
 */
#include "Engine/PlayerControl.h"

#include "Base/Diagnostics.h"
#include "VGM/VGMLoader.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// A setting that would break the engine: says so once; the old value stays.
bool refuse (const juce::String& line)
{
    Diagnostics::line (line.toRawUTF8());
    return false;
}
} // namespace

PlayerControl::PlayerControl (PlayerLink& sharedLink) : link (sharedLink)
{
    // Settings as a new engine has them: the construction values, which the
    // link starts from as well.
    const auto initial = EmulationSettings::construction();
    // The output rate is read back from the link rather than from construction(), so control and
    // renderer start from the same rate.
    outputRate = link.settings.outputRate.load();
    ymClock = initial.ymClock;
    chipRateNow = chipRateOf (ymClock);
    snClock = initial.snClock;
    vgmRateNow = initial.vgmRate;
    filterCutoff = initial.filterCutoff;
    ladderThreshold = initial.ladderThreshold;
    ladderOffset = initial.ladderOffset;
    quantizer = initial.quantizer;
}

PlayerControl::~PlayerControl() = default;

juce::Result PlayerControl::openVGMStream (const juce::File& file)
{
    // The song is decoded at the current chip rate and at the VGM rate as a factor of 44100 Hz,
    // the same scale setVGMRate stores as rateScale.
    auto loaded = loadVGMStream (file, (double) chipRateNow, vgmRateNow / 44100.0);
    if (! loaded.ok())
    {
        Diagnostics::line (("Cannot open " + file.getFullPathName() + ": " + loaded.error).toRawUTF8());
        return juce::Result::fail (loaded.error);
    }
    setStream (std::move (loaded.stream));
    return juce::Result::ok();
}

void PlayerControl::setStream (std::unique_ptr<VGMStream> newStream)
{
    // The old song stays alive until the renderer has moved on to the new one.
    Request r;
    r.command = Command::setSong;
    r.song = newStream.get();
    if (stream != nullptr)
        retired.emplace_back (link.posted.load (std::memory_order_relaxed), std::move (stream));
    stream = std::move (newStream);
    // This must come before post: positionRequestedAt is set to the number the setSong command is
    // about to get, so published() shows position 0 as pending until that command is taken.
    requestPosition (0, false);
    post (r);
}

void PlayerControl::post (const Request& request)
{
    // Running collectRetired first also flushes earlier overflow, so the new request is queued
    // behind older ones and commands stay in posting order.
    collectRetired();
    overflow.push_back (request);
    // The count includes requests still waiting in overflow, so "posted != popped" in published()
    // means some command has not been taken, wherever it waits.
    link.posted.fetch_add (1, std::memory_order_relaxed);
    flushOverflow();
}

void PlayerControl::flushOverflow()
{
    size_t moved = 0;
    // Stops at the first refusal so that no later request overtakes an earlier one; the rest stay
    // in overflow in order.
    while (moved < overflow.size() && link.commands.tryPush (overflow[moved]))
        ++moved;
    overflow.erase (overflow.begin(), overflow.begin() + (std::ptrdiff_t) moved);
}

void PlayerControl::collectRetired()
{
    // Flushing here lets waiting commands reach the queue even when nothing new is posted, for
    // example from the wait loop in fmStateAtNextBlock.
    if (! overflow.empty())
        flushOverflow();
    const uint64_t t = link.commands.poppedCount();
    retired.erase (std::remove_if (retired.begin(), retired.end(), [t] (const auto& r) { return r.first < t; }),
                   retired.end());
}

void PlayerControl::touchSettings()
{
    // The release increment publishes the relaxed stores made before it; the renderer copies
    // settings only when it sees this number move.
    link.settings.generation.fetch_add (1, std::memory_order_release);
    collectRetired();
}


bool PlayerControl::setYMClockRate (uint32_t clock)
{
    if (const auto why = EmulationSettings::refusal (Setting::ymClock, clock); why.isNotEmpty())
        return refuse (why);
    ymClock = clock;
    chipRateNow = chipRateOf (clock);
    link.settings.chipRate.store (chipRateNow, std::memory_order_relaxed);
    // A new chip rate changes the rate the filters are designed at, so the filter generation moves
    // as well.
    link.settings.filterGeneration.fetch_add (1, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool PlayerControl::setSampleRate (uint32_t rate)
{
    // Only zero is refused here; no other value is checked.
    if (rate == 0)
        return refuse ("Refused output sample rate 0 Hz");
    outputRate = rate;
    link.settings.outputRate.store (rate, std::memory_order_relaxed);
    touchSettings();
    return true;
}


bool PlayerControl::setFilterCutoff (double cutoff)
{
    if (const auto why = EmulationSettings::refusal (Setting::filterCutoff, cutoff); why.isNotEmpty())
        return refuse (why);
    filterCutoff = cutoff;
    link.settings.cutoff.store (cutoff, std::memory_order_relaxed);
    updateFilter();
    return true;
}

void PlayerControl::updateFilter()
{
    link.settings.filterGeneration.fetch_add (1, std::memory_order_relaxed);
    touchSettings();
}


bool PlayerControl::setSNClock (uint32_t clock)
{
    if (const auto why = EmulationSettings::refusal (Setting::snClock, clock); why.isNotEmpty())
        return refuse (why);
    snClock = clock;
    link.settings.snClock.store (clock, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool PlayerControl::setVGMRate (double rate)
{
    if (const auto why = EmulationSettings::refusal (Setting::vgmRate, rate); why.isNotEmpty())
        return refuse (why);
    vgmRateNow = rate;
    // The renderer receives a factor relative to 44100 Hz, for example 0.5 for a rate of 22050.
    link.settings.rateScale.store (rate / 44100.0, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool PlayerControl::setChecked (Setting id, double value, double& kept, std::atomic<double>& shared)
{
    if (const auto why = EmulationSettings::refusal (id, value); why.isNotEmpty())
        return refuse (why);
    kept = value;
    shared.store (value, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool PlayerControl::setQuantizer (double steps)
{
    return setChecked (Setting::quantizer, steps, quantizer, link.settings.quantizer);
}

bool PlayerControl::setLadderThreshold (double threshold)
{
    return setChecked (Setting::ladderThreshold, threshold, ladderThreshold, link.settings.ladderThreshold);
}

bool PlayerControl::setLadderOffset (double offset)
{
    return setChecked (Setting::ladderOffset, offset, ladderOffset, link.settings.ladderOffset);
}

EmulationSettings PlayerControl::currentSettings() const
{
    EmulationSettings s;
    s.ymLevel = link.ymLevel.load();
    s.ymClock = ymClock;
    s.ladderThreshold = ladderThreshold;
    s.ladderOffset = ladderOffset;
    s.quantizer = quantizer;
    s.snLevel = link.snLevel.load();
    s.snClock = snClock;
    s.mainLevel = link.mainLevel.load();
    s.vgmRate = vgmRateNow;
    s.filterCutoff = filterCutoff;
    return s;
}

bool PlayerControl::applySetting (Setting id, double value)
{
    EmulationSettings stored;
    // Storing through an EmulationSettings value first converts the double to the field's own type
    // before the matching setter sees it.
    stored.set (id, value);
    switch (id)
    {
        // Level changes go straight to their link atomics and do not move the settings generation.
        case Setting::ymLevel: link.ymLevel = stored.ymLevel; return true;
        case Setting::ymClock: return setYMClockRate (stored.ymClock);
        case Setting::ladderThreshold: return setLadderThreshold (stored.ladderThreshold);
        case Setting::ladderOffset: return setLadderOffset (stored.ladderOffset);
        case Setting::quantizer: return setQuantizer (stored.quantizer);
        case Setting::snLevel: link.snLevel = stored.snLevel; return true;
        case Setting::snClock: return setSNClock (stored.snClock);
        case Setting::mainLevel: link.mainLevel = stored.mainLevel; return true;
        case Setting::vgmRate: return setVGMRate (stored.vgmRate);
        case Setting::filterCutoff: return setFilterCutoff (stored.filterCutoff); // and updates the filters
    }
    // Reached only for an id outside the switch's cases.
    return false;
}

void PlayerControl::applySettings (const EmulationSettings& settingsToApply)
{
    for (const auto& info : settingTable)
        applySetting (info.id, settingsToApply.get (info.id));
}

void PlayerControl::setChannelMute (int channel, bool muted)
{
    if (channel < 0 || channel >= (int) channelMutes.size())
        return;
    channelMutes[(size_t) channel] = muted;
    // One bit per channel in the shared mute mask: channel 7 is bit 0x80.
    const uint32_t bit = 1u << channel;
    if (muted)
        link.settings.mutes.fetch_or (bit, std::memory_order_relaxed);
    else
        link.settings.mutes.fetch_and (~bit, std::memory_order_relaxed);
    touchSettings();
}

void PlayerControl::resetSynth()
{
    post ({ Command::resetSynth, nullptr, 0 });
}

void PlayerControl::rewind()
{
    requestPosition (0, false);
    post ({ Command::rewind, nullptr, 0 });
}

void PlayerControl::beginSeek (double seconds)
{
    // The position is only shown as pending for a target inside the song, and a negative target
    // shows as 0; the seek command is posted either way.
    if (stream != nullptr && seconds < stream->duration)
        requestPosition (std::max (0.0, seconds), true);
    post ({ Command::seek, nullptr, seconds });
}

void PlayerControl::requestPosition (double seconds, bool seek)
{
    link.requestedPosition.store (seconds, std::memory_order_relaxed);
    link.requestedSeek.store (seek, std::memory_order_relaxed);
    link.positionRequestedAt.store (link.posted.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}


PlayerState PlayerControl::published() const
{
    const PlayerLink::Published& p = link.published;
    PlayerState s;
    for (;;)
    {
        // A sequence-lock read: an odd value means the renderer is writing, and a changed value
        // after the loads means the figures mix two blocks, so the loop retries.
        const uint64_t before = p.sequence.load (std::memory_order_acquire);
        s.song = p.song.load (std::memory_order_acquire);
        s.position = p.position.load (std::memory_order_acquire);
        s.seekTarget = p.seekTarget.load (std::memory_order_acquire);
        s.loopCount = p.loopCount.load (std::memory_order_acquire);
        s.seeking = p.seeking.load (std::memory_order_acquire);
        s.finished = p.finished.load (std::memory_order_acquire);
        s.blocks = p.blocks.load (std::memory_order_acquire);
        if ((before & 1) == 0 && p.sequence.load (std::memory_order_relaxed) == before)
        {
            // Example: with 5 commands posted and 4 taken, changesPending is true even when no
            // position was requested.
            const uint64_t t = link.commands.poppedCount();
            // A position is requested just before its command is posted, so a
            // request newer than what the renderer took is a pending change too.
            const bool positionRequested = link.positionRequestedAt.load (std::memory_order_acquire) > t;
            s.changesPending = positionRequested || link.posted.load (std::memory_order_relaxed) != t;
            // A rewind, seek or new song not taken yet: show where it goes.
            if (positionRequested)
            {
                s.position = link.requestedPosition.load (std::memory_order_relaxed);
                s.seeking = link.requestedSeek.load (std::memory_order_relaxed);
                s.seekTarget = s.position;
                s.finished = false;
            }
            s.playing = link.playing.load (std::memory_order_relaxed);
            s.paused = link.paused.load (std::memory_order_relaxed);
            return s;
        }
        std::this_thread::yield();
    }
}

bool PlayerControl::waitForNextBlock (int timeoutMs)
{
    const uint64_t before = link.published.blocks.load (std::memory_order_acquire);
    const auto until = juce::Time::getMillisecondCounter() + (uint32_t) std::max (0, timeoutMs);
    // Two blocks on: the one running now may have begun before this call.
    while (link.published.blocks.load (std::memory_order_acquire) < before + 2)
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

const Synth& PlayerControl::fmStateAtNextBlock (int timeoutMs)
{
    // The renderer copies its FM state when it takes this command, at the
    // start of a block; the copy is read only once the command counts as
    // taken. Commands are taken in order, so an earlier request that timed
    // out is carried out before this one and cannot write the copy while it
    // is read here.
    post ({ Command::copyFm, nullptr, 0 });
    // The count after posting is this copyFm request's own number, so poppedCount reaching it
    // means the renderer has taken it and written link.fmCopy.
    const uint64_t asked = link.posted.load (std::memory_order_relaxed);
    const auto until = juce::Time::getMillisecondCounter() + (uint32_t) std::max (0, timeoutMs);
    while (link.commands.poppedCount() < asked)
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return fmCopy;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // If the request was left in overflow because the queue was full, this flush is what lets
        // it reach the queue while the loop waits.
        collectRetired();
    }
    // Only the YM2612State part of fmCopy is assigned; the rest of the Synth object stays as it
    // was.
    static_cast<YM2612State&> (fmCopy) = link.fmCopy;
    return fmCopy;
}

bool PlayerControl::isChannelMuted (int channel) const
{
    // Out-of-range channels read as not muted, matching setChannelMute, which ignores them.
    return channel >= 0 && channel < (int) channelMutes.size() && channelMutes[(size_t) channel];
}

void PlayerControl::drainDiagnostics()
{
    link.diagnostics.DrainToStderr();
}

std::vector<std::string> PlayerControl::takeDiagnosticLines()
{
    return link.diagnostics.DrainLines();
}

#include "Player.h"

#include "Base/Diagnostics.h"
#include "Chips/YM2612Registers.h"
#include "VGM/VGMLoader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>


namespace
{
// A setting that would break the engine: says so once; the old value stays.
bool refuse (const juce::String& line)
{
    Diagnostics::line (line.toRawUTF8());
    return false;
}

Dsp::Params filterParams (double sampleRate, double cutoff)
{
    Dsp::Params p {};
    p[Dsp::sampleRateParam] = sampleRate;
    p[Dsp::orderParam] = 1;
    p[Dsp::cutoffParam] = cutoff;
    return p;
}
} // namespace

Player::Player()
    : psgChip ((double) chipRateOf (EmulationSettings::construction().ymClock), EmulationSettings::construction().snClock)
{
    const auto initial = EmulationSettings::construction();
    mainLevel = initial.mainLevel;
    ymLevel = initial.ymLevel;
    snLevel = initial.snLevel;
    restoreInitialEngine();
}

Player::~Player() = default;

void Player::restoreInitialEngine()
{
    // Rates and the chips take their construction values; the
    // synthesizer starts from its reset state.
    const auto initial = EmulationSettings::construction();
    outputSampleRate = 48000;
    ymClock = initial.ymClock;
    chipRate = appliedChipRate = chipRateOf (ymClock);
    snClock = initial.snClock;
    vgmRate = initial.vgmRate;
    filterCutoff = appliedCutoff = initial.filterCutoff;
    cycleSurplus = 0;

    synth.ladderThreshold = ladderThreshold = initial.ladderThreshold;
    synth.ladderOffset = ladderOffset = initial.ladderOffset;
    synth.quantizer = quantizer = initial.quantizer;
    synth.Reset();
    psgChip = SN76489 ((double) chipRate, snClock);
    psgChip.noiseTaps = 9;
    psgChip.noiseWidth = 16;
    for (size_t c = 0; c < channelMutes.size(); ++c)
    {
        if (c < 6)
            synth.channelMute[c] = channelMutes[c];
        else
            psgChip.channelMute[c - 6] = channelMutes[c];
    }

    mixResamplerLeft = std::make_unique<Resampler> (chipRate, outputSampleRate);
    mixResamplerRight = std::make_unique<Resampler> (chipRate, outputSampleRate);
    // The stem converters are made again, empty, when a stem export needs them.
    for (auto& r : channelResamplersLeft)
        r.reset();
    for (auto& r : channelResamplersRight)
        r.reset();

    // The first setting of each filter takes effect at once, without a glide.
    for (auto& f : filters)
    {
        f = std::make_unique<LowPass> (512);
        f->setParams (filterParams (chipRate, filterCutoff));
    }

    settings.chipRate = chipRate;
    settings.outputRate = outputSampleRate;
    settings.snClock = snClock;
    settings.rateScale = vgmRate / 44100.0;
    settings.cutoff = filterCutoff;
    settings.ladderThreshold = ladderThreshold;
    settings.ladderOffset = ladderOffset;
    settings.quantizer = quantizer;
    appliedFilterGeneration = settings.filterGeneration.load();
    appliedGeneration = settings.generation.load();
}

juce::Result Player::openVGMStream (const juce::File& file)
{
    auto loaded = loadVGMStream (file, (double) chipRate, vgmRate / 44100.0);
    if (! loaded.ok())
    {
        Diagnostics::line (("Cannot open " + file.getFullPathName() + ": " + loaded.error).toRawUTF8());
        return juce::Result::fail (loaded.error);
    }
    setStream (std::move (loaded.stream));
    return juce::Result::ok();
}

void Player::setStream (std::unique_ptr<VGMStream> newStream)
{
    // The old song stays alive until the renderer has moved on to the new one.
    Request r;
    r.command = Command::setSong;
    r.song = newStream.get();
    if (stream != nullptr)
        retired.emplace_back (posted.load (std::memory_order_relaxed), std::move (stream));
    stream = std::move (newStream);
    requestPosition (0, false);
    post (r);
}

void Player::post (const Request& request)
{
    collectRetired();
    overflow.push_back (request);
    posted.fetch_add (1, std::memory_order_relaxed);
    flushOverflow();
}

void Player::flushOverflow()
{
    size_t moved = 0;
    while (moved < overflow.size() && commands.tryPush (overflow[moved]))
        ++moved;
    overflow.erase (overflow.begin(), overflow.begin() + (std::ptrdiff_t) moved);
}

void Player::collectRetired()
{
    if (! overflow.empty())
        flushOverflow();
    const uint64_t t = commands.poppedCount();
    retired.erase (std::remove_if (retired.begin(), retired.end(), [t] (const auto& r) { return r.first < t; }),
                   retired.end());
}

void Player::touchSettings()
{
    settings.generation.fetch_add (1, std::memory_order_release);
    collectRetired();
}

void Player::applyPendingChanges()
{
    applySettings();
    // Each command counts as taken once it is carried out: the message thread
    // frees a replaced song only after the command that replaced it is done.
    const auto apply = [this] (const Request& request) { applyRequest (request); };
    if (! commands.tryPopWith (apply))
        return;
    while (commands.tryPopWith (apply))
    {
    }
    // What the commands changed is visible at once, even before a block.
    publish();
}

void Player::applySettings()
{
    const uint32_t generation = settings.generation.load (std::memory_order_acquire);
    if (generation == appliedGeneration)
        return;
    appliedGeneration = generation;

    const uint32_t rate = settings.chipRate.load (std::memory_order_relaxed);
    const double cutoff = settings.cutoff.load (std::memory_order_relaxed);
    const uint32_t filterGeneration = settings.filterGeneration.load (std::memory_order_relaxed);
    if (filterGeneration != appliedFilterGeneration)
    {
        appliedFilterGeneration = filterGeneration;
        updateFilterDesigns (rate, cutoff);
    }
    appliedChipRate = rate;
    appliedCutoff = cutoff;
    psgChip.sampleRate = rate;
    if (playingStream != nullptr)
        playingStream->rate = rate;
    retuneResamplers (rate, settings.outputRate.load (std::memory_order_relaxed));

    psgChip.clock = settings.snClock.load (std::memory_order_relaxed);
    if (playingStream != nullptr)
        playingStream->rateScale = settings.rateScale.load (std::memory_order_relaxed);
    synth.quantizer = settings.quantizer.load (std::memory_order_relaxed);
    synth.ladderThreshold = settings.ladderThreshold.load (std::memory_order_relaxed);
    synth.ladderOffset = settings.ladderOffset.load (std::memory_order_relaxed);
    const uint32_t mutes = settings.mutes.load (std::memory_order_relaxed);
    for (int c = 0; c < 6; ++c)
        synth.channelMute[c] = (mutes >> c) & 1u;
    for (int c = 0; c < 4; ++c)
        psgChip.channelMute[c] = (mutes >> (6 + c)) & 1u;
}

void Player::applyRequest (const Request& request)
{
    switch (request.command)
    {
        case Command::setSong:
            playingStream = request.song;
            if (playingStream != nullptr)
            {
                playingStream->rate = appliedChipRate;
                playingStream->rateScale = settings.rateScale.load (std::memory_order_relaxed);
            }
            synth.Reset();
            break;
        case Command::resetSynth: synth.Reset(); break;
        case Command::rewind:
            if (playingStream != nullptr)
                playingStream->Rewind();
            break;
        case Command::seek:
            synth.Reset();
            if (playingStream != nullptr)
                playingStream->BeginSeek (request.seconds);
            break;
    }
}

void Player::updateSynth (uint8_t port, uint8_t address, uint8_t value)
{
    chipCycles.beforeFmWrite (port, address);
    YM2612Registers::Write (synth, port, address, value);
    reportWrite (port, address, value);
}

void Player::reportWrite (uint8_t port, uint8_t address, uint8_t value)
{
    // Two of the song's writes are reported, as lines queued for
    // drainDiagnostics (this runs on the rendering thread): every write to
    // the channel 3 mode register (0x27), and key writes (0x28) for channel
    // 3, with their data byte.
    if (port > 1)
        return;
    if (address == 0x27)
        diagnostics.Push (value >= 0x40 ? "setSpecialModeEnabled:TRUE" : "setSpecialModeEnabled:FALSE");
    else if (address == 0x28 && (value & 7) == 2)
    {
        constexpr char hexDigits[] = "0123456789abcdef";
        char line[] = "ch:2 data:xx";
        line[10] = hexDigits[value >> 4];
        line[11] = hexDigits[value & 15];
        diagnostics.Push (line);
    }
}

void Player::applyEvent (VGMStream& s, const VGMStream::VGMEvent& e)
{
    auto& blocks = s.file->pcmBlocks;
    switch (e.command)
    {
        case 0x4F:
            chipCycles.bringPsgUpToDate();
            psgChip.WriteStereo (e.value);
            break;
        case 0x50:
            chipCycles.bringPsgUpToDate();
            psgChip.Write (e.value);
            break;
        case 0x52: updateSynth (0, e.address, e.value); break;
        case 0x53: updateSynth (1, e.address, e.value); break;
        case 0x90:
        {
            Stream& st = s.streams.getOrAdd (e.streamId);
            st.chipType = e.chipType;
            st.port = e.port;
            st.streamRegister = e.streamRegister;
            break;
        }
        case 0x91:
            if (Stream* st = s.streams.find (e.streamId))
            {
                st->dataBankId = e.dataBankId;
                st->stepSize = e.stepSize;
                st->stepBase = e.stepBase;
            }
            break;
        case 0x92:
            if (Stream* st = s.streams.find (e.streamId))
                st->frequency = e.frequency;
            break;
        case 0x93:
            if (Stream* st = s.streams.find (e.streamId))
            {
                st->dataStart = e.dataStart;
                st->lengthMode = e.lengthMode;
                st->dataLength = e.dataLength;
                st->playing = true;
                st->startTime = st->nextTime = s.currentTime;
                if (st->blockId < blocks.size())
                    blocks[st->blockId]->position = st->dataStart;
            }
            break;
        case 0x94:
            if (Stream* st = s.streams.find (e.streamId))
                st->playing = false;
            break;
        case 0x95:
            if (Stream* st = s.streams.find (e.streamId))
            {
                st->blockId = (uint8_t) (e.blockId & 0xFF);
                st->lengthMode = e.lengthMode;
                st->playing = true;
                st->startTime = st->nextTime = s.currentTime;
                if (st->blockId < blocks.size())
                    blocks[st->blockId]->position = 0;
            }
            break;
        default:
            if (e.command >= 0x80 && e.command <= 0x8F)
                synth.dacValue = e.value;
            break;
    }
}

void Player::processVGMStream()
{
    if (playingStream == nullptr)
        return;
    VGMStream& s = *playingStream;
    s.speed = speed.load (std::memory_order_relaxed);
    // Most cycles have nothing due: the clock steps and that is all.
    if (! s.StepWhenIdle())
        applyDueEvents (s);
    if (! s.streams.empty())
        playStreamBytes (s);
}

void Player::applyDueEvents (VGMStream& s)
{
    VGMStream::VGMEvent e;
    bool seeking = s.seeking;
    while (s.GetNextTimeEvent (e))
    {
        applyEvent (s, e);
        if (seeking && ! s.seeking)
        {
            seeking = false;
            catchUpStreams (s);
        }
    }
}

void Player::playStreamBytes (VGMStream& s)
{
    // DAC streams, in increasing id order: at most one byte each per cycle.
    auto& blocks = s.file->pcmBlocks;
    const double now = s.currentTime;
    s.streams.forEachInIdOrder ([&] (Stream& st) {
        if (! st.playing || st.nextTime > now || st.blockId >= blocks.size())
            return;
        DataBlock& block = *blocks[st.blockId];
        if (block.position < block.data.size())
        {
            synth.dacValue = block.data[block.position];
            block.position += st.stepSize;
            // A frequency of 0 makes the next byte due never.
            st.nextTime += 1.0 / (double) st.frequency;
        }
    });
}

void Player::replaySeekSlice()
{
    // The first part of processVGMStream's event loop, stopped after a
    // bounded number of events; the cycle that follows the seek runs the
    // rest (the events due at the target, the clock step, the DAC streams).
    VGMStream& s = *playingStream;
    s.speed = speed.load (std::memory_order_relaxed);
    s.ReplaySeek (seekEventsPerBlock, [this, &s] (const VGMStream::VGMEvent& e) { applyEvent (s, e); });
    if (! s.seeking)
        catchUpStreams (s);
}

void Player::catchUpStreams (VGMStream& s)
{
    // A seek replays register writes but plays no DAC stream bytes, so a
    // stream started before the target would begin there with its first
    // byte, and then race through its backlog at one byte per cycle. Instead
    // it goes on where continuous playback would be: past the bytes that
    // were due before now (at most to its block's end).
    auto& blocks = s.file->pcmBlocks;
    const double now = s.currentTime;
    s.streams.forEachInIdOrder ([&] (Stream& st) {
        if (! st.playing || st.frequency == 0 || st.nextTime >= now || st.blockId >= blocks.size())
            return;
        DataBlock& block = *blocks[st.blockId];
        if (block.position >= block.data.size())
            return;
        auto due = (uint64_t) std::floor ((now - st.nextTime) * (double) st.frequency);
        if (st.stepSize > 0)
            due = std::min<uint64_t> (due, (block.data.size() - block.position + st.stepSize - 1) / st.stepSize);
        block.position += (uint32_t) (due * st.stepSize);
        st.nextTime += (double) due / (double) st.frequency;
    });
}

bool Player::setYMClockRate (uint32_t clock)
{
    if (const auto why = EmulationSettings::refusal (Setting::ymClock, clock); why.isNotEmpty())
        return refuse (why);
    ymClock = clock;
    chipRate = chipRateOf (clock);
    settings.chipRate.store (chipRate, std::memory_order_relaxed);
    settings.filterGeneration.fetch_add (1, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool Player::setSampleRate (uint32_t rate)
{
    if (rate == 0)
        return refuse ("Refused output sample rate 0 Hz");
    outputSampleRate = rate;
    settings.outputRate.store (rate, std::memory_order_relaxed);
    touchSettings();
    return true;
}

void Player::retuneResamplers (uint32_t inputRate, uint32_t outputRate)
{
    // Only the rates change: what the resamplers have queued stays.
    auto retune = [&] (Resampler& r) {
        r.inputRate = inputRate;
        r.outputRate = outputRate;
        r.factor = r.outputRate / r.inputRate;
    };
    retune (*mixResamplerLeft);
    retune (*mixResamplerRight);
    for (size_t i = 0; i < channelResamplersLeft.size(); ++i)
    {
        if (channelResamplersLeft[i] != nullptr)
            retune (*channelResamplersLeft[i]);
        if (channelResamplersRight[i] != nullptr)
            retune (*channelResamplersRight[i]);
    }
}

void Player::createStemResamplers()
{
    for (size_t i = 0; i < channelResamplersLeft.size(); ++i)
    {
        if (channelResamplersLeft[i] == nullptr)
            channelResamplersLeft[i] = std::make_unique<Resampler> (chipRate, outputSampleRate);
        if (channelResamplersRight[i] == nullptr)
            channelResamplersRight[i] = std::make_unique<Resampler> (chipRate, outputSampleRate);
    }
}

bool Player::setFilterCutoff (double cutoff)
{
    if (const auto why = EmulationSettings::refusal (Setting::filterCutoff, cutoff); why.isNotEmpty())
        return refuse (why);
    filterCutoff = cutoff;
    settings.cutoff.store (cutoff, std::memory_order_relaxed);
    updateFilter();
    return true;
}

void Player::updateFilter()
{
    settings.filterGeneration.fetch_add (1, std::memory_order_relaxed);
    touchSettings();
}

void Player::updateFilterDesigns (uint32_t rate, double cutoff)
{
    // The filter design keeps the cutoff below half the sample rate itself.
    // A design is a few dozen arithmetic operations and allocates nothing;
    // a glide re-designs once per sample anyway.
    const auto params = filterParams (rate, cutoff);
    for (auto& f : filters)
        f->setParams (params);
}

bool Player::setSNClock (uint32_t clock)
{
    if (const auto why = EmulationSettings::refusal (Setting::snClock, clock); why.isNotEmpty())
        return refuse (why);
    snClock = clock;
    settings.snClock.store (clock, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool Player::setVGMRate (double rate)
{
    if (const auto why = EmulationSettings::refusal (Setting::vgmRate, rate); why.isNotEmpty())
        return refuse (why);
    vgmRate = rate;
    settings.rateScale.store (rate / 44100.0, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool Player::setQuantizer (double steps)
{
    if (const auto why = EmulationSettings::refusal (Setting::quantizer, steps); why.isNotEmpty())
        return refuse (why);
    quantizer = steps;
    settings.quantizer.store (steps, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool Player::setLadderThreshold (double threshold)
{
    if (const auto why = EmulationSettings::refusal (Setting::ladderThreshold, threshold); why.isNotEmpty())
        return refuse (why);
    ladderThreshold = threshold;
    settings.ladderThreshold.store (threshold, std::memory_order_relaxed);
    touchSettings();
    return true;
}

bool Player::setLadderOffset (double offset)
{
    if (const auto why = EmulationSettings::refusal (Setting::ladderOffset, offset); why.isNotEmpty())
        return refuse (why);
    ladderOffset = offset;
    settings.ladderOffset.store (offset, std::memory_order_relaxed);
    touchSettings();
    return true;
}

EmulationSettings Player::currentSettings() const
{
    EmulationSettings s;
    s.ymLevel = ymLevel.load();
    s.ymClock = ymClock;
    s.ladderThreshold = ladderThreshold;
    s.ladderOffset = ladderOffset;
    s.quantizer = quantizer;
    s.snLevel = snLevel.load();
    s.snClock = snClock;
    s.mainLevel = mainLevel.load();
    s.vgmRate = vgmRate;
    s.filterCutoff = filterCutoff;
    return s;
}

bool Player::applySetting (Setting id, double value)
{
    EmulationSettings stored;
    stored.set (id, value);
    switch (id)
    {
        case Setting::ymLevel: ymLevel = stored.ymLevel; return true;
        case Setting::ymClock: return setYMClockRate (stored.ymClock);
        case Setting::ladderThreshold: return setLadderThreshold (stored.ladderThreshold);
        case Setting::ladderOffset: return setLadderOffset (stored.ladderOffset);
        case Setting::quantizer: return setQuantizer (stored.quantizer);
        case Setting::snLevel: snLevel = stored.snLevel; return true;
        case Setting::snClock: return setSNClock (stored.snClock);
        case Setting::mainLevel: mainLevel = stored.mainLevel; return true;
        case Setting::vgmRate: return setVGMRate (stored.vgmRate);
        case Setting::filterCutoff: return setFilterCutoff (stored.filterCutoff); // and updates the filters
    }
    return false;
}

void Player::applySettings (const EmulationSettings& settingsToApply)
{
    for (const auto& info : settingTable)
        applySetting (info.id, settingsToApply.get (info.id));
}

void Player::setChannelMute (int channel, bool muted)
{
    if (channel < 0 || channel >= (int) channelMutes.size())
        return;
    channelMutes[(size_t) channel] = muted;
    const uint32_t bit = 1u << channel;
    if (muted)
        settings.mutes.fetch_or (bit, std::memory_order_relaxed);
    else
        settings.mutes.fetch_and (~bit, std::memory_order_relaxed);
    touchSettings();
}

void Player::resetSynth()
{
    post ({ Command::resetSynth, nullptr, 0 });
}

void Player::rewind()
{
    requestPosition (0, false);
    post ({ Command::rewind, nullptr, 0 });
}

void Player::beginSeek (double seconds)
{
    if (stream != nullptr && seconds < stream->duration)
        requestPosition (std::max (0.0, seconds), true);
    post ({ Command::seek, nullptr, seconds });
}

void Player::requestPosition (double seconds, bool seek)
{
    requestedPosition.store (seconds, std::memory_order_relaxed);
    requestedSeek.store (seek, std::memory_order_relaxed);
    positionRequestedAt.store (posted.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

void Player::publish (bool replayedSeek)
{
    Published& p = snapshot;
    const uint64_t sequence = p.sequence.load (std::memory_order_relaxed);
    // A sequence lock made of atomics only (no fences, which the thread
    // sanitizer cannot follow): an odd number while the figures change. Each
    // figure is stored with release order, so a reader that sees one new
    // figure also sees the odd number when it checks the sequence again.
    p.sequence.store (sequence + 1, std::memory_order_relaxed);
    const VGMStream* s = playingStream;
    p.song.store (s, std::memory_order_release);
    p.position.store (s != nullptr ? s->currentTime : 0.0, std::memory_order_release);
    p.seekTarget.store (s != nullptr ? s->seekTarget : 0.0, std::memory_order_release);
    p.loopCount.store (s != nullptr ? s->loopCount : 0, std::memory_order_release);
    p.seeking.store (s != nullptr && (s->seeking || replayedSeek), std::memory_order_release);
    p.finished.store (s != nullptr && s->finished, std::memory_order_release);
    p.sequence.store (sequence + 2, std::memory_order_release);
}

Player::Snapshot Player::published() const
{
    const Published& p = snapshot;
    Snapshot s;
    for (;;)
    {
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
            const uint64_t t = commands.poppedCount();
            // A position is requested just before its command is posted, so a
            // request newer than what the renderer took is a pending change too.
            const bool positionRequested = positionRequestedAt.load (std::memory_order_acquire) > t;
            s.changesPending = positionRequested || posted.load (std::memory_order_relaxed) != t;
            // A rewind, seek or new song not taken yet: show where it goes.
            if (positionRequested)
            {
                s.position = requestedPosition.load (std::memory_order_relaxed);
                s.seeking = requestedSeek.load (std::memory_order_relaxed);
                s.seekTarget = s.position;
                s.finished = false;
            }
            return s;
        }
        std::this_thread::yield();
    }
}

bool Player::waitForNextBlock (int timeoutMs)
{
    const uint64_t before = snapshot.blocks.load (std::memory_order_acquire);
    const auto until = juce::Time::getMillisecondCounter() + (uint32_t) std::max (0, timeoutMs);
    // Two blocks on: the one running now may have begun before this call.
    while (snapshot.blocks.load (std::memory_order_acquire) < before + 2)
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void Player::renderBlock (float* left, float* right, int n, ScopeSink* scopes)
{
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    applyPendingChanges();
    bool replayedSeek = false;
    if (playing.load (std::memory_order_relaxed))
    {
        const bool hold = paused.load (std::memory_order_relaxed);
        replayedSeek = ! hold && playingStream != nullptr && playingStream->seeking;
        if (replayedSeek)
            replaySeekSlice();
        else
            renderSlices (left, right, n, scopes);
    }
    snapshot.blocks.fetch_add (1, std::memory_order_relaxed);
    publish (replayedSeek);
}

void Player::renderSlices (float* left, float* right, int n, ScopeSink* scopes)
{
    // Slices small enough that neither the device samples nor the chip
    // cycles of one slice exceed the scratch buffers.
    const double factor = mixResamplerLeft->factor;
    if (! (factor >= Resampler::minFactor && factor <= Resampler::maxFactor))
        return;
    const int slice = std::clamp ((int) std::floor ((maxBlock - 2) * factor), 1, maxBlock);
    for (int done = 0; done < n; done += slice)
    {
        const int m = std::min (slice, n - done);
        renderSlice (left + done, right + done, m, scopes);
    }
}

void Player::renderSlice (float* left, float* right, int n, ScopeSink* scopes)
{
    const int count = takeCycleCount (n / mixResamplerLeft->factor);
    const float fmGain = ymLevel.load (std::memory_order_relaxed);
    const float psgGain = snLevel.load (std::memory_order_relaxed);
    const bool hold = paused.load (std::memory_order_relaxed);

    // Both chips render their cycles in runs between register writes (see
    // ChipCycles); the song goes cycle by cycle.
    float* const fmChannels[6] = { fmScope[0], fmScope[1], fmScope[2], fmScope[3], fmScope[4], fmScope[5] };
    int16_t* const psgChannels[4] = { psgScope[0], psgScope[1], psgScope[2], psgScope[3] };
    chipCycles.beginMix (fmLeft, fmRight, scopes != nullptr ? fmChannels : nullptr, psgLeft, psgRight,
                         scopes != nullptr ? psgChannels : nullptr);
    queueCycles (count, hold);
    finishCycles();

    for (int i = 0; i < count; ++i)
    {
        mixLeft[i] = (float) psgLeft[i] * (1.0f / 32768.0f) * psgGain + fmLeft[i] * fmGain;
        mixRight[i] = (float) psgRight[i] * (1.0f / 32768.0f) * psgGain + fmRight[i] * fmGain;
    }

    if (scopes != nullptr)
    {
        const float* fm[6] = { fmScope[0], fmScope[1], fmScope[2], fmScope[3], fmScope[4], fmScope[5] };
        const int16_t* psg[4] = { psgScope[0], psgScope[1], psgScope[2], psgScope[3] };
        scopes->scopeBlock (fm, psg, count);
    }

    float* chipBuffers[2] = { mixLeft, mixRight };
    filters[0]->process (count, chipBuffers);
    Resampler* const pair[2] = { mixResamplerLeft.get(), mixResamplerRight.get() };
    Resampler::FeedTogether (pair, chipBuffers, 2, (uint32_t) count);
    mixResamplerLeft->Pull (left, (uint64_t) n);
    mixResamplerRight->Pull (right, (uint64_t) n);

    const float level = mainLevel.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        left[i] *= level;
        right[i] *= level;
    }
}

int Player::takeCycleCount (double cyclesNeeded)
{
    const int count = (int) (cycleSurplus < 1.0 ? std::ceil (cyclesNeeded) : std::floor (cyclesNeeded));
    cycleSurplus += count - cyclesNeeded;
    return count;
}

void Player::queueCycle (bool hold)
{
    if (! hold)
        processVGMStream();
    chipCycles.add();
}

int Player::queueQuietCycles (int most, bool hold)
{
    int quiet = most;
    if (! hold && playingStream != nullptr)
    {
        VGMStream& s = *playingStream;
        if (s.streams.anyPlaying())
            return 0;
        s.speed = speed.load (std::memory_order_relaxed);
        quiet = s.StepWhileIdle (most);
    }
    chipCycles.add (quiet);
    return quiet;
}

void Player::queueCycles (int count, bool hold)
{
    for (int i = 0; i < count; ++i)
    {
        i += queueQuietCycles (count - i, hold);
        if (i < count)
            queueCycle (hold);
    }
}

void Player::finishCycles()
{
    chipCycles.finish();
}

void Player::drainDiagnostics()
{
    diagnostics.DrainToStderr();
}

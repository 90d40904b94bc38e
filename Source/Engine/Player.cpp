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
Dsp::Params filterParams (double sampleRate, double cutoff)
{
    Dsp::Params p {};
    p[Dsp::sampleRateParam] = sampleRate;
    p[Dsp::orderParam] = 1;
    p[Dsp::cutoffParam] = cutoff;
    return p;
}
} // namespace

Player::Player (PlayerLink& sharedLink)
    : link (sharedLink),
      psgChip ((double) link.settings.chipRate.load(), link.settings.snClock.load())
{
    // Rates and the chips take the link's starting values; the synthesizer
    // starts from its reset state.
    auto& settings = link.settings;
    appliedChipRate = settings.chipRate.load();
    appliedCutoff = settings.cutoff.load();
    appliedOutputRate = settings.outputRate.load();

    synth.ladderThreshold = settings.ladderThreshold.load();
    synth.ladderOffset = settings.ladderOffset.load();
    synth.quantizer = settings.quantizer.load();
    synth.Reset();
    psgChip.noiseTaps = 9;
    psgChip.noiseWidth = 16;

    mixResamplerLeft = std::make_unique<Resampler> (appliedChipRate, appliedOutputRate);
    mixResamplerRight = std::make_unique<Resampler> (appliedChipRate, appliedOutputRate);

    // The first setting of each filter takes effect at once, without a glide.
    for (auto& f : filters)
    {
        f = std::make_unique<LowPass> (512);
        f->setParams (filterParams (appliedChipRate, appliedCutoff));
    }
    appliedFilterGeneration = settings.filterGeneration.load();
    appliedGeneration = settings.generation.load();
}

Player::~Player() = default;

void Player::applyPendingChanges()
{
    applySettings();
    // Each command counts as taken once it is carried out: the message thread
    // frees a replaced song only after the command that replaced it is done.
    const auto apply = [this] (const Request& request) { applyRequest (request); };
    if (! link.commands.tryPopWith (apply))
        return;
    while (link.commands.tryPopWith (apply))
    {
    }
    // What the commands changed is visible at once, even before a block.
    publish();
}

void Player::applySettings()
{
    auto& settings = link.settings;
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
    appliedOutputRate = settings.outputRate.load (std::memory_order_relaxed);
    retuneResamplers (rate, appliedOutputRate);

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
                playingStream->rateScale = link.settings.rateScale.load (std::memory_order_relaxed);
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
        case Command::copyFm: link.fmCopy = synth; break;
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
        link.diagnostics.Push (value >= 0x40 ? "setSpecialModeEnabled:TRUE" : "setSpecialModeEnabled:FALSE");
    else if (address == 0x28 && (value & 7) == 2)
    {
        constexpr char hexDigits[] = "0123456789abcdef";
        char line[] = "ch:2 data:xx";
        line[10] = hexDigits[value >> 4];
        line[11] = hexDigits[value & 15];
        link.diagnostics.Push (line);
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
    s.speed = link.speed.load (std::memory_order_relaxed);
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
    s.speed = link.speed.load (std::memory_order_relaxed);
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
            channelResamplersLeft[i] = std::make_unique<Resampler> (appliedChipRate, appliedOutputRate);
        if (channelResamplersRight[i] == nullptr)
            channelResamplersRight[i] = std::make_unique<Resampler> (appliedChipRate, appliedOutputRate);
    }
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

void Player::publish (bool replayedSeek)
{
    PlayerLink::Published& p = link.published;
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

void Player::renderBlock (float* left, float* right, int n, ScopeSink* scopes)
{
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    applyPendingChanges();
    bool replayedSeek = false;
    if (link.playing.load (std::memory_order_relaxed))
    {
        const bool hold = link.paused.load (std::memory_order_relaxed);
        replayedSeek = ! hold && playingStream != nullptr && playingStream->seeking;
        if (replayedSeek)
            replaySeekSlice();
        else
            renderSlices (left, right, n, scopes);
    }
    link.published.blocks.fetch_add (1, std::memory_order_relaxed);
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
    const float fmGain = link.ymLevel.load (std::memory_order_relaxed);
    const float psgGain = link.snLevel.load (std::memory_order_relaxed);
    const bool hold = link.paused.load (std::memory_order_relaxed);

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

    const float level = link.mainLevel.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        left[i] *= level;
        right[i] *= level;
    }
}

int Player::takeCycleCount (double cyclesNeeded)
{
    const int count = (int) (surplus < 1.0 ? std::ceil (cyclesNeeded) : std::floor (cyclesNeeded));
    surplus += count - cyclesNeeded;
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
        s.speed = link.speed.load (std::memory_order_relaxed);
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

bool Player::holding() const
{
    return link.paused.load (std::memory_order_relaxed);
}

double Player::resampleFactor() const
{
    return mixResamplerLeft->factor;
}

const Resampler* Player::stemResampler (int stem, int side) const
{
    const auto& pair = side == 0 ? channelResamplersLeft : channelResamplersRight;
    return pair[(size_t) stem].get();
}

void Player::beginMixCycles (float* fmLeftOut, float* fmRightOut, int16_t* psgLeftOut, int16_t* psgRightOut)
{
    chipCycles.beginMix (fmLeftOut, fmRightOut, nullptr, psgLeftOut, psgRightOut, nullptr);
}

void Player::beginStemCycles (double* const* fmLeftOut, double* const* fmRightOut, int16_t* const* psgLeftOut,
                              int16_t* const* psgRightOut)
{
    chipCycles.beginStems (fmLeftOut, fmRightOut, psgLeftOut, psgRightOut);
}

namespace
{
constexpr double psgScale = 1.0 / 32768.0; // the PSG's signed 16-bit samples to full scale 1.0
}

void Player::mixCycles (int count, const float* fmL, const float* fmR, const int16_t* psgL, const int16_t* psgR,
                        const double* gains, float* outLeft, float* outRight) const
{
    // Both chips rendered their cycles in runs between register writes
    // (see ChipCycles) while the song and the fade went cycle by cycle;
    // the mix follows now that the chips' values are there.
    const double ym = link.ymLevel.load (std::memory_order_relaxed);
    const double sn = link.snLevel.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        const double gain = gains[i];
        outLeft[i] = (float) ((psgL[i] * psgScale * sn + fmL[i] * ym) * gain);
        outRight[i] = (float) ((psgR[i] * psgScale * sn + fmR[i] * ym) * gain);
    }
}

void Player::scaleStemCycles (int count, const double* const* fmL, const double* const* fmR,
                              const int16_t* const* psgL, const int16_t* const* psgR, const double* gains,
                              float* const* outLeft, float* const* outRight) const
{
    const double ym = link.ymLevel.load (std::memory_order_relaxed);
    const double sn = link.snLevel.load (std::memory_order_relaxed);
    for (int ch = 0; ch < 6; ++ch)
        for (int i = 0; i < count; ++i)
        {
            outLeft[ch][i] = (float) (fmL[ch][i] * ym * gains[i]);
            outRight[ch][i] = (float) (fmR[ch][i] * ym * gains[i]);
        }
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < count; ++i)
        {
            outLeft[6 + ch][i] = (float) (psgL[ch][i] * psgScale * sn * gains[i]);
            outRight[6 + ch][i] = (float) (psgR[ch][i] * psgScale * sn * gains[i]);
        }
}

void Player::convertPass (int outputs, bool stems, int batches, const int* batchCycles, float* const* chipLeft, float* const* chipRight, float* const* outLeft,
                          float* const* outRight)
{
    const float level = link.mainLevel.load (std::memory_order_relaxed);
    Resampler* resamplers[2 * 10];
    for (int k = 0; k < outputs; ++k)
    {
        const auto stem = (size_t) k;
        resamplers[2 * k] = stems ? channelResamplersLeft[stem].get() : mixResamplerLeft.get();
        resamplers[2 * k + 1] = stems ? channelResamplersRight[stem].get() : mixResamplerRight.get();
    }
    for (int b = 0, from = 0; b < batches; from += batchCycles[b], ++b)
    {
        const int count = batchCycles[b];
        const int to = b * batchFrames;
        // All outputs' resamplers are fed in one call, so that their
        // conversions share one pass over the filter table.
        const float* chipSamples[2 * 10];
        for (int k = 0; k < outputs; ++k)
        {
            float* chip[2] = { chipLeft[k] + from, chipRight[k] + from };
            auto& filter = filters[stems ? (size_t) k + 1 : 0];
            if (filter != nullptr)
                filter->process (count, chip);
            chipSamples[2 * k] = chip[0];
            chipSamples[2 * k + 1] = chip[1];
        }
        Resampler::FeedTogether (resamplers, chipSamples, 2 * outputs, (uint32_t) count);

        for (int k = 0; k < outputs; ++k)
        {
            float* left = outLeft[k] + to;
            float* right = outRight[k] + to;
            resamplers[2 * k]->Pull (left, batchFrames);
            resamplers[2 * k + 1]->Pull (right, batchFrames);
            for (int i = 0; i < batchFrames; ++i)
            {
                left[i] *= level;
                right[i] *= level;
            }
        }
    }
}

bool Player::popDiagnostic (DiagnosticQueue::Line& line)
{
    return link.diagnostics.Pop (line);
}

#include "Player.h"

#include "Chips/YM2612Registers.h"
#include "VGM/VGMLoader.h"

#include <cmath>
#include <cstdio>

JUCE_IMPLEMENT_SINGLETON (Player)

namespace
{
void diagnostic (const juce::String& line)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
    std::fflush (stderr);
}

// A setting that would break the engine: says so once; the old value stays.
bool refuse (const juce::String& line)
{
    diagnostic (line);
    return false;
}

bool isPositive (double value)
{
    return std::isfinite (value) && value > 0;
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
    : psgChip ((double) 53266, 3560000)
{
    // Export fields, rates and the chips take their construction values in
    // their declarations; the synthesizer starts from its reset state.
    synth.ladderThreshold = -0.0001;
    synth.ladderOffset = 0.024;
    synth.quantizer = 128;
    synth.Reset();
    psgChip.noiseTaps = 9;
    psgChip.noiseWidth = 16;

    mixResamplerLeft = std::make_unique<Resampler> (chipRate, outputSampleRate);
    mixResamplerRight = std::make_unique<Resampler> (chipRate, outputSampleRate);

    // The first setting of each filter takes effect at once, without a glide.
    for (auto& f : filters)
    {
        f = std::make_unique<LowPass> (512);
        f->setParams (filterParams (chipRate, filterCutoff));
    }
}

Player::~Player()
{
    clearSingletonInstance();
}

juce::Result Player::openVGMStream (const juce::File& file)
{
    auto loaded = loadVGMStream (file, (double) chipRate, vgmRate / 44100.0);
    if (! loaded.ok())
    {
        diagnostic ("Cannot open " + file.getFullPathName() + ": " + loaded.error);
        return juce::Result::fail (loaded.error);
    }
    setStream (std::move (loaded.stream));
    return juce::Result::ok();
}

void Player::setStream (std::unique_ptr<VGMStream> newStream)
{
    // The old song is freed after the lock is released.
    std::unique_ptr<VGMStream> old;
    {
        const juce::ScopedLock sl (lock);
        old = std::move (stream);
        stream = std::move (newStream);
        synth.Reset();
    }
}

void Player::updateSynth (uint8_t port, uint8_t address, uint8_t value)
{
    YM2612Registers::Write (synth, port, address, value);
}

void Player::processVGMStream()
{
    if (stream == nullptr)
        return;
    VGMStream& s = *stream;
    s.speed = speed.load (std::memory_order_relaxed);
    auto& blocks = s.file->pcmBlocks;

    VGMStream::VGMEvent e;
    while (s.GetNextTimeEvent (e))
    {
        switch (e.command)
        {
            case 0x4F: psgChip.WriteStereo (e.value); break;
            case 0x50: psgChip.Write (e.value); break;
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

    // DAC streams, in increasing id order: at most one byte each per cycle.
    if (s.streams.empty())
        return;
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

bool Player::setYMClockRate (uint32_t clock)
{
    if (clock / 144 < minChipRate)
        return refuse ("Refused YM2612 clock " + juce::String (clock) + " Hz: the chip rate would be below "
                       + juce::String (minChipRate) + " Hz");
    const juce::ScopedLock sl (lock);
    ymClock = clock;
    chipRate = clock / 144;
    if (stream != nullptr)
        stream->rate = chipRate;
    psgChip.sampleRate = chipRate;
    updateFilterLocked();
    retuneResamplersLocked();
    return true;
}

bool Player::setSampleRate (uint32_t rate)
{
    if (rate == 0)
        return refuse ("Refused output sample rate 0 Hz");
    const juce::ScopedLock sl (lock);
    outputSampleRate = rate;
    retuneResamplersLocked();
    return true;
}

void Player::retuneResamplersLocked()
{
    // Only the rates change: what the resamplers have queued stays.
    auto retune = [this] (Resampler& r) {
        r.inputRate = chipRate;
        r.outputRate = outputSampleRate;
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
    const juce::ScopedLock sl (lock);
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
    if (! isPositive (cutoff))
        return refuse ("Refused filter cutoff " + juce::String (cutoff) + " Hz");
    const juce::ScopedLock sl (lock);
    filterCutoff = cutoff;
    updateFilterLocked();
    return true;
}

void Player::updateFilter()
{
    const juce::ScopedLock sl (lock);
    updateFilterLocked();
}

void Player::updateFilterLocked()
{
    // The filter design keeps the cutoff below half the sample rate itself.
    const auto params = filterParams (chipRate, filterCutoff);
    for (auto& f : filters)
        f->setParams (params);
}

bool Player::setSNClock (uint32_t clock)
{
    if (clock == 0)
        return refuse ("Refused SN76489 clock 0 Hz");
    const juce::ScopedLock sl (lock);
    snClock = clock;
    psgChip.clock = clock;
    return true;
}

bool Player::setVGMRate (double rate)
{
    if (! isPositive (rate))
        return refuse ("Refused VGM rate " + juce::String (rate));
    const juce::ScopedLock sl (lock);
    vgmRate = rate;
    if (stream != nullptr)
        stream->rateScale = rate / 44100.0;
    return true;
}

bool Player::setQuantizer (double steps)
{
    if (! isPositive (steps))
        return refuse ("Refused quantizer " + juce::String (steps));
    const juce::ScopedLock sl (lock);
    synth.quantizer = steps;
    return true;
}

bool Player::setLadderThreshold (double threshold)
{
    if (! std::isfinite (threshold))
        return refuse ("Refused ladder threshold " + juce::String (threshold));
    const juce::ScopedLock sl (lock);
    synth.ladderThreshold = threshold;
    return true;
}

bool Player::setLadderOffset (double offset)
{
    if (! std::isfinite (offset))
        return refuse ("Refused ladder offset " + juce::String (offset));
    const juce::ScopedLock sl (lock);
    synth.ladderOffset = offset;
    return true;
}

void Player::setChannelMute (int channel, bool muted)
{
    const juce::ScopedLock sl (lock);
    if (channel >= 0 && channel < 6)
        synth.channelMute[channel] = muted;
    else if (channel >= 6 && channel < 10)
        psgChip.channelMute[channel - 6] = muted;
}

void Player::resetSynth()
{
    const juce::ScopedLock sl (lock);
    synth.Reset();
}

void Player::rewind()
{
    const juce::ScopedLock sl (lock);
    if (stream != nullptr)
        stream->Rewind();
}

void Player::beginSeek (double seconds)
{
    const juce::ScopedLock sl (lock);
    synth.Reset();
    if (stream != nullptr)
        stream->BeginSeek (seconds);
}

void Player::renderBlock (float* left, float* right, int n, ScopeSink* scopes)
{
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    if (! playing.load (std::memory_order_relaxed))
        return;
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return;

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

    float channelOut[6];
    for (int i = 0; i < count; ++i)
    {
        float fmLeft = 0, fmRight = 0;
        int16_t acc[2] = { 0, 0 };
        int16_t psg[4];
        renderMixCycle (hold, fmLeft, fmRight, channelOut, acc, psg);
        const float psgLeft = (float) acc[0] * (1.0f / 32768.0f);
        const float psgRight = (float) acc[1] * (1.0f / 32768.0f);

        mixLeft[i] = psgLeft * psgGain + fmLeft * fmGain;
        mixRight[i] = psgRight * psgGain + fmRight * fmGain;

        if (scopes != nullptr)
        {
            for (int ch = 0; ch < 6; ++ch)
                fmScope[ch][i] = channelOut[ch];
            for (int ch = 0; ch < 4; ++ch)
                psgScope[ch][i] = psg[ch];
        }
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

void Player::renderMixCycle (bool hold, float& fmLeft, float& fmRight, float* channelOut,
                             int16_t* psgPair, int16_t* psgChannels)
{
    if (! hold)
        processVGMStream();
    synth.RenderOneCycle (fmLeft, fmRight, channelOut);
    int16_t channels[4];
    for (int ch = 0; ch < 3; ++ch)
        channels[ch] = psgChip.CalculateToneSamples (ch, 1, psgPair);
    channels[3] = psgChip.CalculateNoiseSamples (1, psgPair);
    if (psgChannels != nullptr)
        std::copy (channels, channels + 4, psgChannels);
}

void Player::drainDiagnostics()
{
    synth.diagnostics.DrainToStderr();
}

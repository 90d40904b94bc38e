#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
// Six keyed channels with different algorithms and feedback, LFO on with
// vibrato and tremolo, and one SSG-EG operator: a busy but typical cycle.
void setUpBusySynth (Synth& synth)
{
    YM2612Registers::Write (synth, 0, 0x22, 0x0B); // LFO on, frequency 3
    for (int channel = 0; channel < 6; ++channel)
    {
        const auto port = static_cast<std::uint8_t> (channel / 3);
        const auto slot = static_cast<std::uint8_t> (channel % 3);
        for (std::uint8_t op = 0; op < 4; ++op)
        {
            const auto offset = static_cast<std::uint8_t> (slot + 4 * op);
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x30 + offset), static_cast<std::uint8_t> (0x11 + op));
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x40 + offset), static_cast<std::uint8_t> (op * 6));
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x50 + offset), 0x5F);
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x60 + offset), 0x88);
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x70 + offset), 0x04);
            YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0x80 + offset), 0x47);
        }
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xA4 + slot), static_cast<std::uint8_t> (0x20 + channel));
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xA0 + slot), static_cast<std::uint8_t> (0x40 + 17 * channel));
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xB0 + slot), static_cast<std::uint8_t> ((channel % 8) << 3 | channel));
        YM2612Registers::Write (synth, port, static_cast<std::uint8_t> (0xB4 + slot), 0xF3);
        const auto select = static_cast<std::uint8_t> (channel < 3 ? channel : channel + 1);
        YM2612Registers::Write (synth, 0, 0x28, static_cast<std::uint8_t> (0xF0 | select));
    }
    YM2612Registers::Write (synth, 0, 0x90, 0x0A); // channel 1 operator 1: SSG-EG alternate
}

void BM_SynthRenderOneCycle (benchmark::State& state)
{
    Synth synth;
    setUpBusySynth (synth);
    float left = 0.0f;
    float right = 0.0f;
    float channelOut[6] = {};
    for (auto _ : state)
    {
        synth.RenderOneCycle (left, right, channelOut);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_SynthRenderOneCycle);

// The same busy synthesizer with its cycles rendered in runs, 71 cycles per
// batch as a 48 kHz export feeds them (each cycle's DAC byte noted first, as
// the engine does), with no scope values: the
// time per cycle, once the envelopes have settled. With argument 1, three of
// the six channels (those without SSG-EG) have been released to silence
// first, as between the notes of a real song.
void BM_SynthQueuedCycles (benchmark::State& state)
{
    Synth synth;
    setUpBusySynth (synth);
    if (state.range (0) != 0)
        for (const std::uint8_t select : { 1, 2, 4 })
            YM2612Registers::Write (synth, 0, 0x28, select);
    for (int i = 0; i < 200000; ++i)
    {
        float left = 0.0f, right = 0.0f;
        synth.RenderOneCycle (left, right, nullptr);
    }
    float left[71] = {}, right[71] = {};
    std::int32_t dacBytes[71] = {};
    for (auto _ : state)
    {
        for (int i = 0; i < 71; ++i)
            dacBytes[i] = synth.dacValue;
        benchmark::DoNotOptimize (dacBytes);
        synth.RenderCycles (71, dacBytes, left, right, nullptr);
        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (71 * state.iterations());
}
BENCHMARK (BM_SynthQueuedCycles)->Arg (0)->Arg (1);

// Three sounding tones and white noise at rate 0.
void setUpBusyPsg (SN76489& psg)
{
    const std::uint8_t writes[] = { 0x8E, 0x0F, 0x90, 0xA5, 0x08, 0xB2, 0xC3, 0x02, 0xD4, 0xE4, 0xF1 };
    for (const auto byte : writes)
        psg.Write (byte);
}

void BM_PsgCycle (benchmark::State& state)
{
    SN76489 psg (53266.0, 3579545);
    setUpBusyPsg (psg);
    std::int16_t channelSamples[4] = {};
    for (auto _ : state)
    {
        std::int16_t out[2] = { 0, 0 };
        channelSamples[0] = psg.CalculateToneSamples (0, 0, out);
        channelSamples[1] = psg.CalculateToneSamples (1, 0, out);
        channelSamples[2] = psg.CalculateToneSamples (2, 0, out);
        channelSamples[3] = psg.CalculateNoiseSamples (0, out);
        benchmark::DoNotOptimize (out);
        benchmark::DoNotOptimize (channelSamples);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PsgCycle);

// The same PSG with its cycles rendered in runs, 71 cycles per
// batch as a 48 kHz export feeds them: the time per cycle. Argument 0: the
// mix only; 1: with the channel values, as for the scopes; 2: the channels
// apart, as for stems.
void BM_PsgQueuedCycles (benchmark::State& state)
{
    SN76489 psg (53266.0, 3579545);
    setUpBusyPsg (psg);
    std::int16_t left[71] = {}, right[71] = {};
    std::int16_t channelValues[4][71] = {}, stemLeft[4][71] = {}, stemRight[4][71] = {};
    std::int16_t* const channels[4] = { channelValues[0], channelValues[1], channelValues[2], channelValues[3] };
    std::int16_t* const stemsLeft[4] = { stemLeft[0], stemLeft[1], stemLeft[2], stemLeft[3] };
    std::int16_t* const stemsRight[4] = { stemRight[0], stemRight[1], stemRight[2], stemRight[3] };
    const auto mode = state.range (0);
    for (auto _ : state)
    {
        if (mode == 2)
            psg.RenderChannelCycles (71, stemsLeft, stemsRight);
        else
            psg.RenderCycles (71, left, right, mode == 1 ? channels : nullptr);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (stemLeft);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (71 * state.iterations());
}
BENCHMARK (BM_PsgQueuedCycles)->Arg (0)->Arg (1)->Arg (2);
} // namespace

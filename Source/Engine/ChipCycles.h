#pragma once

#include "Chips/SN76489.h"
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"

#include <algorithm>
#include <cstdint>

// The chip cycles a batch owes the two chips. The song is applied cycle by
// cycle, but the chips render fastest many cycles at a time, so each cycle
// is only counted here (with the DAC byte it plays) and a chip renders its
// owed cycles when one of its registers is about to change, when the count
// reaches a run's length, and at the end of the batch. The results land
// where begin... said, cycle by cycle, as if each cycle had been rendered
// at once.
class ChipCycles
{
public:
    ChipCycles (Synth& fm, SN76489& psg) : synth (fm), psgChip (psg) {}

    ChipCycles (const ChipCycles&) = delete;
    ChipCycles& operator= (const ChipCycles&) = delete;

    // Starts a batch of mixed output (a batch still open is finished first):
    // the i-th cycle's FM pair goes to fmLeft[i] / fmRight[i], its channel
    // values to fmChannels[c][i] (when given), and the same for the PSG.
    void beginMix (float* fmLeft, float* fmRight, float* const* fmChannels, std::int16_t* psgLeft,
                   std::int16_t* psgRight, std::int16_t* const* psgChannels)
    {
        finish();
        stems = false;
        mixLeft = fmLeft;
        mixRight = fmRight;
        for (int c = 0; c < 6; ++c)
            fmValues[c] = fmChannels != nullptr ? fmChannels[c] : nullptr;
        withValues = fmChannels != nullptr;
        psgMixLeft = psgLeft;
        psgMixRight = psgRight;
        for (int c = 0; c < 4; ++c)
            psgValues[c] = psgChannels != nullptr ? psgChannels[c] : nullptr;
        psgWithValues = psgChannels != nullptr;
        restart();
    }

    // Starts a batch with the channels kept apart (stems): channel c's pair
    // of the i-th cycle goes to fmLeft[c][i] / fmRight[c][i], and the same
    // for the PSG.
    void beginStems (double* const* fmLeft, double* const* fmRight, std::int16_t* const* psgLeft,
                     std::int16_t* const* psgRight)
    {
        finish();
        stems = true;
        for (int c = 0; c < 6; ++c)
        {
            fmStemLeft[c] = fmLeft[c];
            fmStemRight[c] = fmRight[c];
        }
        for (int c = 0; c < 4; ++c)
        {
            psgStemLeft[c] = psgLeft[c];
            psgStemRight[c] = psgRight[c];
        }
        restart();
    }

    // `n` more cycles with the same DAC byte, as n calls of add() would
    // count them: cycles in which the song changed nothing.
    void add (int n)
    {
        while (n > 0)
        {
            if (fmOwed == maxRun)
                renderFm();
            if (psgOwed == maxRun)
                renderPsg();
            const int k = std::min (n, maxRun - std::max (fmOwed, psgOwed));
            std::fill (dacBytes + fmOwed, dacBytes + fmOwed + k, synth.dacValue);
            fmOwed += k;
            psgOwed += k;
            n -= k;
        }
    }

    // One more cycle, after the song's events of that cycle were applied.
    void add()
    {
        if (fmOwed == maxRun)
            renderFm();
        if (psgOwed == maxRun)
            renderPsg();
        dacBytes[fmOwed++] = synth.dacValue;
        ++psgOwed;
    }

    // Before a YM2612 register write: renders the FM cycles owed, if the
    // write can change what the chip renders.
    void beforeFmWrite (std::uint8_t port, std::uint8_t address)
    {
        if (YM2612Registers::AffectsRendering (port, address))
            bringFmUpToDate();
    }

    // Renders the FM cycles owed: before anything that reads or changes the
    // synthesizer's state.
    void bringFmUpToDate()
    {
        if (fmOwed != 0)
            renderFm();
    }

    // Renders the PSG cycles owed: before a PSG write, or before anything
    // else that reads or changes the PSG's state.
    void bringPsgUpToDate()
    {
        if (psgOwed != 0)
            renderPsg();
    }

    // Renders every cycle owed; the batch's results are then complete.
    void finish()
    {
        if (fmOwed != 0)
            renderFm();
        if (psgOwed != 0)
            renderPsg();
    }

private:
    // The chips render at most this many cycles in one go, which bounds the
    // DAC byte buffer.
    static constexpr int maxRun = 1024;

    void restart()
    {
        fmOwed = fmDone = 0;
        psgOwed = psgDone = 0;
    }

    void renderFm()
    {
        const int n = fmOwed;
        if (stems)
        {
            double* left[6];
            double* right[6];
            for (int c = 0; c < 6; ++c)
            {
                left[c] = fmStemLeft[c] + fmDone;
                right[c] = fmStemRight[c] + fmDone;
            }
            synth.RenderChannelCycles (n, dacBytes, left, right);
        }
        else
        {
            float* values[6];
            for (int c = 0; c < 6; ++c)
                values[c] = withValues ? fmValues[c] + fmDone : nullptr;
            synth.RenderCycles (n, dacBytes, mixLeft + fmDone, mixRight + fmDone, withValues ? values : nullptr);
        }
        fmDone += n;
        fmOwed = 0;
    }

    void renderPsg()
    {
        const int n = psgOwed;
        if (stems)
        {
            std::int16_t* left[4];
            std::int16_t* right[4];
            for (int c = 0; c < 4; ++c)
            {
                left[c] = psgStemLeft[c] + psgDone;
                right[c] = psgStemRight[c] + psgDone;
            }
            psgChip.RenderChannelCycles (n, left, right);
        }
        else
        {
            std::int16_t* values[4];
            for (int c = 0; c < 4; ++c)
                values[c] = psgWithValues ? psgValues[c] + psgDone : nullptr;
            psgChip.RenderCycles (n, psgMixLeft + psgDone, psgMixRight + psgDone, psgWithValues ? values : nullptr);
        }
        psgDone += n;
        psgOwed = 0;
    }

    Synth& synth;
    SN76489& psgChip;

    // Cycles owed to each chip, and cycles of the batch each has rendered.
    int fmOwed = 0, fmDone = 0;
    int psgOwed = 0, psgDone = 0;
    // The DAC byte of each FM cycle owed.
    std::int32_t dacBytes[maxRun] = {};

    // Where the batch's results go.
    bool stems = false;
    float* mixLeft = nullptr;
    float* mixRight = nullptr;
    float* fmValues[6] = {};
    bool withValues = false;
    double* fmStemLeft[6] = {};
    double* fmStemRight[6] = {};
    std::int16_t* psgMixLeft = nullptr;
    std::int16_t* psgMixRight = nullptr;
    std::int16_t* psgValues[4] = {};
    bool psgWithValues = false;
    std::int16_t* psgStemLeft[4] = {};
    std::int16_t* psgStemRight[4] = {};
};

#pragma once

#include "Chips/Channel.h"

#include <cstdint>

// The whole state of the YM2612 in plain fields: its six channels with their
// operators, the global registers and the timers. Copies compare equal with
// == exactly when they render alike from then on.
//
// AdvanceOneCycle (YM2612Step.cpp) is the reference: one chip cycle in the
// chip's own order, the readable description of the chip. Synth adds the
// output mix and the fast renderer, which is tested bit for bit against it.
struct YM2612State
{
    // Returns the chip to silence: registers, timers, counters and every
    // channel and operator (except operator phases).
    void Reset();

    // One chip cycle (one output sample, 144 master clocks): envelope timer,
    // the 24 operators, the LFO step and the six channel outputs.
    void AdvanceOneCycle();

    // The envelope timer and the LFO, one cycle on: returns whether the
    // envelope ticks, and the LFO counter before the step in lfoBefore (the
    // operators of this cycle read that one; the outputs the one after).
    bool StepCounters (std::uint32_t& lfoBefore)
    {
        // Envelope timer: a tick every third cycle, starting with the first.
        const bool egTick = egTimer < 2;
        --egTimer;
        if (egTick)
        {
            egTimer = 3;
            ++egCounter;
        }

        lfoBefore = lfoCounter;
        if (lfoEnabled)
        {
            const bool step = lfoTimer < 2;
            --lfoTimer;
            if (step)
            {
                lfoTimer = static_cast<std::int32_t> (lfoPeriodTable[lfoFrequency & 7]);
                ++lfoCounter;
            }
        }
        else
        {
            lfoCounter = 0;
        }
        return egTick;
    }

    bool operator== (const YM2612State& other) const;
    bool operator!= (const YM2612State& other) const { return ! (*this == other); }

    // Cycles per LFO step for each 3-bit LFO frequency (128 steps per period).
    static constexpr std::uint32_t lfoPeriodTable[8] = { 108, 77, 71, 67, 62, 44, 8, 5 };

    Channel channels[6] { Channel (0), Channel (1), Channel (2), Channel (3), Channel (4), Channel (5) };
    std::int32_t dacValue = 0x80;           // DAC sample, an unsigned byte (written by the player, not a register)
    std::uint32_t lfoFrequency = 0;         // 0x22 bits 0-2: index into lfoPeriodTable
    bool dacEnabled = false;                // 0x2B bit 7: the DAC replaces channel 6
    bool lfoEnabled = false;                // 0x22 bit 3
    std::uint32_t egCounter = 0;            // envelope ticks so far (the rates' step pattern reads it)
    std::int32_t lfoTimer = 0;              // cycles until the next LFO step
    std::uint32_t lfoCounter = 0;           // LFO steps; the low 7 bits are the LFO's position in its period
    std::int32_t egTimer = 0;               // cycles until the next envelope tick
};

#pragma once

#include "Chips/Synth.h"

#include <cstdint>
#include <vector>

// Every register-derived and running field of a Synth, flattened, so that a
// test can check that an operation changed nothing, or that two synthesizers
// are in the same state.
inline std::vector<std::int64_t> snapshotOf (const Synth& synth)
{
    std::vector<std::int64_t> state {
        synth.dacValue,          synth.lfoFrequency, synth.dacEnabled, synth.lfoEnabled,
        synth.egCounter,         synth.lfoTimer,     synth.lfoCounter, synth.egTimer,
    };
    for (const Channel& c : synth.channels)
    {
        state.insert (state.end(), { c.fNumber, c.block, c.feedback, c.algorithm, c.ams, c.pms, c.output, c.outputLeft,
                                     c.outputRight, c.leftEnabled, c.rightEnabled, c.specialMode, c.feedbackHistory[0],
                                     c.feedbackHistory[1] });
        for (const Operator& op : c.operators)
        {
            state.insert (state.end(),
                          { op.egLevel, op.phase, static_cast<std::int64_t> (op.egState), op.keyOn, op.lastKeyOn,
                            op.ssgInverted, op.ssgEnabled, op.ssgAttack, op.ssgAlternate, op.ssgHold, op.amEnabled,
                            op.output, op.fNumber, op.block, op.detune, op.multiple, op.totalLevel, op.keyScale,
                            op.attackRate, op.decayRate, op.sustainLevel, op.sustainRate, op.releaseRate });
        }
    }
    return state;
}

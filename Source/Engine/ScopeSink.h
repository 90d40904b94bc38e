#pragma once

#include <cstdint>

// Receives the ten channel signals of each rendered block, one value per chip
// cycle: the six FM channel outputs (full scale 1.0) and the four PSG channel
// samples (signed 16-bit values). Called on the audio thread: an
// implementation must not block or allocate.
class ScopeSink
{
public:
    virtual ~ScopeSink() = default;
    virtual void scopeBlock (const float* const* fmChannels, const int16_t* const* psgChannels, int numCycles) = 0;
};

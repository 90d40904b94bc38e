#pragma once

#include <cstdint>

struct YM2612State;

// YM2612 register interface: decodes one register write into the fields of
// the chip's state, its Channels and Operators. There is no register file
// and no read back; every write takes effect at once.
//
// port 0 addresses channels 1-3, port 1 channels 4-6; other ports are
// ignored. Unhandled addresses are ignored. The DAC sample is not written
// here; the caller sets dacValue.
class YM2612Registers
{
public:
    static void Write (YM2612State& chip, std::uint8_t port, std::uint8_t address, std::uint8_t data);

    // Whether a write can change what the chip renders from then on, so that
    // the cycles before it must be rendered first. Writes to ports above 1
    // and to the DAC data register (0x2A: DAC bytes reach dacValue, and a
    // run takes them cycle by cycle) change nothing.
    static bool AffectsRendering (std::uint8_t port, std::uint8_t address) { return port <= 1 && address != 0x2A; }
};

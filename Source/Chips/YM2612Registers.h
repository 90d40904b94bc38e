#pragma once

#include <cstdint>

class Synth;

// YM2612 register interface: decodes one register write into the fields of a
// Synth, its Channels and Operators. There is no register file and no read
// back; every write takes effect at once.
//
// The Player's register write is a one-line call:
//
//   void Player::updateSynth (unsigned char port, unsigned char address, unsigned char data)
//   {
//       YM2612Registers::Write (synth, port, address, data);
//   }
//
// port 0 addresses channels 1-3, port 1 channels 4-6; other ports are
// ignored. Unhandled addresses are ignored without a message. Writes to 0x27
// and key writes (0x28) for channel 3 queue a line in synth.diagnostics:
//   "setSpecialModeEnabled:TRUE" / "setSpecialModeEnabled:FALSE"
//   "ch:2 data:xx" (xx = the data byte, two lowercase hex digits)
// The DAC sample is not written here; the caller sets synth.dacValue.
class YM2612Registers
{
public:
    static void Write (Synth& synth, std::uint8_t port, std::uint8_t address, std::uint8_t data);
};

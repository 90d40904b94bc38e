#include "Chips/YM2612Registers.h"

#include "Chips/YM2612State.h"

namespace
{
// Register slots name operators in the chip's order 1, 3, 2, 4 (address
// bits 2-3); the channel stores them in algorithm order.
constexpr int operatorForSlot[4] = { 0, 2, 1, 3 };

// Channel 3's extra frequency registers 0xA8-0xAA / 0xAC-0xAE address its
// operators 3, 1 and 2.
constexpr int specialModeOperator[3] = { 2, 0, 1 };

constexpr int channel3 = 2;

void setLowFrequencyByte (std::uint32_t& fNumber, std::uint8_t data)
{
    fNumber = (fNumber & 0x700) | data;
}

// Block in bits 3-5, frequency number bits 8-10 in bits 0-2.
void setBlockAndHighBits (std::uint32_t& fNumber, std::uint32_t& block, std::uint8_t data)
{
    block = (data >> 3) & 7;
    fNumber = (fNumber & 0xFF) | ((data & 7u) << 8);
}

// 0x28: bits 0-2 select the channel (3 and 7 name none), bits 4-7 are the new
// key states of operators 1-4. Only operators whose state changes are
// touched; the envelope reacts in the next cycle.
void writeKeys (YM2612State& chip, std::uint8_t data)
{
    const int select = data & 7;
    if (select == 3 || select == 7)
        return;
    Channel& channel = chip.channels[select < 4 ? select : select - 1];
    for (int i = 0; i < 4; ++i)
    {
        Operator& op = channel.operators[i];
        const bool on = (data >> (4 + i)) & 1;
        if (on != op.keyOn)
        {
            op.lastKeyOn = op.keyOn;
            op.keyOn = on;
        }
    }
}

void writeOperator (Operator& op, std::uint8_t address, std::uint8_t data)
{
    switch (address & 0xF0)
    {
        case 0x30: // DT1 (bits 4-6), MUL (bits 0-3); detune 4 is not stored
        {
            op.multiple = data & 15;
            const std::uint32_t dt = (data >> 4) & 7;
            if (dt != 4)
                op.detune = dt;
            break;
        }
        case 0x40: // TL
            op.totalLevel = data & 0x7F;
            break;
        case 0x50: // KS (bits 6-7), AR (bits 0-4)
            op.keyScale = data >> 6;
            op.attackRate = data & 0x1F;
            break;
        case 0x60: // AM enable (bit 7), D1R (bits 0-4)
            op.amEnabled = (data & 0x80) != 0;
            op.decayRate = data & 0x1F;
            break;
        case 0x70: // D2R
            op.sustainRate = data & 0x1F;
            break;
        case 0x80: // D1L (bits 4-7), RR (bits 0-3)
            op.sustainLevel = data >> 4;
            op.releaseRate = data & 15;
            break;
        case 0x90: // SSG-EG: enable, attack, alternate, hold
            op.ssgEnabled = (data & 8) != 0;
            op.ssgAttack = (data & 4) != 0;
            op.ssgAlternate = (data & 2) != 0;
            op.ssgHold = (data & 1) != 0;
            break;
        default:
            break;
    }
}

void writeChannel (Channel& channel, std::uint8_t address, std::uint8_t data)
{
    // Operator 4 always receives the channel frequency as its own, so in
    // special mode it keeps playing the channel frequency.
    Operator& op4 = channel.operators[3];
    switch (address & 0xFC)
    {
        case 0xA0: // F-number bits 0-7
            setLowFrequencyByte (channel.fNumber, data);
            setLowFrequencyByte (op4.fNumber, data);
            break;
        case 0xA4: // block, F-number bits 8-10 (no latch: takes effect at once)
            setBlockAndHighBits (channel.fNumber, channel.block, data);
            setBlockAndHighBits (op4.fNumber, op4.block, data);
            break;
        case 0xB0: // FB (bits 3-5), ALG (bits 0-2)
            channel.feedback = (data >> 3) & 7;
            channel.algorithm = data & 7;
            break;
        case 0xB4: // L, R, AMS (bits 4-5), PMS (bits 0-2)
            channel.leftEnabled = (data & 0x80) != 0;
            channel.rightEnabled = (data & 0x40) != 0;
            channel.ams = (data >> 4) & 3;
            channel.pms = data & 7;
            break;
        default:
            break;
    }
}

// 0xA8-0xAA / 0xAC-0xAE: channel 3's per-operator frequencies, on either port.
void writeSpecialModeFrequency (YM2612State& chip, std::uint8_t address, std::uint8_t data)
{
    Operator& op = chip.channels[channel3].operators[specialModeOperator[address & 3]];
    if (address < 0xAC)
        setLowFrequencyByte (op.fNumber, data);
    else
        setBlockAndHighBits (op.fNumber, op.block, data);
}
} // namespace

void YM2612Registers::Write (YM2612State& chip, std::uint8_t port, std::uint8_t address, std::uint8_t data)
{
    if (port > 1)
        return;

    switch (address)
    {
        case 0x22: // LFO enable (bit 3), frequency (bits 0-2)
            chip.lfoEnabled = (data & 8) != 0;
            chip.lfoFrequency = data & 7;
            return;
        case 0x27: // channel 3 mode: bit 6 special, bit 7 CSM (counted as special)
        {
            chip.channels[channel3].specialMode = data >= 0x40;
            return;
        }
        case 0x28:
            writeKeys (chip, data);
            return;
        case 0x2B: // DAC enable (bit 7)
            chip.dacEnabled = (data & 0x80) != 0;
            return;
        case 0xA8:
        case 0xA9:
        case 0xAA:
        case 0xAC:
        case 0xAD:
        case 0xAE:
            writeSpecialModeFrequency (chip, address, data);
            return;
        default:
            break;
    }

    // Per-operator (0x30-0x9F) and per-channel (0xA0-0xB7) registers: the low
    // two address bits name the channel within the port; slot 3 names none.
    const int slot = address & 3;
    if (address < 0x30 || address >= 0xB8 || slot == 3)
        return;
    Channel& channel = chip.channels[3 * port + slot];
    if (address < 0xA0)
        writeOperator (channel.operators[operatorForSlot[(address >> 2) & 3]], address, data);
    else
        writeChannel (channel, address, data);
}

/*
 * Tests that YM2612Registers::Write decodes raw port, address and data writes into a Synth:
 * operator envelope and tuning fields, the slot-to-channel and operator mapping, key on and off
 * with its lastKeyOn edge, channel frequencies including channel 3's separate operator pitches,
 * and the channel and global registers. Each case writes through the fixture and then reads the
 * decoded fields straight off synth.channels or the global members. Table-driven tests that share
 * one Synth call Reset before each row so an earlier write cannot leak into the next. Ignored
 * writes are checked by comparing a YM2612State snapshot taken before them with the state after.
 */
#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
class RegisterFixture : public ::testing::Test
{
protected:
    Synth synth;

    void write (std::uint8_t port, std::uint8_t address, std::uint8_t data)
    {
        YM2612Registers::Write (synth, port, address, data);
    }
};

// Each row writes one byte to channel 1, operator 1 and reads back one field. Rows that share a
// byte check different bit fields of it: 0x71 = 0111 0001 gives detune 7 from bits 4-6 and
// multiple 1 from bits 0-3. 0x0D = 1101 sets SSG enabled, attack and hold but leaves alternate
// clear.
TEST_F (RegisterFixture, OperatorRegistersDecodeIntoFields)
{
    using Field = std::function<std::uint32_t (const Operator&)>;
    const struct
    {
        std::uint8_t address, data;
        // Fields are read through a lambda so one table covers integers and booleans; booleans
        // come back as 0 or 1.
        Field field;
        std::uint32_t expected;
        const char* name;
    } cases[] = {
        { 0x30, 0x71, [] (const Operator& o) { return o.multiple; }, 1, "multiple" },
        { 0x30, 0x71, [] (const Operator& o) { return o.detune; }, 7, "detune" },
        { 0x40, 0xFF, [] (const Operator& o) { return o.totalLevel; }, 0x7F, "totalLevel" },
        { 0x50, 0xDF, [] (const Operator& o) { return o.keyScale; }, 3, "keyScale" },
        { 0x50, 0xDF, [] (const Operator& o) { return o.attackRate; }, 31, "attackRate" },
        { 0x60, 0x95, [] (const Operator& o) { return o.amEnabled ? 1u : 0u; }, 1, "amEnabled" },
        { 0x60, 0x95, [] (const Operator& o) { return o.decayRate; }, 0x15, "decayRate" },
        { 0x70, 0xEA, [] (const Operator& o) { return o.sustainRate; }, 0x0A, "sustainRate" },
        { 0x80, 0xC7, [] (const Operator& o) { return o.sustainLevel; }, 12, "sustainLevel" },
        { 0x80, 0xC7, [] (const Operator& o) { return o.releaseRate; }, 7, "releaseRate" },
        { 0x90, 0x0D, [] (const Operator& o) { return o.ssgEnabled ? 1u : 0u; }, 1, "ssgEnabled" },
        { 0x90, 0x0D, [] (const Operator& o) { return o.ssgAttack ? 1u : 0u; }, 1, "ssgAttack" },
        { 0x90, 0x0D, [] (const Operator& o) { return o.ssgAlternate ? 1u : 0u; }, 0, "ssgAlternate" },
        { 0x90, 0x0D, [] (const Operator& o) { return o.ssgHold ? 1u : 0u; }, 1, "ssgHold" },
    };
    for (const auto& c : cases)
    {
        // Rows reuse the same register address, so a field left over from an earlier row could let
        // a wrong decode pass.
        synth.Reset();
        write (0, c.address, c.data);
        EXPECT_EQ (c.field (synth.channels[0].operators[0]), c.expected) << c.name;
    }
}

// The low two address bits pick the channel within a port, and port 1 adds three. Bits 2-3 pick
// the operator in the 1-3-2-4 order: port 1 address 0x4E has low bits 2 and bits 2-3 equal to 3,
// so it lands on channel index 5, operator index 3.
TEST_F (RegisterFixture, SlotsNameChannelsAndOperatorsInChipOrder)
{
    // Address bits 2-3: 0 → operator 1, 1 → operator 3, 2 → operator 2, 3 → operator 4.
    const struct
    {
        std::uint8_t port, address;
        int channel, op;
    } cases[] = {
        { 0, 0x40, 0, 0 }, { 0, 0x44, 0, 2 }, { 0, 0x48, 0, 1 }, { 0, 0x4C, 0, 3 },
        { 0, 0x41, 1, 0 }, { 0, 0x46, 2, 2 }, { 1, 0x40, 3, 0 }, { 1, 0x44, 3, 2 },
        { 1, 0x49, 4, 1 }, { 1, 0x4E, 5, 3 },
    };
    for (const auto& c : cases)
    {
        synth.Reset();
        write (c.port, c.address, 0x55);
        // All 24 operators are checked, so a write that also reaches a second slot fails as well
        // as one that misses.
        for (int ch = 0; ch < 6; ++ch)
            for (int op = 0; op < 4; ++op)
                EXPECT_EQ (synth.channels[ch].operators[op].totalLevel, (ch == c.channel && op == c.op) ? 0x55u : 0u)
                    << "port " << int (c.port) << " address " << std::hex << int (c.address) << " → channel " << ch
                    << " operator " << op + 1;
    }
}

// The list includes channel-register addresses whose low two bits are 3 and so name no channel;
// 0xFF is written to each of them on both ports.
TEST_F (RegisterFixture, UnhandledAddressesChangeNothing)
{
    const std::uint8_t ignored[] = { 0x00, 0x21, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x33, 0x37, 0x3F, 0x43,
                                     0x9F, 0xA3, 0xA7, 0xAB, 0xAF, 0xB3, 0xB7, 0xB8, 0xC0, 0xFF };
    const YM2612State before = synth;
    for (const std::uint8_t port : { 0, 1 })
        for (const std::uint8_t address : ignored)
            write (port, address, 0xFF);
    EXPECT_TRUE (synth == before);
}

// A detune field of 4 (0x43) still updates the multiple to 3 but leaves the earlier detune 7 in
// place, while detune 5 from 0x52 is stored.
TEST_F (RegisterFixture, DetuneValueFourIsNotStored)
{
    write (0, 0x30, 0x71);
    write (0, 0x30, 0x43);
    EXPECT_EQ (synth.channels[0].operators[0].multiple, 3u);
    EXPECT_EQ (synth.channels[0].operators[0].detune, 7u);
    write (0, 0x30, 0x52);
    EXPECT_EQ (synth.channels[0].operators[0].detune, 5u);
}

// In register 0x28 the high nibble selects operators 4 to 1 and the low three bits select the
// channel, with 4-6 naming the second group. So 0x82 keys only operator 4 of channel index 2, 0x61
// keys operators 2 and 3 of channel index 1, and 0xF3 and 0xF7 key nothing.
TEST_F (RegisterFixture, KeyRegisterSelectsChannelAndOperators)
{
    const struct
    {
        std::uint8_t data;
        // No channel index equals -1, so every keyOn is expected false and keys may stay empty.
        int channel; // -1: no channel
        bool keys[4];
    } cases[] = {
        { 0xF0, 0, { true, true, true, true } },    { 0xF6, 5, { true, true, true, true } },
        { 0x14, 3, { true, false, false, false } }, { 0x82, 2, { false, false, false, true } },
        { 0x61, 1, { false, true, true, false } },  { 0xF3, -1, {} },
        { 0xF7, -1, {} },
    };
    for (const auto& c : cases)
    {
        synth.Reset();
        write (0, 0x28, c.data);
        for (int ch = 0; ch < 6; ++ch)
            for (int op = 0; op < 4; ++op)
                EXPECT_EQ (synth.channels[ch].operators[op].keyOn, ch == c.channel && c.keys[op])
                    << std::hex << int (c.data) << " channel " << ch << " operator " << op + 1;
    }
}

// lastKeyOn takes the old keyOn value each time a write changes the key, and it is left as it was
// when the written key equals the current one.
TEST_F (RegisterFixture, KeyChangesRecordThePreviousStateOnlyWhenTheyChange)
{
    Operator& op1 = synth.channels[0].operators[0];
    write (1, 0x28, 0xF0); // either port
    EXPECT_TRUE (op1.keyOn);
    EXPECT_FALSE (op1.lastKeyOn);

    op1.lastKeyOn = true; // the envelope has seen the key-on
    write (0, 0x28, 0xF0);
    EXPECT_TRUE (op1.lastKeyOn) << "an unchanged key is left alone";

    write (0, 0x28, 0x00);
    EXPECT_FALSE (op1.keyOn);
    EXPECT_TRUE (op1.lastKeyOn);

    // On and off again before a cycle: only the last change, a key-off edge.
    op1.lastKeyOn = false;
    // The on write records false and the off write then records true, so only the last change
    // survives.
    write (0, 0x28, 0xF0);
    write (0, 0x28, 0x00);
    EXPECT_FALSE (op1.keyOn);
    EXPECT_TRUE (op1.lastKeyOn);
}

// 0xA4 plus the channel holds the block in bits 3-5 and the top three F-number bits in bits 0-2,
// while 0xA0 plus the channel holds the low eight bits. 0x22 gives block 4 and high bits 2, which
// with 0x3B makes 0x23B. The value is copied to operator 4 but not to operator 1.
TEST_F (RegisterFixture, FrequencyRegistersTakeEffectAtOnceOnChannelAndOperatorFour)
{
    write (0, 0xA1, 0x3B);
    write (0, 0xA5, 0x22);
    const Channel& channel = synth.channels[1];
    EXPECT_EQ (channel.fNumber, 0x23Bu);
    EXPECT_EQ (channel.block, 4u);
    EXPECT_EQ (channel.operators[3].fNumber, 0x23Bu);
    EXPECT_EQ (channel.operators[3].block, 4u);
    EXPECT_EQ (channel.operators[0].fNumber, 0u);

    write (0, 0xA1, 0x01); // low byte alone keeps the high bits
    EXPECT_EQ (channel.fNumber, 0x201u);
    EXPECT_EQ (channel.operators[3].fNumber, 0x201u);

    // Channel index 5's low byte was never written, so block 7 with high bits 7 gives exactly
    // 0x700.
    write (1, 0xA6, 0x3F);
    EXPECT_EQ (synth.channels[5].fNumber, 0x700u);
    EXPECT_EQ (synth.channels[5].block, 7u);
}

// 0xA8-0xAA and 0xAC-0xAE hold channel 3's per-operator pitches for operators 3, 1 and 2. Port 1
// reaches the same channel 3, not channel 6. Here the high byte is written before the low byte.
TEST_F (RegisterFixture, ChannelThreeOperatorFrequenciesOnEitherPort)
{
    const struct
    {
        std::uint8_t port, lowAddress, highAddress;
        int op;
    } cases[] = {
        { 0, 0xA8, 0xAC, 2 }, { 0, 0xA9, 0xAD, 0 }, { 0, 0xAA, 0xAE, 1 }, { 1, 0xA9, 0xAD, 0 }, { 1, 0xA8, 0xAC, 2 },
    };
    for (const auto& c : cases)
    {
        synth.Reset();
        write (c.port, c.highAddress, 0x1D); // block 3, high bits 5
        write (c.port, c.lowAddress, 0x99);
        const Channel& channel3 = synth.channels[2];
        for (int op = 0; op < 4; ++op)
        {
            const bool named = op == c.op;
            EXPECT_EQ (channel3.operators[op].fNumber, named ? 0x599u : 0u) << std::hex << int (c.lowAddress) << " op " << op;
            EXPECT_EQ (channel3.operators[op].block, named ? 3u : 0u) << std::hex << int (c.highAddress) << " op " << op;
        }
        // The channel's own frequency and channel 6's operators stay zero, so these addresses
        // write only channel 3's operator slots.
        EXPECT_EQ (channel3.fNumber, 0u);
        EXPECT_EQ (synth.channels[5].operators[c.op].fNumber, 0u);
    }
}

// 0x3D = 0011 1101 gives feedback 7 from bits 3-5 and algorithm 5 from bits 0-2. In 0xB4, bits 7
// and 6 are the left and right outputs, bits 4-5 are ams and bits 0-2 are pms.
TEST_F (RegisterFixture, ChannelAndGlobalRegisters)
{
    write (1, 0xB2, 0x3D);
    EXPECT_EQ (synth.channels[5].feedback, 7u);
    EXPECT_EQ (synth.channels[5].algorithm, 5u);

    write (0, 0xB4, 0x35);
    const Channel& channel1 = synth.channels[0];
    EXPECT_FALSE (channel1.leftEnabled);
    EXPECT_FALSE (channel1.rightEnabled);
    EXPECT_EQ (channel1.ams, 3u);
    EXPECT_EQ (channel1.pms, 5u);
    write (0, 0xB4, 0x80);
    EXPECT_TRUE (channel1.leftEnabled);
    EXPECT_FALSE (channel1.rightEnabled);

    // Global registers are accepted on either port. 0x0E sets the LFO enable bit 3 and frequency 6
    // from bits 0-2.
    write (1, 0x22, 0x0E);
    EXPECT_TRUE (synth.lfoEnabled);
    EXPECT_EQ (synth.lfoFrequency, 6u);
    write (0, 0x22, 0x07);
    EXPECT_FALSE (synth.lfoEnabled);

    write (1, 0x2B, 0x80);
    EXPECT_TRUE (synth.dacEnabled);
    write (0, 0x2A, 0x12);
    EXPECT_EQ (synth.dacValue, 0x80) << "0x2A does not reach the DAC";
    write (0, 0x2B, 0x7F);
    EXPECT_FALSE (synth.dacEnabled);
}

// No Reset is made between rows, so each write replaces the last. Either 0x40 or 0x80 turns
// special mode on, 0x15 and 0x3F turn it off, and no other channel takes the flag.
TEST_F (RegisterFixture, SpecialModeRegisterSetsChannelThreeOnly)
{
    const struct
    {
        std::uint8_t port, data;
        bool special;
    } cases[] = { { 0, 0x40, true }, { 0, 0x40, true }, { 0, 0x15, false }, { 1, 0x80, true }, { 0, 0x3F, false } };
    for (const auto& c : cases)
    {
        write (c.port, 0x27, c.data);
        EXPECT_EQ (synth.channels[2].specialMode, c.special) << std::hex << int (c.data);
    }
    for (int ch : { 0, 1, 3, 4, 5 })
        EXPECT_FALSE (synth.channels[ch].specialMode);
}

// In special mode, operator 1 plays its own block 3 and operator 4 the channel's block 4 at the
// same F-number. One block step doubles the increment, 4332 against 8664. Clearing the mode sends
// operator 1 back to the channel pitch.
TEST_F (RegisterFixture, SpecialModeGivesOperatorsOneToThreeTheirOwnPitch)
{
    // Channel frequency block 4 / 1083 reaches operator 4; operator 1 plays
    // block 3 / 1083 from 0xAD / 0xA9.
    write (0, 0xA6, 0x24);
    write (0, 0xA2, 0x3B);
    write (0, 0xAD, 0x1C);
    write (0, 0xA9, 0x3B);
    write (0, 0x27, 0x40);
    Channel& channel3 = synth.channels[2];
    // Both operators get the same multiple, so their increments differ only by pitch.
    channel3.operators[0].multiple = 1;
    channel3.operators[3].multiple = 1;
    auto increment = [&channel3] (int k) {
        return channel3.operators[k].PhaseIncrement (channel3.OperatorFNumber (k), channel3.OperatorBlock (k), 0, 0);
    };
    EXPECT_EQ (increment (0), 4332u);
    EXPECT_EQ (increment (3), 8664u);
    write (0, 0x27, 0x00);
    EXPECT_EQ (increment (0), 8664u);
}

// Writes to ports 2 and 3 must leave the whole state equal to the snapshot.
TEST_F (RegisterFixture, PortsAboveOneAreIgnored)
{
    const YM2612State before = synth;
    write (2, 0x28, 0xF0);
    write (2, 0x40, 0x12);
    write (3, 0x27, 0x40);
    EXPECT_TRUE (synth == before);
}
} // namespace

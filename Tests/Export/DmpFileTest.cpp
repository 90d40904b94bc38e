#include "PatchExportFixture.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

Bytes dmpOf (const Channel& channel)
{
    const auto bytes = Exporter::dmpBytes (channel);
    return Bytes (bytes.begin(), bytes.end());
}
} // namespace

TEST_F (PauseExport, DmpOfAResetChannelHasOnlyTheHeaderAndCentredDetune)
{
    ASSERT_TRUE (exporter().createDmpFile (0).wasOk());

    // Version 11, Genesis, FM; PMS, FB, ALG, AMS zero; each operator block
    // zero except its detune byte, whose centre is 3.
    const Bytes resetBlock { 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0 };
    const Bytes expected = concat ({ { 0x0B, 0x02, 0x01, 0, 0, 0, 0 }, resetBlock, resetBlock, resetBlock, resetBlock });
    EXPECT_EQ (fileBytes (tempDir().getChildFile ("tune - YM1.dmp")), expected);
}

// Four operators with different values in every field, set through the
// chip's registers of channel 6 (port 1). The file holds the blocks in
// register order 0x30, 0x34, 0x38, 0x3C.
TEST (DmpFile, OperatorBlocksFollowRegisterOrderWithEveryField)
{
    Synth synth;
    synth.Reset();
    const int ch = 5;
    writeChannelRegister (synth, ch, 0xB0, (5 << 3) | 3); // FB 5, ALG 3
    writeChannelRegister (synth, ch, 0xB4, 0xC0 | (2 << 4) | 6); // L R, AMS 2, PMS 6
    struct SlotWrites
    {
        std::uint8_t dtMul, tl, ksAr, amD1r, d2r, d1lRr, ssg;
    };
    const SlotWrites slots[4] = {
        { 0x11, 10, (1 << 6) | 20, 0x80 | 5, 7, (4 << 4) | 9, 0x0D }, // 0x30: DT 1, MUL 1, SSG on/attack/hold
        { 0x32, 20, (2 << 6) | 21, 6, 8, (5 << 4) | 10, 0x05 }, // 0x34: DT 3, MUL 2, SSG off
        { 0x53, 30, (3 << 6) | 22, 0x80 | 7, 9, (6 << 4) | 11, 0x0F }, // 0x38: DT 5, MUL 3, SSG all bits
        { 0x74, 127, 31, 31, 31, (15 << 4) | 15, 0x08 }, // 0x3C: DT 7, MUL 4, SSG on only
    };
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto offset = static_cast<std::uint8_t> (4 * slot);
        writeChannelRegister (synth, ch, 0x30 + offset, slots[slot].dtMul);
        writeChannelRegister (synth, ch, 0x40 + offset, slots[slot].tl);
        writeChannelRegister (synth, ch, 0x50 + offset, slots[slot].ksAr);
        writeChannelRegister (synth, ch, 0x60 + offset, slots[slot].amD1r);
        writeChannelRegister (synth, ch, 0x70 + offset, slots[slot].d2r);
        writeChannelRegister (synth, ch, 0x80 + offset, slots[slot].d1lRr);
        writeChannelRegister (synth, ch, 0x90 + offset, slots[slot].ssg);
    }

    //                 MUL  TL  AR  D1R SL  RR  AM  KS  DT  D2R SSG
    const Bytes slot0 { 1, 10, 20, 5, 4, 9, 1, 1, 4, 7, 13 };
    const Bytes slot1 { 2, 20, 21, 6, 5, 10, 0, 2, 6, 8, 0 };
    const Bytes slot2 { 3, 30, 22, 7, 6, 11, 1, 3, 2, 9, 15 };
    const Bytes slot3 { 4, 127, 31, 31, 15, 15, 0, 0, 0, 31, 8 };
    const Bytes expected = concat ({ { 0x0B, 0x02, 0x01, 6, 5, 3, 2 }, slot0, slot1, slot2, slot3 });

    TempFolder out;
    ASSERT_TRUE (Exporter::writeChannelPatches (synth, out.folder, "song").wasOk());
    EXPECT_EQ (fileBytes (out.file ("song - YM6.dmp")), expected);
    EXPECT_EQ (dmpOf (synth.channels[ch]), expected);
}

TEST (DmpFile, DetuneIsCentredOnThree)
{
    // Register detune (sign and magnitude) → DefleMask's detune.
    const std::uint8_t expected[8] = { 3, 4, 5, 6, 3, 2, 1, 0 };
    for (std::uint8_t dt = 0; dt < 8; ++dt)
    {
        Synth synth;
        synth.Reset();
        for (std::uint8_t slot = 0; slot < 4; ++slot)
            writeChannelRegister (synth, 0, 0x30 + 4 * slot, static_cast<std::uint8_t> (dt << 4));
        const auto bytes = dmpOf (synth.channels[0]);
        for (int block = 0; block < 4; ++block)
            EXPECT_EQ (bytes[7 + 11 * block + 8], expected[dt]) << "register detune " << int (dt) << ", block " << block;
    }

    // The chip keeps its previous detune on a write of 4, so a 4 reaches the
    // field only when set directly; it is minus zero, the centre as well.
    Synth synth;
    synth.Reset();
    synth.channels[0].operators[1].detune = 4;
    EXPECT_EQ (dmpOf (synth.channels[0])[7 + 11 * 2 + 8], 3);
}

TEST_F (PauseExport, DmpReplacesTheFileOfAnEarlierPause)
{
    const auto target = tempDir().getChildFile ("tune - YM2.dmp");
    target.replaceWithText (juce::String::repeatedString ("old", 40));
    writeChannelRegister (synth, 1, 0x30, 0x07);

    ASSERT_TRUE (exporter().createDmpFile (1).wasOk());
    ASSERT_TRUE (exporter().createDmpFile (1).wasOk());

    const auto bytes = fileBytes (target);
    ASSERT_EQ (bytes.size(), 51u);
    EXPECT_EQ (bytes[7], 7);
    EXPECT_EQ (exporter().dmpFile, target);
}

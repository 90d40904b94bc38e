#include "Support/VgmBuilder.h"
#include "VGM/VGMStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// Decodes builder output at a step of exactly one sample at 44100 Hz, so one
// call of the clock is one sample of song time.
std::unique_ptr<VGMStream> decode (const std::vector<uint8_t>& bytes, double rate = 44100.0)
{
    auto model = std::make_unique<VGMFile>();
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    uint32_t dataOffset = 0, gd3Offset = 0;
    model->ReadHeader (in, dataOffset, gd3Offset);
    model->ReadData (in, dataOffset);
    model->ReadGD3 (in, gd3Offset);
    return std::make_unique<VGMStream> (std::move (model), rate, 1.0);
}

struct Handed
{
    uint8_t command;
    uint8_t value;
    uint32_t call; // the call that handed it out
};

// The first `count` events the clock hands out (all of them by default), in
// order; the calls that only move the clock are skipped.
std::vector<VGMStream::VGMEvent> handOut (VGMStream& s, uint32_t count = 0)
{
    if (count == 0)
        count = s.eventCount;
    std::vector<VGMStream::VGMEvent> out;
    for (uint32_t calls = 0; out.size() < count && calls < 10000000; ++calls)
    {
        VGMStream::VGMEvent e;
        if (s.GetNextTimeEvent (e) && e.command != 0)
            out.push_back (e);
    }
    return out;
}

// Calls GetNextTimeEvent `calls` times and records every event handed out.
std::vector<Handed> run (VGMStream& s, uint32_t calls)
{
    std::vector<Handed> out;
    for (uint32_t i = 0; i < calls; ++i)
    {
        VGMStream::VGMEvent e;
        if (s.GetNextTimeEvent (e) && e.command != 0)
            out.push_back ({ e.command, e.value, i });
    }
    return out;
}
} // namespace

TEST (VGMDecoder, WaitsBecomeEventTimes)
{
    auto s = decode (VgmBuilder()
                         .raw ({ 0x61, 0x10, 0x27 }) // 10000 samples
                         .psg (0x9F)
                         .raw ({ 0x62 })
                         .psg (0xBF)
                         .raw ({ 0x63, 0x7F })
                         .psg (0xDF)
                         .build());
    ASSERT_EQ (s->eventCount, 3u);
    const auto events = handOut (*s);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].samplePosition, 10000u);
    EXPECT_DOUBLE_EQ (events[0].time, 10000 / 44100.0);
    EXPECT_EQ (events[1].samplePosition, 10735u);
    EXPECT_EQ (events[2].samplePosition, 10735u + 882u + 16u);
    EXPECT_DOUBLE_EQ (s->duration, (10735 + 882 + 16) / 44100.0);
}

TEST (VGMDecoder, CommandTableFields)
{
    auto s = decode (VgmBuilder()
                         .raw ({ 0x55, 0x12, 0x34 }) // skipped, no event
                         .ym (0, 0x28, 0xF0)
                         .ym (1, 0x30, 0x71)
                         .psgStereo (0xF0)
                         .raw ({ 0x90, 0x01, 0x02, 0x00, 0x2A })
                         .raw ({ 0x91, 0x01, 0x00, 0x01, 0x00 })
                         .raw ({ 0x92, 0x01, 0x22, 0x56, 0x00, 0x00 })
                         .raw ({ 0x93, 0x01, 0x10, 0, 0, 0, 0x01, 0x20, 0, 0, 0 })
                         .raw ({ 0x94, 0x01 })
                         .raw ({ 0x95, 0x01, 0x03, 0x01, 0x10 })
                         .raw ({ 0xB4, 0x01, 0x02, 0xC0, 1, 2, 3, 0xE1, 1, 2, 3, 4 })
                         .build());
    ASSERT_EQ (s->eventCount, 12u);
    const auto e = handOut (*s);
    ASSERT_EQ (e.size(), 12u);
    EXPECT_EQ (e[0].command, 0x52);
    EXPECT_EQ (e[0].address, 0x28);
    EXPECT_EQ (e[0].value, 0xF0);
    EXPECT_EQ (e[1].command, 0x53);
    EXPECT_EQ (e[2].value, 0xF0);
    EXPECT_EQ (e[3].streamId, 1);
    EXPECT_EQ (e[3].chipType, 2);
    EXPECT_EQ (e[3].streamRegister, 0x2A);
    EXPECT_EQ (e[4].stepSize, 1);
    EXPECT_EQ (e[5].frequency, 22050u);
    EXPECT_EQ (e[6].dataStart, 0x10u);
    EXPECT_EQ (e[6].lengthMode, 1);
    EXPECT_EQ (e[6].dataLength, 0x20u);
    EXPECT_EQ (e[7].command, 0x94);
    EXPECT_EQ (e[8].blockId, 0x0103u);
    EXPECT_EQ (e[8].lengthMode, 0x10);
    EXPECT_EQ (e[9].command, 0xB4);
    EXPECT_EQ (e[9].address, 0); // other chips carry the command only
    EXPECT_EQ (e[10].command, 0xC0);
    EXPECT_EQ (e[11].command, 0xE1);
}

TEST (VGMDecoder, PcmBytesAreResolvedInCommandOrder)
{
    auto s = decode (VgmBuilder()
                         .dataBlock (0, { 10, 11, 12, 13, 14, 15, 16 })
                         .dacWait (0)
                         .dacWait (15)
                         .ym (0, 0x28, 0)
                         .raw ({ 0xE0, 4, 0, 0, 0 })
                         .dacWait (1)
                         .raw ({ 0xE0, 100, 0, 0, 0 })
                         .dacWait (1)
                         .build());
    ASSERT_EQ (s->eventCount, 7u);
    const auto events = handOut (*s);
    ASSERT_EQ (events.size(), 7u);
    EXPECT_EQ (events[0].value, 10);
    EXPECT_EQ (events[0].address, 0x2A);
    EXPECT_EQ (events[1].value, 11);
    EXPECT_EQ (events[1].samplePosition, 0u); // the wait comes after the write
    EXPECT_EQ (events[2].samplePosition, 15u);
    EXPECT_EQ (events[4].value, 14); // fifth byte after 0xE0 to offset 4
    EXPECT_EQ (events[5].pcmOffset, 100u);
    EXPECT_EQ (events[6].value, 0); // past the end of the bank
}

namespace
{
// Every field of an event record, for comparing whole records in one go.
std::string fields (const VGMStream::VGMEvent& e)
{
    char text[200];
    std::snprintf (text, sizeof text,
                   "cmd %02X @%u addr %02X value %02X pcm %u stream %u %u/%u/%u bank %u step %u/%u freq %u block %u "
                   "start %u len %u mode %u",
                   e.command, e.samplePosition, e.address, e.value, e.pcmOffset, e.streamId, e.chipType, e.port,
                   e.streamRegister, e.dataBankId, e.stepSize, e.stepBase, e.frequency, e.blockId, e.dataStart,
                   e.dataLength, e.lengthMode);
    return text;
}

VGMStream::VGMEvent event (uint8_t command, uint32_t samplePosition)
{
    VGMStream::VGMEvent e;
    e.command = command;
    e.samplePosition = samplePosition;
    e.time = samplePosition / 44100.0;
    return e;
}

void expectSameEvents (const std::vector<VGMStream::VGMEvent>& got, const std::vector<VGMStream::VGMEvent>& expected,
                       const char* pass)
{
    ASSERT_EQ (got.size(), expected.size()) << pass;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (fields (got[i]), fields (expected[i])) << pass << ", event " << i;
        EXPECT_EQ (got[i].time, expected[i].time) << pass << ", event " << i; // the very same double
    }
}
} // namespace

// One song with every kind of command, a loop point between a PCM seek and
// the PCM bytes that follow it, and a long wait after the last event. The
// expected records are worked out from the song's own waits and data block.
TEST (VGMDecoder, LoopsRewindsAndSeeksHandOutTheEventsOfTheFirstPass)
{
    const auto song = VgmBuilder()
                          .dataBlock (0, { 10, 11, 12, 13, 14, 15, 16, 17 })
                          .psg (0x9F)
                          .ym (0, 0x28, 0xF0)
                          .dacWait (2)
                          .raw ({ 0x55, 0x12, 0x34, 0x62 }) // skipped; one NTSC frame
                          .loopHere()
                          .dacWait (0)
                          .raw ({ 0xE0, 5, 0, 0, 0 })
                          .dacWait (3)
                          .ym (1, 0x30, 0x71)
                          .psgStereo (0xF0)
                          .raw ({ 0x90, 0x01, 0x02, 0x00, 0x2A, 0x91, 0x01, 0x00, 0x01, 0x00 })
                          .raw ({ 0x92, 0x01, 0x22, 0x56, 0x00, 0x00, 0x63 }) // then one PAL frame
                          .raw ({ 0x95, 0x01, 0x03, 0x01, 0x10 })
                          .raw ({ 0x93, 0x01, 0x10, 0, 0, 0, 0x01, 0x20, 0, 0, 0 })
                          .raw ({ 0x94, 0x01, 0xB4, 0x01, 0x02, 0x7F, 0xE1, 1, 2, 3, 4 })
                          .raw ({ 0x61, 0x10, 0x27 }) // 10000 samples after the last event
                          .build();

    std::vector<VGMStream::VGMEvent> expected;
    auto add = [&] (uint8_t command, uint32_t at) -> VGMStream::VGMEvent& { return expected.emplace_back (event (command, at)); };
    add (0x50, 0).value = 0x9F;
    { auto& e = add (0x52, 0); e.address = 0x28; e.value = 0xF0; }
    { auto& e = add (0x82, 0); e.address = 0x2A; e.value = 10; }
    // The loop point: 2 + 735 samples in, the PCM bank at its second byte.
    { auto& e = add (0x80, 737); e.address = 0x2A; e.value = 11; }
    add (0xE0, 737).pcmOffset = 5;
    { auto& e = add (0x83, 737); e.address = 0x2A; e.value = 15; }
    { auto& e = add (0x53, 740); e.address = 0x30; e.value = 0x71; }
    add (0x4F, 740).value = 0xF0;
    { auto& e = add (0x90, 740); e.streamId = 1; e.chipType = 2; e.port = 0; e.streamRegister = 0x2A; }
    { auto& e = add (0x91, 740); e.streamId = 1; e.dataBankId = 0; e.stepSize = 1; e.stepBase = 0; }
    { auto& e = add (0x92, 740); e.streamId = 1; e.frequency = 22050; }
    { auto& e = add (0x95, 1622); e.streamId = 1; e.blockId = 0x0103; e.lengthMode = 0x10; }
    { auto& e = add (0x93, 1622); e.streamId = 1; e.dataStart = 0x10; e.lengthMode = 1; e.dataLength = 0x20; }
    add (0x94, 1622).streamId = 1;
    add (0xB4, 1622);
    add (0xE1, 1638);
    const std::vector<VGMStream::VGMEvent> loopSection (expected.begin() + 3, expected.end());

    auto s = decode (song);
    ASSERT_EQ (s->eventCount, expected.size());
    EXPECT_EQ (s->loopIndex, 3u);
    EXPECT_EQ (s->duration, 11638 / 44100.0);
    EXPECT_EQ (s->introDuration, 737 / 44100.0);
    EXPECT_EQ (s->loopDuration, 11638 / 44100.0 - 737 / 44100.0);

    expectSameEvents (handOut (*s), expected, "first pass");
    expectSameEvents (handOut (*s, (uint32_t) loopSection.size()), loopSection, "second pass through the loop");
    EXPECT_EQ (s->loopCount, 1u);
    expectSameEvents (handOut (*s, (uint32_t) loopSection.size()), loopSection, "third pass through the loop");

    s->Rewind();
    expectSameEvents (handOut (*s), expected, "after a rewind");

    // A seek replays the start in one run of calls, then goes on from there.
    s->BeginSeek (1000 / 44100.0);
    std::vector<VGMStream::VGMEvent> replayed;
    for (VGMStream::VGMEvent e; s->seeking;)
        if (s->GetNextTimeEvent (e) && e.command != 0)
            replayed.push_back (e);
    const auto rest = handOut (*s, (uint32_t) expected.size() - (uint32_t) replayed.size());
    replayed.insert (replayed.end(), rest.begin(), rest.end());
    expectSameEvents (replayed, expected, "after a seek");
}

TEST (VGMDecoder, TruncatedOperandsReadAsEndCommand)
{
    auto s = decode (VgmBuilder().psg (0x80).noEndCommand().raw ({ 0x52, 0x28 }).build());
    ASSERT_EQ (s->eventCount, 2u);
    const auto events = handOut (*s);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1].value, 0x66);
}

TEST (VGMClock, SameTimeEventsComeBackToBackThenTheClockMoves)
{
    auto s = decode (VgmBuilder().psg (1).psg (2).wait (3).psg (3).build());
    VGMStream::VGMEvent e;
    EXPECT_TRUE (s->GetNextTimeEvent (e));
    EXPECT_EQ (e.value, 1);
    EXPECT_TRUE (s->GetNextTimeEvent (e));
    EXPECT_EQ (e.value, 2);
    EXPECT_FALSE (s->GetNextTimeEvent (e));
    EXPECT_DOUBLE_EQ (s->currentTime, 1 / 44100.0);
    // The third event is due at the first step at or after 3 samples.
    const auto handed = run (*s, 10);
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0].call, 2u);
}

TEST (VGMClock, SongWithoutLoopFinishesAfterItsTrailingWaits)
{
    auto s = decode (VgmBuilder().psg (1).wait (100).build());
    const auto handed = run (*s, 99);
    EXPECT_EQ (handed.size(), 1u);
    EXPECT_FALSE (s->finished); // the release tail still plays
    run (*s, 3);
    EXPECT_TRUE (s->finished);
    EXPECT_EQ (s->loopCount, 0u);
}

TEST (VGMClock, LoopSectionLastsExactlyItsLengthAndKeepsItsLeadingWait)
{
    // intro: event at 0, 10 samples; loop: 5-sample wait, event, 20 samples.
    auto s = decode (VgmBuilder().psg (1).wait (10).loopHere().wait (5).psg (2).wait (20).build());
    EXPECT_EQ (s->loopIndex, 1u);
    EXPECT_DOUBLE_EQ (s->introDuration, 10 / 44100.0);
    EXPECT_DOUBLE_EQ (s->loopDuration, 25 / 44100.0);

    const auto handed = run (*s, 100);
    ASSERT_EQ (handed.size(), 5u);
    EXPECT_EQ (handed[1].value, 2);
    // Events of the loop recur every 25 calls (25 samples); the clock's
    // rounding may move one by a single step, but it never drifts.
    EXPECT_NEAR ((double) handed[2].call - handed[1].call, 25.0, 1.0);
    EXPECT_NEAR ((double) handed[3].call - handed[1].call, 50.0, 1.0);
    EXPECT_FALSE (s->finished);
    EXPECT_GE (s->loopCount, 2u);
}

TEST (VGMClock, LoopCountIsOneWhenTheLoopEventComesBack)
{
    auto s = decode (VgmBuilder().loopHere().psg (7).wait (4).build());
    VGMStream::VGMEvent e;
    ASSERT_TRUE (s->GetNextTimeEvent (e));
    int falseCalls = 0;
    while (! s->GetNextTimeEvent (e) && falseCalls < 10)
    {
        EXPECT_EQ (s->loopCount, 0u);
        ++falseCalls;
    }
    // Four steps of the clock cover the 4-sample wait (one more when rounding
    // leaves the sum a hair short), then the loop event comes back.
    EXPECT_GE (falseCalls, 4);
    EXPECT_LE (falseCalls, 5);
    EXPECT_EQ (e.value, 7);
    EXPECT_EQ (s->loopCount, 1u);
}

TEST (VGMClock, DegenerateLoopsPlayAsNoLoop)
{
    // A loop point after the last event, and a loop section of zero length.
    auto after = decode (VgmBuilder().psg (1).wait (3).loopHere().wait (3).build());
    EXPECT_EQ (after->loopIndex, after->eventCount);
    auto empty = decode (VgmBuilder().psg (1).wait (3).loopHere().psg (2).build());
    EXPECT_DOUBLE_EQ (empty->loopDuration, 0.0);
    for (auto* s : { after.get(), empty.get() })
    {
        run (*s, 20);
        EXPECT_TRUE (s->finished);
        EXPECT_EQ (s->loopCount, 0u);
    }
}

TEST (VGMClock, EmptySongFinishesAtOnce)
{
    auto s = decode (VgmBuilder().build());
    VGMStream::VGMEvent e;
    EXPECT_FALSE (s->GetNextTimeEvent (e));
    EXPECT_TRUE (s->finished);
}

TEST (VGMClock, SeekReplaysUpToTheTargetInOneRunOfTrueCalls)
{
    VgmBuilder b;
    for (int i = 0; i < 100; ++i)
        b.psg ((uint8_t) i).wait (441);
    auto s = decode (b.build());
    run (*s, 50);

    s->BeginSeek (0.5);
    EXPECT_TRUE (s->seeking);
    VGMStream::VGMEvent e;
    std::vector<uint8_t> values;
    uint32_t calls = 0;
    while (s->seeking && calls < 1000000)
    {
        EXPECT_TRUE (s->GetNextTimeEvent (e));
        if (e.command != 0)
            values.push_back (e.value);
        ++calls;
    }
    EXPECT_FALSE (s->seeking);
    EXPECT_GE (s->currentTime, 0.5);
    EXPECT_LT (s->currentTime, 0.5 + 2 / 44100.0);
    ASSERT_EQ (values.size(), 50u); // events at 0, 0.01, ... 0.49, each once
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i], i);
}

TEST (VGMClock, SeekBeyondTheEndAndRewind)
{
    auto s = decode (VgmBuilder().psg (1).wait (100).build());
    run (*s, 50);
    const double before = s->currentTime;
    s->BeginSeek (s->duration + 1);
    EXPECT_FALSE (s->seeking);
    EXPECT_EQ (s->currentTime, before);

    run (*s, 200);
    ASSERT_TRUE (s->finished);
    s->Rewind();
    EXPECT_FALSE (s->finished);
    EXPECT_EQ (s->index, 0u);
    EXPECT_EQ (s->currentTime, 0.0);
    EXPECT_EQ (run (*s, 1).size(), 1u);
}

TEST (VGMClock, StepFollowsRateScaleAndSpeed)
{
    auto s = decode (VgmBuilder().psg (1).wait (1000).build(), 53266.0);
    s->rateScale = 2.0;
    s->speed = 1.5;
    VGMStream::VGMEvent e;
    s->GetNextTimeEvent (e);
    s->GetNextTimeEvent (e);
    EXPECT_DOUBLE_EQ (s->currentTime, (1.0 / 53266.0) * 1.5 * 2.0);
}

TEST (StreamTable, KeepsIdsInIncreasingOrder)
{
    StreamTable t;
    t.getOrAdd (9).frequency = 9;
    t.getOrAdd (2).frequency = 2;
    t.getOrAdd (200).frequency = 200;
    t.getOrAdd (2).frequency = 3; // existing record, not a new one
    std::vector<uint32_t> seen;
    t.forEachInIdOrder ([&] (Stream& s) { seen.push_back (s.frequency); });
    EXPECT_EQ (seen, (std::vector<uint32_t> { 3, 9, 200 }));
    EXPECT_EQ (t.find (5), nullptr);
}

// While seeking, the clock may take many steps at once. Whatever it does, it
// must land where adding the step one call at a time lands, bit for bit:
// every event is handed out at the first step that reaches its time, and the
// seek ends at the first step that reaches the target.
TEST (VGMClock, ASeekLandsBitForBitWhereSingleStepsLand)
{
    // Events at 0, 0.5 s, 63.9 s, 64 s (a binade boundary), 100 s and 300 s,
    // then silence to 320 s.
    VgmBuilder b;
    b.psg (0x9F).wait (22050).psg (0xBF).wait (2818080 - 22050).psg (0xDF).wait (4410).psg (0xFF)
        .wait (4410000 - 2822490).psg (0x9F).wait (13230000 - 4410000).psg (0xBF).wait (14112000 - 13230000);
    const auto bytes = b.build();

    struct Case
    {
        const char* what;
        double rate, speed, rateScale, target;
    };
    const double onAStep = [] {
        double t = 0;
        for (int i = 0; i < 1234567; ++i)
            t += (1.0 / 53266) * 1.0 * (43870.0 / 44100.0);
        return t;
    }();
    const Case cases[] = {
        { "one sample per step, into the last event's binade", 44100, 1, 1, 299.0 },
        { "chip rate with the default VGM rate", 53266, 1, 43870.0 / 44100.0, 250.5 },
        { "target exactly on a step", 53266, 1, 43870.0 / 44100.0, onAStep },
        { "target at a binade boundary", 44100, 1, 1, 128.0 },
        { "target just below a binade boundary", 53266, 1, 1, std::nextafter (64.0, 0.0) },
        { "tiny target, below one step", 53266, 1, 1, 1e-6 },
        { "target zero", 44100, 1, 1, 0.0 },
        { "odd rate at a quarter speed", 48017, 0.25, 1, 77.7 },
        { "odd rate at four times the speed", 8009, 4, 1, 310.0 },
        { "double VGM rate", 53693, 1.5, 2.0, 319.0 },
        { "half VGM rate", 61113, 1, 0.5, 200.25 },
        // A step of 1 + 2^-52 s: from 2 s on its remainder is exactly half
        // an ulp, where the rounding depends on the time's last bit.
        { "a step that ties on the ulp grid", 1, 1.0 + std::ldexp (1.0, -52), 1, 300.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = decode (bytes, c.rate);
        s->speed = c.speed;
        s->rateScale = c.rateScale;
        const double step = (1.0 / c.rate) * c.speed * c.rateScale;
        const double eventTimes[] = { 0, 22050 / 44100.0, 2818080 / 44100.0, 2822490 / 44100.0,
                                      4410000 / 44100.0, 13230000 / 44100.0 };

        // The single-step clock: the time of the first step at or after each
        // event time and the target.
        std::vector<double> expected;
        double t = 0;
        for (double when : eventTimes)
        {
            if (when > c.target)
                break;
            while (t < when)
                t += step;
            expected.push_back (t);
        }
        while (t < c.target)
            t += step;

        // As the player replays a seek: every true call, up to the first
        // plain step after the seek.
        s->BeginSeek (c.target);
        std::vector<double> handedAt;
        double seekEnd = -1;
        VGMStream::VGMEvent e;
        for (int calls = 0; s->GetNextTimeEvent (e) && calls < 100000000; ++calls)
        {
            if (e.command != 0)
                handedAt.push_back (s->currentTime);
            if (! s->seeking && seekEnd < 0)
                seekEnd = s->currentTime;
        }
        ASSERT_FALSE (s->seeking);
        EXPECT_EQ (seekEnd, t);
        ASSERT_GE (handedAt.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (handedAt[i], expected[i]) << "event " << i;
    }
}

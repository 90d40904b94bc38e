#include "Engine/EmulationSettings.h"
#include "Engine/Engine.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Counts the chip cycles of every block and keeps the last values of the channels.
struct CycleCounter : ScopeSink
{
    std::vector<int> cycles;
    float lastFm[6] {};
    int16_t lastPsg[4] {};

    void scopeBlock (const float* const* fm, const int16_t* const* psg, int numCycles) override
    {
        cycles.push_back (numCycles);
        if (numCycles == 0)
            return;
        for (int c = 0; c < 6; ++c)
            lastFm[c] = fm[c][numCycles - 1];
        for (int c = 0; c < 4; ++c)
            lastPsg[c] = psg[c][numCycles - 1];
    }
};

struct Opened
{
    TempFolder dir;
    std::unique_ptr<Engine> player = std::make_unique<Engine>();

    explicit Opened (const std::vector<uint8_t>& song)
    {
        const auto result = player->control().openVGMStream (dir.write ("song.vgm", song));
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        player->renderer().applyPendingChanges();
    }
};

// Stream commands as raw bytes.
std::vector<uint8_t> setupStream (uint8_t id, uint8_t step, uint32_t frequency)
{
    return { 0x90, id, 0x02, 0x00, 0x2A, 0x91, id, 0x00, step, 0x00,
             0x92, id, (uint8_t) frequency, (uint8_t) (frequency >> 8), (uint8_t) (frequency >> 16), (uint8_t) (frequency >> 24) };
}

std::vector<uint8_t> startBlock (uint8_t id, uint16_t block) { return { 0x95, id, (uint8_t) block, (uint8_t) (block >> 8), 0x00 }; }
} // namespace

// A new engine holds the documented construction values of all ten
// settings (pinned against their numbers in EmulationSettingsTest), runs its
// chips at the clock's rate (7670408 / 144 cycles a second, whole cycles)
// and converts to 48000 Hz; it plays nothing and has no song. The stem
// converters are made only when a stem export asks for them.
TEST (PlayerEngine, ANewEngineHoldsTheConstructionSettingsAndRates)
{
    Engine p;
    const auto construction = EmulationSettings::construction();
    for (const auto& info : settingTable)
        EXPECT_EQ (p.control().currentSettings().get (info.id), construction.get (info.id)) << info.optionName;
    EXPECT_EQ (p.control().chipRate(), 53266u);
    EXPECT_EQ (p.renderer().psg().sampleRate, 53266.0);
    EXPECT_EQ (p.control().outputSampleRate(), 48000u);
    EXPECT_NEAR (p.renderer().mixResampler (0).factor, 48000.0 / 53266.0, 1e-12);
    EXPECT_FALSE (p.control().isPlaying());
    EXPECT_EQ (p.control().song(), nullptr);
    for (int f = 0; f < Player::numFilters; ++f)
        EXPECT_EQ (p.renderer().filter (f).getRemainingSamples(), 0) << "the first cutoff does not glide";

    EXPECT_EQ (p.renderer().stemResampler (9, 1), nullptr);
    p.renderer().createStemResamplers();
    ASSERT_NE (p.renderer().stemResampler (9, 1), nullptr);
    EXPECT_NEAR (p.renderer().stemResampler (9, 1)->factor, 48000.0 / 53266.0, 1e-12);
}

TEST (PlayerEngine, FailedOpenKeepsTheCurrentSong)
{
    Opened o (VgmBuilder().psg (0x9F).wait (100).build());
    auto* before = o.player->control().song();
    o.player->control().setPlaying (true);
    testing::internal::CaptureStderr();
    for (const auto& bad : { o.dir.file ("missing.vgm"), o.dir.write ("x.VGM", { 1, 2 }), o.dir.write ("x.wav", { 1 }) })
        EXPECT_TRUE (o.player->control().openVGMStream (bad).failed());
    const auto lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ (juce::StringArray::fromLines (lines.c_str()).size(), 4); // three lines and the empty tail
    EXPECT_EQ (o.player->control().song(), before);
    EXPECT_TRUE (o.player->control().isPlaying());
}

TEST (PlayerEngine, OpeningResetsTheFmSynthOnly)
{
    Opened o (VgmBuilder().psg (0x9F).build());
    auto& p = *o.player;
    p.renderer().updateSynth (0, 0xB0, 0x3A);
    p.renderer().psg().Write (0x85);
    p.control().setPlaying (true);
    p.control().setSpeed (1.5);
    ASSERT_TRUE (p.control().openVGMStream (o.dir.write ("second.vgz", VgmBuilder::gzip (VgmBuilder().build()))).wasOk());
    p.renderer().applyPendingChanges();
    EXPECT_EQ (p.renderer().fm().channels[0].algorithm, 0u);
    EXPECT_EQ (p.renderer().psg().tonePeriod[0], 5);
    EXPECT_TRUE (p.control().isPlaying());
    EXPECT_EQ (p.control().speed(), 1.5);
}

TEST (PlayerEngine, EventsApplyAtTheFirstCycleAtOrAfterTheirTimeInFileOrder)
{
    // 100 samples at 44100 Hz = 120.78 chip cycles: the writes land on cycle 121.
    Opened o (VgmBuilder().wait (100).ym (0, 0xB0, 0x01).ym (0, 0xB0, 0x02).build());
    auto& p = *o.player;
    int appliedAt = -1;
    for (int cycle = 0; cycle < 200 && appliedAt < 0; ++cycle)
    {
        p.renderer().processVGMStream();
        if (p.renderer().fm().channels[0].algorithm != 0)
            appliedAt = cycle;
    }
    EXPECT_EQ (appliedAt, (int) std::ceil (100 / 44100.0 * 53266.0));
    EXPECT_EQ (p.renderer().fm().channels[0].algorithm, 2u); // both writes, in order
}

TEST (PlayerEngine, DacStreams)
{
    std::vector<uint8_t> block (10);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (uint8_t) (100 + i);

    struct Case
    {
        const char* name;
        std::vector<std::vector<uint8_t>> commands;
        std::vector<int> expected; // dacValue after every change, in order
    };
    const Case cases[] = {
        { "block order at step 1", { setupStream (0, 1, 22050), startBlock (0, 0) }, { 100, 101, 102, 103, 104, 105, 106, 107, 108, 109 } },
        { "step 2 plays every other byte", { setupStream (0, 2, 22050), startBlock (0, 0) }, { 100, 102, 104, 106, 108 } },
        { "0x93 starts inside the block", { setupStream (0, 1, 22050), { 0x93, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0 } }, { 107, 108, 109 } },
        { "only the low byte of the block id counts", { setupStream (0, 1, 22050), startBlock (0, 0x0100) }, { 100, 101, 102, 103, 104, 105, 106, 107, 108, 109 } },
        { "a missing block plays nothing", { setupStream (0, 1, 22050), startBlock (0, 5) }, {} },
        { "frequency 0 plays one byte", { setupStream (0, 1, 0), startBlock (0, 0) }, { 100 } },
        { "commands without set-up are ignored", { startBlock (3, 0) }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VgmBuilder song;
        song.dataBlock (0, block);
        for (const auto& command : c.commands)
            song.raw (command);
        Opened o (song.wait (2000).build());
        auto& p = *o.player;
        p.renderer().fm().dacValue = 0;
        std::vector<int> seen;
        int firstChange = -1, lastChange = -1;
        for (int cycle = 0; cycle < 3000; ++cycle)
        {
            const auto before = p.renderer().fm().dacValue;
            p.renderer().processVGMStream();
            if (p.renderer().fm().dacValue != before || (seen.empty() && p.renderer().fm().dacValue == 100 && before != 100))
            {
                seen.push_back ((int) p.renderer().fm().dacValue);
                firstChange = firstChange < 0 ? cycle : firstChange;
                lastChange = cycle;
            }
        }
        EXPECT_EQ (seen, c.expected);
        if (c.expected.size() == 10)
        {
            // One byte about every 2.4 chip cycles at 22050 Hz.
            EXPECT_NEAR ((lastChange - firstChange) / 9.0, 53266.0 / 22050.0, 0.2);
        }
    }
}

TEST (PlayerEngine, HighestStreamIdWritesLastAndStopEndsAStream)
{
    std::vector<uint8_t> a (100, 10), b (100, 20);
    Opened o (VgmBuilder()
                  .dataBlock (0, a)
                  .dataBlock (0, b)
                  .raw (setupStream (2, 1, 44100))
                  .raw (setupStream (1, 1, 44100))
                  .raw (startBlock (1, 0))
                  .raw (startBlock (2, 1))
                  .wait (10)
                  .raw ({ 0x94, 0x02 })
                  .wait (1000)
                  .build());
    auto& p = *o.player;
    p.renderer().processVGMStream();
    EXPECT_EQ (p.renderer().fm().dacValue, 20); // stream 2 ran after stream 1
    for (int i = 0; i < 40; ++i)
        p.renderer().processVGMStream();
    EXPECT_EQ (p.renderer().fm().dacValue, 10); // stream 2 stopped, stream 1 plays on
}

TEST (PlayerEngine, SeekToOneMinuteReplaysInOneCall)
{
    VgmBuilder b;
    for (int s = 0; s < 70; ++s)
        b.ym (0, 0xB0, (uint8_t) (s & 7)).wait (44100);
    Opened o (b.build());
    auto& p = *o.player;
    p.control().beginSeek (60.0);
    p.renderer().applyPendingChanges();
    p.renderer().processVGMStream();
    const double step = 1.0 / 53266.0;
    EXPECT_FALSE (p.control().song()->seeking);
    EXPECT_GE (p.control().song()->currentTime, 60.0);
    EXPECT_LT (p.control().song()->currentTime, 60.0 + 2 * step);
    EXPECT_EQ (p.renderer().fm().channels[0].algorithm, 60u & 7); // the write at 60 s was applied
}

TEST (PlayerEngine, CycleCountAlternatesAroundAFractionalNeed)
{
    Engine p;
    p.control().setPlaying (true);
    // 512 device samples need 480.5 chip cycles.
    p.renderer().mixResampler (0).factor = 512.0 / 480.5;
    CycleCounter counter;
    std::vector<float> l (512), r (512);
    for (int i = 0; i < 40; ++i)
    {
        p.renderer().renderBlock (l.data(), r.data(), 512, &counter);
        EXPECT_GE (p.renderer().cycleSurplus(), 0.0);
        EXPECT_LT (p.renderer().cycleSurplus(), 2.0);
    }
    for (size_t i = 4; i + 1 < counter.cycles.size(); ++i)
    {
        EXPECT_TRUE (counter.cycles[i] == 480 || counter.cycles[i] == 481);
        EXPECT_NE (counter.cycles[i], counter.cycles[i + 1]);
    }
}

TEST (PlayerEngine, StoppedBlocksAreSilentAndChangeNothing)
{
    Engine p;
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    p.renderer().renderBlock (l.data(), r.data(), 256);
    EXPECT_EQ (p.renderer().cycleSurplus(), 0.0);
    for (float v : l)
        ASSERT_EQ (v, 0.0f);
}

TEST (PlayerEngine, PausedBlocksKeepTheChipsSoundingButHoldTheSong)
{
    // A held PSG tone: it keeps sounding while paused; the clock does not move.
    Opened o (VgmBuilder().psg (0x8F).psg (0x03).psg (0x90).wait (44100 * 4).build());
    auto& p = *o.player;
    p.control().setPlaying (true);
    std::vector<float> l (1024), r (1024);
    for (int i = 0; i < 5; ++i)
        p.renderer().renderBlock (l.data(), r.data(), 1024);
    p.control().setPaused (true);
    const double at = p.control().song()->currentTime;
    CycleCounter scopes;
    float peak = 0;
    for (int i = 0; i < 5; ++i)
    {
        p.renderer().renderBlock (l.data(), r.data(), 1024, &scopes);
        for (float v : l)
            peak = std::max (peak, std::abs (v));
    }
    EXPECT_EQ (p.control().song()->currentTime, at);
    EXPECT_GT (peak, 0.01f);

    // With both chip levels at 0 the output is silent, the scopes still move.
    p.control().applySetting (Setting::ymLevel, 0.0f);
    p.control().applySetting (Setting::snLevel, 0.0f);
    for (int i = 0; i < 10; ++i)
        p.renderer().renderBlock (l.data(), r.data(), 1024, &scopes);
    for (float v : l)
        ASSERT_NEAR (v, 0.0f, 1e-6f);
    EXPECT_NE (scopes.lastPsg[0], 0);
}

TEST (PlayerEngine, LargeBlocksAreSlicedNotOverrun)
{
    Opened o (VgmBuilder().psg (0x8F).psg (0x03).psg (0x90).wait (44100 * 4).build());
    auto& p = *o.player;
    p.control().setPlaying (true);
    for (uint32_t rate : { 48000u, 8000u, 300000u })
    {
        p.control().setSampleRate (rate);
        std::vector<float> l (10000), r (10000);
        p.renderer().renderBlock (l.data(), r.data(), 10000);
        EXPECT_LT (p.renderer().cycleSurplus(), 2.0);
    }
}

TEST (PlayerEngine, RateChangesRetuneEverythingAndKeepQueuedSamples)
{
    Engine p;
    p.control().setPlaying (true);
    p.renderer().createStemResamplers();
    std::vector<float> l (300), r (300);
    p.renderer().renderBlock (l.data(), r.data(), 300);
    const auto queued = p.renderer().mixResampler (0).outputQueue.Size();

    ASSERT_TRUE (p.control().setSampleRate (44100));
    p.renderer().applyPendingChanges();
    EXPECT_EQ (p.renderer().mixResampler (0).outputQueue.Size(), queued);
    EXPECT_NEAR (p.renderer().stemResampler (3, 0)->factor, 44100.0 / 53266.0, 1e-12);

    ASSERT_TRUE (p.control().setYMClockRate (7600000));
    p.renderer().applyPendingChanges();
    EXPECT_EQ (p.control().chipRate(), 52777u);
    EXPECT_EQ (p.renderer().psg().sampleRate, 52777.0);
    EXPECT_NEAR (p.renderer().mixResampler (1).factor, 44100.0 / 52777.0, 1e-12);
    EXPECT_EQ (p.renderer().filter (0).getRemainingSamples(), 512); // the filter glides to the new rate
    EXPECT_EQ (p.renderer().mixResampler (0).outputQueue.Size(), queued);
}

TEST (PlayerEngine, SettingsThatWouldBreakTheEngineAreRefused)
{
    Engine p;
    testing::internal::CaptureStderr();
    EXPECT_FALSE (p.control().setYMClockRate (143));
    EXPECT_FALSE (p.control().setYMClockRate (8000 * 144 - 1));
    EXPECT_FALSE (p.control().setVGMRate (0));
    EXPECT_FALSE (p.control().setVGMRate (std::nan ("")));
    EXPECT_FALSE (p.control().setQuantizer (0));
    EXPECT_FALSE (p.control().setQuantizer (-3));
    EXPECT_FALSE (p.control().setFilterCutoff (0));
    EXPECT_FALSE (p.control().setFilterCutoff (INFINITY));
    EXPECT_FALSE (p.control().setLadderOffset (NAN));
    EXPECT_FALSE (p.control().setSampleRate (0));
    const auto lines = juce::StringArray::fromLines (testing::internal::GetCapturedStderr().c_str());
    EXPECT_EQ (lines.size(), 11); // one line each, and the empty tail
    p.renderer().applyPendingChanges();
    EXPECT_EQ (p.control().currentSettings().ymClock, 7670408u);
    EXPECT_EQ (p.control().vgmRate(), 44100.0);
    EXPECT_EQ (p.renderer().fm().quantizer, 128.0);
    EXPECT_EQ (p.control().currentSettings().filterCutoff, 3835.0);

    EXPECT_TRUE (p.control().setYMClockRate (8000 * 144));
    // A cutoff above half the chip rate is held just below it by the design.
    EXPECT_TRUE (p.control().setFilterCutoff (100000));
    p.renderer().applyPendingChanges();
    EXPECT_LT (p.renderer().filter (0).getParams()[Dsp::cutoffParam], p.control().chipRate() / 2.0);
}

// A seek handed to the audio thread is replayed over several blocks, which
// are silent; afterwards the engine is exactly where a replay in one call
// leaves it.
TEST (PlayerEngine, ASeekReplayedOverSilentBlocksEndsWhereOneCallEnds)
{
    // Four register writes per 1/100 s, as many as three blocks replay: the
    // replay takes more than one block.
    const int writes = 3 * Player::seekEventsPerBlock / 4;
    VgmBuilder b;
    b.psg (0x8F).psg (0x03).psg (0x90);
    for (int i = 0; i < writes; ++i)
        b.ym (0, 0xB0, (uint8_t) (i & 7)).ym (0, 0xA4, (uint8_t) (i >> 8)).ym (0, 0xA0, (uint8_t) i).psg ((uint8_t) (0x80 | (i & 0x0F))).wait (441);
    const auto song = b.build();
    const double target = writes / 100.0 * 0.7613;

    Opened sliced (song), oneCall (song);
    sliced.player->control().setPlaying (true);
    std::vector<float> l (512), r (512);
    sliced.player->renderer().renderBlock (l.data(), r.data(), 512);
    sliced.player->control().beginSeek (target);
    int silentBlocks = 0;
    do
    {
        std::fill (l.begin(), l.end(), 1.0f);
        sliced.player->renderer().renderBlock (l.data(), r.data(), 512);
        ASSERT_TRUE (std::all_of (l.begin(), l.end(), [] (float v) { return v == 0.0f; }));
        ++silentBlocks;
        ASSERT_LT (silentBlocks, 1000);
    } while (sliced.player->control().song()->seeking); // the song's own flag: the published one also marks the last replay block
    EXPECT_GT (silentBlocks, 1);
    const auto cyclesBefore = sliced.player->renderer().cycleSurplus();

    // The first cycle after the seek runs the rest of the one-call loop.
    sliced.player->renderer().processVGMStream();
    oneCall.player->control().beginSeek (target);
    oneCall.player->renderer().applyPendingChanges();
    oneCall.player->renderer().processVGMStream();

    const VGMStream& a = *sliced.player->control().song();
    const VGMStream& c = *oneCall.player->control().song();
    EXPECT_EQ (a.currentTime, c.currentTime);
    EXPECT_EQ (a.index, c.index);
    EXPECT_GE (a.currentTime, target);
    const auto& sa = sliced.player->renderer().fm().channels[0];
    const auto& sc = oneCall.player->renderer().fm().channels[0];
    EXPECT_EQ (sa.algorithm, sc.algorithm);
    EXPECT_EQ (sa.algorithm, (uint32_t) ((int) (target * 100) & 7)); // the last write before the target
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (sliced.player->renderer().psg().tonePeriod[ch], oneCall.player->renderer().psg().tonePeriod[ch]);
    EXPECT_EQ (cyclesBefore, sliced.player->renderer().cycleSurplus()); // no chip cycle was counted while silent
}

// A seek to the last second of a five-minute song busy with DAC bytes (1.47
// million commands) is over within a second of silent blocks.
TEST (PlayerEngine, ASeekNearTheEndOfALongSongTakesAFewBlocks)
{
    VgmBuilder b;
    b.dataBlock (0x00, std::vector<uint8_t> (1000, 0x80));
    b.raw ({ 0xE0, 0, 0, 0, 0 });
    for (int i = 0; i < 300 * 44100 / 9; ++i)
        b.dacWait (9);
    Opened opened (b.build());
    Engine& p = *opened.player;
    p.control().setPlaying (true);
    p.control().beginSeek (p.control().song()->duration - 1.0);
    std::vector<float> l (512), r (512);
    int blocks = 0;
    do
    {
        p.renderer().renderBlock (l.data(), r.data(), 512);
        ++blocks;
    } while (p.control().song()->seeking && blocks < 100000);
    EXPECT_LT (blocks * 512 / 48000.0, 1.0) << blocks << " blocks";
}

// A DAC stream that is still playing goes on at its own pace across the
// song's loop point and from a seek's target.
TEST (PlayerEngine, DacStreamsKeepTheirPaceAcrossTheLoopAndAfterASeek)
{
    // 5000 bytes at 4410 Hz: 1.13 s of samples whose value is their index / 20.
    std::vector<uint8_t> samples (5000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (uint8_t) (i / 20);
    const double cyclesPerByte = 53266.0 / 4410.0;

    // Cycles between successive changes of the DAC value over `cycles` cycles.
    auto longestGap = [] (Engine& p, int cycles, int& changes) {
        int longest = 0, since = 0;
        changes = 0;
        for (int i = 0; i < cycles; ++i)
        {
            const auto before = p.renderer().fm().dacValue;
            p.renderer().processVGMStream();
            ++since;
            if (p.renderer().fm().dacValue != before)
            {
                longest = std::max (longest, since);
                since = 0;
                ++changes;
            }
        }
        return std::max (longest, since);
    };

    {
        SCOPED_TRACE ("a stream playing when the song loops back");
        // Started at 0; the loop is 0.1 s .. 0.2 s, so the stream is mid-way
        // at every wrap. Every byte differs from the one before.
        std::vector<uint8_t> ramp (samples.size());
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = (uint8_t) i;
        Opened o (VgmBuilder()
                      .dataBlock (0, ramp)
                      .raw (setupStream (0, 1, 4410))
                      .raw (startBlock (0, 0))
                      .wait (4410)
                      .loopHere()
                      .psg (0x9F)
                      .wait (4410)
                      .build());
        int changes = 0;
        const int gap = longestGap (*o.player, (int) (0.5 * 53266), changes);
        EXPECT_GE (o.player->control().song()->loopCount, 3u);
        EXPECT_LE (gap, (int) std::ceil (cyclesPerByte) + 1);
    }
    {
        SCOPED_TRACE ("a stream started before a seek's target");
        // Started at 1 s; a seek to 1.5 s finds it 2205 bytes in (value 110).
        Opened o (VgmBuilder()
                      .dataBlock (0, samples)
                      .raw (setupStream (0, 1, 4410))
                      .wait (44100)
                      .raw (startBlock (0, 0))
                      .wait (88200)
                      .build());
        auto& p = *o.player;
        p.control().beginSeek (1.5);
        p.renderer().applyPendingChanges();
        p.renderer().processVGMStream();
        EXPECT_NEAR (p.renderer().fm().dacValue, 110, 1);
        int changes = 0;
        const int gap = longestGap (p, 2000, changes);
        // 2000 cycles hold about 165 bytes: 8 new values, not one byte a cycle.
        EXPECT_NEAR (changes, 2000 / cyclesPerByte / 20, 2);
        EXPECT_LE (gap, (int) std::ceil (20 * cyclesPerByte) + 1);
        EXPECT_NEAR (p.renderer().fm().dacValue, 110 + 8, 1);
    }
}

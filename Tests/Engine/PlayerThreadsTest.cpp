#include "Engine/Engine.h"
#include "Support/DemoSong.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// One thread renders blocks as an audio device would while another opens
// files, seeks, stops, resets, mutes and drags every setting. No block may be
// lost to the other thread: every block of a playing song either moves the
// song on or belongs to a seek being replayed. Run under ThreadSanitizer this
// must report nothing; in any build nothing may crash.
TEST (EngineThreads, EveryBlockMovesTheSongOnWhileTheMessageThreadChangesEverything)
{
    TempFolder dir;
    const auto songA = dir.write ("a.vgm", makeDemoSong (30));
    const auto songB = dir.write ("b.vgz", VgmBuilder::gzip (makeDemoSong (40)));
    const auto broken = dir.write ("c.vgm", { 0x67, 0x66, 0x00, 0xFF });

    Engine player;
    ASSERT_TRUE (player.control().openVGMStream (songA).wasOk());
    player.control().setPlaying (true);

    struct Scopes : ScopeSink
    {
        float sum = 0;
        void scopeBlock (const float* const* fm, const int16_t* const*, int n) override
        {
            for (int i = 0; i < n; ++i)
                sum += fm[0][i];
        }
    } scopes;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, stalledBlocks { 0 }, seekingBlocks { 0 };
    std::thread audio ([&] {
        std::vector<float> l (1024), r (1024);
        auto before = player.control().published();
        while (! stop)
        {
            player.renderer().renderBlock (l.data(), r.data(), 512, &scopes);
            const auto after = player.control().published();
            // A block is judged only when no command was waiting before or
            // after it (the published position then shows the request).
            if (after.seeking || after.changesPending || before.changesPending)
                ++seekingBlocks;
            else if (after.song != nullptr && ! after.finished && after.position == before.position)
                ++stalledBlocks;
            before = after;
            ++blocks;
        }
    });

    testing::internal::CaptureStderr();
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    for (int i = 0; juce::Time::getMillisecondCounter() < until || blocks < 50; ++i)
    {
        if (i % 10 == 0)
            player.control().openVGMStream (i % 30 == 0 ? songA : (i % 30 == 10 ? songB : broken));
        if (i % 7 == 0)
            player.control().beginSeek (0.5 * (i % 50));
        if (i % 11 == 0)
        {
            player.control().resetSynth();
            player.control().rewind();
        }
        player.control().setYMClockRate (i % 2 ? 7670408 : 7600000);
        player.control().setSampleRate (i % 3 ? 48000 : 44100);
        player.control().setFilterCutoff (1000.0 + 100 * (i % 30));
        player.control().setSNClock (3560000 + (uint32_t) i);
        player.control().setVGMRate (44100.0 + i % 7);
        player.control().setQuantizer (64 + i % 64);
        player.control().setLadderThreshold (-0.0001 * (i % 3));
        player.control().setLadderOffset (0.024);
        for (int c = 0; c < 10; ++c) // a solo: every other channel muted
            player.control().setChannelMute (c, c != i % 10);
        player.control().setSpeed (0.5 + (i % 4) * 0.5);
        player.control().applySetting (Setting::ymLevel, 0.3f);
        player.control().applySetting (Setting::snLevel, 1.168f);
        player.control().setMainLevel (1.0f);
        player.control().drainDiagnostics();
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    stop = true;
    audio.join();
    testing::internal::GetCapturedStderr();
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (stalledBlocks.load(), 0) << "of " << blocks.load() << " blocks";
}

// The patch export at a pause reads a copy of the FM state that the renderer
// makes between blocks, never the live chip. Without a renderer the request
// times out and the copy made last stands; with one, the copy holds the
// registers the song has written.
TEST (EngineThreads, TheFmCopyIsMadeByTheRendererBetweenBlocks)
{
    TempFolder dir;
    const auto song = dir.write ("patch.vgm", VgmBuilder().ym (0, 0xB0, 0x3A).wait (44100 * 10).build());
    Engine engine;
    auto& control = engine.control();
    ASSERT_TRUE (control.openVGMStream (song).wasOk());
    control.setPlaying (true);

    const auto before = juce::Time::getMillisecondCounter();
    EXPECT_EQ (control.fmStateAtNextBlock (20).channels[0].algorithm, 0u) << "nothing rendered: a reset chip";
    EXPECT_GE (juce::Time::getMillisecondCounter() - before, 20u);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        std::vector<float> l (512), r (512);
        while (! stop)
            engine.renderer().renderBlock (l.data(), r.data(), 512);
    });
    ASSERT_TRUE (control.waitForNextBlock (5000)); // the song's first write is rendered by now
    const auto& copy = control.fmStateAtNextBlock (5000);
    EXPECT_EQ (copy.channels[0].algorithm, 2u);
    EXPECT_EQ (copy.channels[0].feedback, 7u);
    stop = true;
    audio.join();
}

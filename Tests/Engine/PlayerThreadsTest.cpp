#include "Engine/Player.h"
#include "Support/DemoSong.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// One thread renders blocks as an audio device would while another opens
// files, seeks, stops, resets and moves every setting. Run under
// ThreadSanitizer this must report nothing; in any build nothing may crash.
TEST (EngineThreads, RenderingWhileTheMessageThreadChangesEverything)
{
    TempFolder dir;
    const auto songA = dir.write ("a.vgm", makeDemoSong (1));
    const auto songB = dir.write ("b.vgz", VgmBuilder::gzip (makeDemoSong (2)));
    const auto broken = dir.write ("c.vgm", { 0x67, 0x66, 0x00, 0xFF });

    Player player;
    ASSERT_TRUE (player.openVGMStream (songA).wasOk());
    player.playing = true;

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
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> l (1024), r (1024);
        while (! stop)
        {
            player.renderBlock (l.data(), r.data(), 512, &scopes);
            ++blocks;
        }
    });

    testing::internal::CaptureStderr();
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    for (int i = 0; juce::Time::getMillisecondCounter() < until || blocks < 50; ++i)
    {
        player.openVGMStream (i % 3 == 0 ? songA : (i % 3 == 1 ? songB : broken));
        player.beginSeek (0.5 * (i % 5));
        player.rewind();
        player.resetSynth();
        player.setYMClockRate (i % 2 ? 7670408 : 7600000);
        player.setSampleRate (i % 2 ? 48000 : 44100);
        player.setFilterCutoff (1000.0 + 100 * (i % 30));
        player.setSNClock (3560000 + (uint32_t) i);
        player.setVGMRate (44100.0 + i % 7);
        player.setQuantizer (64 + i % 64);
        player.setLadderThreshold (-0.0001 * (i % 3));
        player.setLadderOffset (0.024);
        player.setChannelMute (i % 10, i % 2 == 0);
        player.speed = 0.5 + (i % 4) * 0.5;
        player.paused = i % 4 == 0;
        player.ymLevel = 0.3f;
        player.snLevel = 1.168f;
        player.mainLevel = 1.0f;
        player.drainDiagnostics();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    audio.join();
    testing::internal::GetCapturedStderr();
    EXPECT_GT (blocks.load(), 50);
}

#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
struct Run
{
    int status;
    juce::String out;
};

Run render (const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray cmd { CORVANE_RENDER_BIN };
    cmd.addArray (args);
    if (! p.start (cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, {} };
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return { (int) p.getExitCode(), out };
}
} // namespace

TEST (RenderInfo, PrintsOneJsonLinePerFileWithTagsAndTiming)
{
    TempFolder dir;
    VgmBuilder::Tags tags;
    tags.trackName = juce::CharPointer_UTF8 ("Quote \" and caf\xc3\xa9");
    tags.gameName = "Game";
    const auto song = VgmBuilder().version (0x171).psg (0x9F).loopHere().wait (44100).psg (0x90).wait (22050).tags (tags).build();
    const auto file = dir.write ("song.vgz", VgmBuilder::gzip (song));

    const auto run = render ({ "--info", file.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.out;
    auto json = juce::JSON::parse (run.out);
    ASSERT_TRUE (json.isObject()) << run.out;
    EXPECT_EQ (json["path"].toString(), file.getFullPathName());
    EXPECT_EQ (json["version"].toString(), "1.71");
    EXPECT_EQ ((int) json["totalSamples"], 66150);
    EXPECT_EQ (json["durationText"].toString(), "0:01");
    EXPECT_TRUE ((bool) json["hasLoop"]);
    EXPECT_EQ ((int) json["loopSamples"], 66150);
    EXPECT_DOUBLE_EQ ((double) json["duration"], 1.5);
    EXPECT_DOUBLE_EQ ((double) json["introDuration"], 0.0);
    EXPECT_EQ ((int) json["eventCount"], 2);
    EXPECT_EQ ((int) json["dataOffset"], 0x40);
    EXPECT_EQ (json["trackName"].toString(), tags.trackName);
    EXPECT_EQ (json["gd3"].toString(), "ok");
    ASSERT_TRUE (json["chipsNotPlayed"].isArray()) << run.out;
    EXPECT_EQ (json["chipsNotPlayed"].size(), 0);
}

TEST (RenderInfo, NamesTheChipsWithAClockThatAreNotPlayed)
{
    TempFolder dir;
    const auto song = VgmBuilder().version (0x171).dataOffset (0x100).headerField (0x10, 3579545).headerField (0x74, 1789772).psg (0x9F).wait (100).build();
    const auto file = dir.write ("song.vgm", song);
    const auto run = render ({ "--info", file.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.out;
    EXPECT_TRUE (run.out.contains ("\"chipsNotPlayed\":[\"YM2413\",\"AY8910\"]")) << run.out;
}

TEST (RenderInfo, ExitStatusTellsFailuresAndUsageErrors)
{
    TempFolder dir;
    const auto good = dir.write ("good.vgm", VgmBuilder().psg (0x9F).build());
    const auto missing = dir.file ("missing.vgm");

    const auto mixed = render ({ "--info", good.getFullPathName(), missing.getFullPathName() });
    EXPECT_EQ (mixed.status, 1);
    EXPECT_TRUE (mixed.out.contains ("\"gd3\":\"missing\"")); // the good file still prints
    EXPECT_TRUE (mixed.out.contains ("missing.vgm: file not found"));

    EXPECT_EQ (render ({ "--info" }).status, 2);
    EXPECT_EQ (render ({ "--bogus", good.getFullPathName() }).status, 2);
    EXPECT_EQ (render ({ "--help" }).status, 0);
}

namespace
{
// Runs corvane-render with its output thrown away and returns its exit
// status and peak resident memory in KiB, as the system counted it.
std::pair<int, long> runMeasured (const std::vector<std::string>& args)
{
    std::vector<char*> argv { const_cast<char*> (CORVANE_RENDER_BIN) };
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child runs in this process's memory until it starts the renderer,
    // and the kernel then counts this process's peak as the child's. Earlier
    // tests in the same process may have peaked high: forget that peak first.
    if (std::FILE* peak = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", peak);
        std::fclose (peak);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, CORVANE_RENDER_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return { -1, 0 };
    int status = 0;
    rusage usage {};
    if (wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status))
        return { -1, 0 };
    return { WEXITSTATUS (status), usage.ru_maxrss };
}
} // namespace

// Tens of millions of commands in a small gzip file: the song opens, and
// opening it stays far below the 1 GiB any input may cost (a decoded record
// per command once took 48 bytes each, 1.6 GiB here).
TEST (RenderInfo, SongOfTensOfMillionsOfCommandsOpensInBoundedMemory)
{
    TempFolder dir;
    const auto file = dir.file ("busy.vgz");
    constexpr uint32_t writes = 32u << 20; // 64 MiB of PSG writes
    {
        const auto header = VgmBuilder().noEndCommand().build();
        juce::FileOutputStream out (file);
        juce::GZIPCompressorOutputStream zipper (out, 1, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        zipper.write (header.data(), header.size());
        std::vector<uint8_t> chunk;
        for (int i = 0; i < (1 << 19); ++i)
            chunk.insert (chunk.end(), { 0x50, 0x9F });
        for (uint32_t done = 0; done < writes; done += 1u << 19)
            zipper.write (chunk.data(), chunk.size());
        zipper.write ("\x66", 1);
    }

    const auto [status, peakKiB] = runMeasured ({ "--info", file.getFullPathName().toStdString() });
    EXPECT_EQ (status, 0);
    EXPECT_LT (peakKiB, 1L << 20) << "KiB";

    // The same count through the JSON line.
    const auto run = render ({ "--info", file.getFullPathName() });
    EXPECT_EQ ((juce::int64) juce::JSON::parse (run.out)["eventCount"], (juce::int64) writes);
}

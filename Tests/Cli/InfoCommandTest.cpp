#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE ((bool) json["vgmIdent"]);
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

// Before the player builds its window it checks that the X11 libraries the
// toolkit loads at run time are there and that the display answers; without
// them it says in one line what is missing and what to do instead, and the
// launch ends with status 1 instead of a segmentation fault.

#include "App/DisplayCheck.h"
#include "GuiTestSupport.h"
#include "Support/DemoSong.h"
#include "Support/TempFiles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct ProblemCase
{
    const char* what;
    std::vector<DisplayCheck::Library> libraries;
    juce::String display;
    std::vector<juce::String> mentions;
};

// One launch of the player binary with stdout and stderr kept apart.
struct Launch
{
    int status = -1;
    juce::String out, err;
};

// The launch runs in a network namespace of its own, so that it cannot hand
// its command line to a player that happens to run on this machine (the
// handover socket is an abstract one, per network namespace); false when
// the system offers no such namespace to this user.
bool canIsolateLaunch()
{
    juce::ChildProcess probe;
    return probe.start (juce::StringArray { "unshare", "-rn", "true" }, 0) && probe.waitForProcessToFinish (10000)
           && probe.getExitCode() == 0;
}

Launch launchPlayer (const juce::StringArray& environment, const juce::StringArray& args)
{
    TempFolder logs;
    const auto out = logs.file ("out"), err = logs.file ("err");
    juce::StringArray cmd { "/bin/sh", "-c",
                            "exec \"$0\" \"$@\" >'" + out.getFullPathName() + "' 2>'" + err.getFullPathName() + "' </dev/null",
                            "unshare", "-rn", "env", "-u", "DISPLAY" };
    cmd.addArray (environment);
    cmd.add (CORVANE_APP_BIN);
    cmd.addArray (args);
    juce::ChildProcess p;
    Launch launch;
    if (! p.start (cmd, 0) || ! p.waitForProcessToFinish (30000))
        return launch;
    launch.status = (int) p.getExitCode();
    launch.out = out.loadFileAsString();
    launch.err = err.loadFileAsString();
    return launch;
}
} // namespace

TEST (DisplayCheck, SaysInOneLineWhatIsMissingAndWhatToDoInstead)
{
    const std::vector<ProblemCase> cases {
        { "a library that does not load",
          { { "libcorvane-absent.so.9", "corvane-absent9" } },
          ":0",
          { "libcorvane-absent.so.9", "Debian package corvane-absent9", "corvane-render" } },
        { "a missing library is named before the display is looked at",
          { { "libX11.so.6", "libx11-6" }, { "libcorvane-absent.so.9", "corvane-absent9" } },
          "",
          { "libcorvane-absent.so.9" } },
        { "DISPLAY not set", DisplayCheck::windowLibraries(), "", { "DISPLAY is not set", "corvane-render" } },
        { "a display nobody serves", {}, ":4711", { "\":4711\"", "does not answer", "corvane-render" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto problem = DisplayCheck::problem (c.libraries, c.display);
        for (const auto& mention : c.mentions)
            EXPECT_TRUE (problem.contains (mention)) << problem;
        EXPECT_FALSE (problem.containsAnyOf ("\r\n")) << problem;
    }
    EXPECT_FALSE (DisplayCheck::problem ({ { "libcorvane-absent.so.9", "corvane-absent9" } }, ":0")
                      .contains ("DISPLAY is not set"));
}

TEST (DisplayCheck, FindsNothingMissingWhereTheWindowOpens)
{
    REQUIRE_DISPLAY();
    EXPECT_EQ (DisplayCheck::problemForThisProcess(), "");
}

TEST (DisplayCheck, PlayerWithoutDisplayOrLibraryEndsWithOneLineAndStatusOne)
{
    if (! canIsolateLaunch())
        GTEST_SKIP() << "no network namespace for an isolated launch (unshare -rn)";
    TempFolder folder;
    const auto song = folder.write ("demo.vgz", makeDemoSong (1));
    // A library file that is there but cannot load stands for a missing one:
    // the loader finds it first on LD_LIBRARY_PATH and refuses it.
    const auto brokenLibraries = folder.folder.getChildFile ("lib");
    brokenLibraries.createDirectory();
    brokenLibraries.getChildFile ("libXcursor.so.1").replaceWithText ("not a library");

    struct LaunchCase
    {
        const char* what;
        juce::StringArray environment;
        juce::String mention;
    };
    const std::vector<LaunchCase> cases {
        { "DISPLAY not set", {}, "DISPLAY is not set" },
        { "DISPLAY empty", { "DISPLAY=" }, "DISPLAY is not set" },
        { "a display nobody serves", { "DISPLAY=:4711" }, "\":4711\"" },
        { "libXcursor does not load", { "LD_LIBRARY_PATH=" + brokenLibraries.getFullPathName() }, "libXcursor.so.1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto launch = launchPlayer (c.environment, { song.getFullPathName() });
        EXPECT_EQ (launch.status, 1);
        EXPECT_TRUE (launch.err.startsWith ("Corvane: cannot open a window: ")) << launch.err;
        EXPECT_TRUE (launch.err.contains (c.mention)) << launch.err;
        EXPECT_EQ (juce::StringArray::fromLines (launch.err.trimEnd()).size(), 1) << launch.err;
        EXPECT_EQ (launch.out, "");
    }

    // The answers that need no window still come without a display.
    for (const juce::String option : { "--version", "--help" })
    {
        SCOPED_TRACE (option);
        const auto launch = launchPlayer ({}, { option });
        EXPECT_EQ (launch.status, 0);
        EXPECT_TRUE (launch.out.startsWith (option == "--version" ? "corvane " : "Usage: corvane")) << launch.out;
        EXPECT_EQ (launch.err, "");
    }
}

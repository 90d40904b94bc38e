#pragma once

#include "Support/TempFiles.h"

#include <juce_core/juce_core.h>

// One run of corvane-render with its standard output and error stream going
// to files (not a terminal), and no standard input.
struct RenderRun
{
    int status = -1;
    juce::String out, err;

    juce::StringArray errorLines() const { return juce::StringArray::fromLines (err.trimEnd()); }
    juce::StringArray outputLines() const { return juce::StringArray::fromLines (out.trimEnd()); }
};

// The same, with a shell command run first in the child (for example
// "ulimit -v 200000" to cap its memory). The shell waits for the program, so
// a program that a signal ends (an abort) reports 128 plus the signal's
// number, as a shell shows it, never 0.
inline RenderRun runRenderAfter (const juce::String& shellPrefix, const juce::StringArray& args)
{
    TempFolder logs;
    const auto out = logs.file ("out"), err = logs.file ("err");
    juce::StringArray cmd { "/bin/sh", "-c",
                            shellPrefix + "\n\"$0\" \"$@\" >'" + out.getFullPathName() + "' 2>'" + err.getFullPathName() + "' </dev/null\nexit $?",
                            CORVANE_RENDER_BIN };
    cmd.addArray (args);
    juce::ChildProcess p;
    RenderRun r;
    if (! p.start (cmd, 0) || ! p.waitForProcessToFinish (120000))
        return r;
    r.status = (int) p.getExitCode();
    r.out = out.loadFileAsString();
    r.err = err.loadFileAsString();
    return r;
}

inline RenderRun runRender (const juce::StringArray& args)
{
    return runRenderAfter ({}, args);
}

#pragma once

// True when the component tests run with an X display and JUCE's GUI side
// has been started.
bool guiTestsHaveDisplay();

// Skips the current test when there is no display to draw on.
#define REQUIRE_DISPLAY()                                   \
    do                                                      \
    {                                                       \
        if (! guiTestsHaveDisplay())                        \
            GTEST_SKIP() << "no X display (run under xvfb-run)"; \
    } while (false)

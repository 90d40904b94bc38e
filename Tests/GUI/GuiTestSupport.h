#pragma once

#include <juce_graphics/juce_graphics.h>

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

// How many pixels of two equally sized pictures differ in colour.
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

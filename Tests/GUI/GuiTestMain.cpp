// Entry point of the component tests: starts JUCE's GUI side once for the
// whole run (message manager, desktop) when an X display is available.
// Without one, tests that need it skip (see GuiTestSupport.h).

#include "GuiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
bool displayAvailable = false;
}

bool guiTestsHaveDisplay()
{
    return displayAvailable;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests (ctest's discovery) must work without a display.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    if (! ::testing::GTEST_FLAG (list_tests) && std::getenv ("DISPLAY") != nullptr)
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        displayAvailable = true;
    }
    return RUN_ALL_TESTS();
}

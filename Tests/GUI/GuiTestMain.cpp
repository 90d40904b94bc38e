// Entry point of the component tests: starts JUCE's GUI side once for the
// whole run (message manager, desktop) when an X display is available.
// Without one, tests that need it skip (see GuiTestSupport.h).

#include "GuiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace
{
bool displayAvailable = false;
// The connection that made the atoms, kept open to the end of the run.
void* atomsConnection = nullptr;
int (*closeDisplay) (void*) = nullptr;

// JUCE looks these atoms up without creating them and then uses them when it
// makes a top-level window; on an X server with no window manager (Xvfb)
// they do not exist yet, and the first window (a dialog, the app's main
// window) dies with BadAtom. A desktop's window manager has always created
// them, so the tests do the same before JUCE opens its display. Atoms live
// as long as the server, so programs the tests start find them too; the
// connection stays open for the whole run so that the server cannot reset,
// and is closed at its end (the leak check would report it otherwise).
void createWindowManagerAtoms()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return;
    void* display = openDisplay (nullptr);
    if (display == nullptr)
        return;
    atomsConnection = display;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);
}
} // namespace

bool guiTestsHaveDisplay()
{
    return displayAvailable;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Nothing these tests start (a panel, a player) may read or write the
    // user's own settings: they get a folder of their own, removed at the end.
    char configHome[] = "/tmp/corvane-test-config-XXXXXX";
    const bool ownConfigHome = mkdtemp (configHome) != nullptr;
    if (ownConfigHome)
        setenv ("XDG_CONFIG_HOME", configHome, 1);

    // Listing the tests (ctest's discovery) must work without a display.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    if (! ::testing::GTEST_FLAG (list_tests) && std::getenv ("DISPLAY") != nullptr)
    {
        createWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        displayAvailable = true;
    }
    const int status = RUN_ALL_TESTS();
    gui.reset();
    if (atomsConnection != nullptr && closeDisplay != nullptr)
        closeDisplay (atomsConnection);
    if (ownConfigHome)
        juce::File (configHome).deleteRecursively();
    return status;
}

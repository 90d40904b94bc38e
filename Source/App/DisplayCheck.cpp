/*
 * Checks, before the window toolkit starts, that each X11 library loads and that the named display
 * answers, and turns the first failure into one line. problem opens windowLibraries' entries in
 * order and stops at the first that fails, then checks DISPLAY through a dynamically loaded
 * XOpenDisplay. LoadedLibraries keeps every handle opened along the way and closes them all when
 * the check returns, on every path.
 */
#include "App/DisplayCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace DisplayCheck
{
namespace
{
// This text ends every problem line, so each one names the windowless way out.
const char* const instead = "or render without a window with corvane-render";

struct LoadedLibraries
{
    ~LoadedLibraries()
    {
        for (auto* handle : handles)
            dlclose (handle);
    }
    std::vector<void*> handles;
};

// Whether an X server answers at `display`. The toolkit tries twice, as some
// servers refuse the first connection; so does this.
bool displayAnswers (const juce::String& display)
{
    LoadedLibraries loaded;
    // libX11 is opened again here with its own handle set, so the display test resolves its own
    // symbols apart from problem's handles; RTLD_LOCAL keeps those symbols out of the process's
    // global scope.
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    loaded.handles.push_back (x11);
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    // A libX11 without these two symbols counts as a display that does not answer.
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt)
        if (void* connection = openDisplay (display.toRawUTF8()))
        {
            // The connection is closed at once; only the fact that it opened matters.
            closeDisplay (connection);
            return true;
        }
    return false;
}
} // namespace

const std::vector<Library>& windowLibraries()
{
    // The toolkit's X11 layer: libX11 and libXext always, the others as its
    // build options say (cursors, screen layout, pictures).
    static const std::vector<Library> libraries {
        { "libX11.so.6", "libx11-6" },
        { "libXext.so.6", "libxext6" },
#if JUCE_USE_XCURSOR
        { "libXcursor.so.1", "libxcursor1" },
#endif
#if JUCE_USE_XINERAMA
        { "libXinerama.so.1", "libxinerama1" },
#endif
#if JUCE_USE_XRENDER
        { "libXrender.so.1", "libxrender1" },
#endif
#if JUCE_USE_XRANDR
        { "libXrandr.so.2", "libxrandr2" },
#endif
    };
    return libraries;
}

juce::String problem (const std::vector<Library>& libraries, const juce::String& display)
{
    LoadedLibraries loaded;
    for (const auto& library : libraries)
    {
        // RTLD_NOW resolves every symbol at load time, so a library whose own dependencies are
        // missing fails here rather than inside the toolkit.
        void* handle = dlopen (library.soname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            // dlerror describes the last dlopen failure; when it gives nothing, "not found" stands
            // in.
            const char* why = dlerror();
            return juce::String ("cannot open a window: the X11 library ") + library.soname + " does not load ("
                   + (why != nullptr ? why : "not found") + "); install it (Debian package " + library.package + "), "
                   + instead;
        }
        loaded.handles.push_back (handle);
    }

    // The display is checked only after every library has loaded, so a missing library is always
    // reported first.
    if (display.isEmpty())
        return juce::String ("cannot open a window: DISPLAY is not set, so there is no X display to show it on; "
                             "set DISPLAY (for example ssh -X, or DISPLAY=:0 on the machine's own screen), ")
               + instead;
    if (! displayAnswers (display))
        return "cannot open a window: the X display \"" + display + "\" (DISPLAY) does not answer; "
               + "set DISPLAY to a display you can reach, " + instead;
    return {};
}

juce::String problemForThisProcess()
{
    // An unset DISPLAY reads as the empty default, which gives the DISPLAY-not-set line.
    return problem (windowLibraries(), juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));
}
} // namespace DisplayCheck

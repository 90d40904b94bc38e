#include "App/WindowScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <dlfcn.h>

namespace WindowScale
{
namespace
{
    // A whole decimal number: optional spaces, digits, an optional decimal
    // point with digits, optional spaces, and nothing else.
    bool isPlainNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789."))
            return false;
        const int point = t.indexOfChar ('.');
        if (point < 0)
            return true;
        return point > 0 && point < t.length() - 1 && t.lastIndexOfChar ('.') == point;
    }

    // The value of the resource `name` in an X resource database text
    // ("Xft.dpi:\t192" lines), or an empty string.
    juce::String resourceValue (const juce::String& resources, const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (resources))
        {
            const int colon = line.indexOfChar (':');
            if (colon > 0 && line.substring (0, colon).trim() == name)
                return line.substring (colon + 1).trim();
        }
        return {};
    }
} // namespace

double fromOption (const juce::String& value)
{
    if (! isPlainNumber (value))
        return 0.0;
    const double scale = value.trim().getDoubleValue();
    for (double allowed : { 1.0, 1.5, 2.0, 3.0 })
        if (scale == allowed)
            return scale;
    return 0.0;
}

double fromSession (const juce::String& gdkScale, const juce::String& xResources)
{
    double scale = 0.0;
    if (gdkScale.trim().containsOnly ("0123456789") && gdkScale.trim().getIntValue() >= 1)
        scale = gdkScale.trim().getIntValue();
    else
    {
        const auto dpi = resourceValue (xResources, "Xft.dpi");
        if (isPlainNumber (dpi) && dpi.getDoubleValue() > 0.0)
            scale = std::round (dpi.getDoubleValue() / 96.0 * 4.0) / 4.0;
    }
    return scale > 0.0 ? juce::jlimit (1.0, 4.0, scale) : 0.0;
}

juce::String readXResources()
{
    // libX11 is loaded at run time, as the framework itself does, so the
    // program needs no X11 library at link time.
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return {};
    using OpenDisplay = void* (*) (const char*);
    using ResourceManagerString = char* (*) (void*);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto resourceManagerString = reinterpret_cast<ResourceManagerString> (dlsym (x11, "XResourceManagerString"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    juce::String resources;
    if (openDisplay != nullptr && resourceManagerString != nullptr && closeDisplay != nullptr)
        if (void* display = openDisplay (nullptr))
        {
            if (const char* text = resourceManagerString (display))
                resources = juce::String::fromUTF8 (text);
            closeDisplay (display);
        }
    dlclose (x11);
    return resources;
}

void apply (double scale)
{
    // The framework multiplies its global factor by the scale it found for
    // the screen; divide that one out.
    auto& desktop = juce::Desktop::getInstance();
    double screenScale = 1.0;
    if (const auto* display = desktop.getDisplays().getPrimaryDisplay())
        screenScale = display->scale / (double) desktop.getGlobalScaleFactor();
    if (screenScale > 0.0)
        desktop.setGlobalScaleFactor ((float) (scale / screenScale));
}
} // namespace WindowScale

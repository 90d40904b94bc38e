#pragma once

#include <juce_core/juce_core.h>

// How many device pixels the player's windows give each panel pixel.
//
// The framework (JUCE 7.0.5) finds a scale for each X11 screen from the
// XSETTINGS value Gdk/WindowScalingFactor, the GNOME and Ubuntu settings, or
// the monitor's physical size, but it reads neither GDK_SCALE nor the X
// resource Xft.dpi, which is how most desktops say "200 %". So the player
// reads those itself at start-up and, like the --scale option, makes the
// framework's global scale factor give the windows exactly that scale.
namespace WindowScale
{
// The --scale option's value: 1, 1.5, 2 or 3, written as a decimal number
// ("2" and "2.0" alike). 0 for anything else.
double fromOption (const juce::String& value);

// What the desktop session asks for: GDK_SCALE when it is a whole number
// from 1 up, else Xft.dpi / 96 from the X resources (rounded to a quarter, as
// desktops offer scales in steps of 25 %), limited to 1 to 4. 0 when neither
// says anything usable.
double fromSession (const juce::String& gdkScale, const juce::String& xResources);

// The X resource database of the default display (the text `xrdb -query`
// shows), or an empty string without a display.
juce::String readXResources();

// Makes windows created from now on use `scale` device pixels per panel
// pixel, whatever scale the framework found for the main screen.
void apply (double scale);
} // namespace WindowScale

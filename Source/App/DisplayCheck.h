#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Whether the player's window can be built at all, asked before the toolkit
// starts. The toolkit loads its X11 libraries at run time and, when one of
// them or the display is missing, goes on with null handles and the process
// dies of a segmentation fault. The launch asks first and, when something is
// missing, says in one line what it is and what to do instead.
namespace DisplayCheck
{
// A library the window loads at run time, and the Debian package that has it.
struct Library
{
    const char* soname;
    const char* package;
};

// The X11 libraries the toolkit loads for the window, in the order it loads
// them.
const std::vector<Library>& windowLibraries();

// Why the window cannot be built, in one line ending in what to do instead;
// empty when every library in `libraries` loads and the X display named by
// `display` (the value of DISPLAY) answers. An empty `display` is no display:
// the player does not guess one.
juce::String problem (const std::vector<Library>& libraries, const juce::String& display);

// The same for this process: the window's libraries and $DISPLAY.
juce::String problemForThisProcess();
} // namespace DisplayCheck

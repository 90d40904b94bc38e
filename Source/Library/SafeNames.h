#pragma once

#include <juce_core/juce_core.h>

// Names that come from outside (a song's file name, an entry of a pack, a
// playlist's name) made fit to name a file or folder we write.
//
// The result is valid UTF-8 with no path separator and no control
// character (each becomes '_'), and is never empty, "." or "..": a name
// that would be is replaced by `fallback`. Everything else is kept as it
// is, so the name stays readable.
juce::String safeFileName (const juce::String& name, const juce::String& fallback);

// The file of that name in `folder`. Unlike File::getChildFile, a name
// starting with '~' stays a name in the folder (not a home folder), and
// ".." never climbs.
juce::File childFile (const juce::File& folder, const juce::String& name);

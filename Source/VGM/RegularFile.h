#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading files that a user, a playlist, a folder or a desktop request names.
//
// Only a regular file is ever read. A FIFO blocks the open or the first read
// for as long as nobody writes to it, a device such as /dev/zero never ends,
// and a socket or a folder holds nothing to play. The file is opened without
// waiting (so a FIFO cannot hold up the open) and checked on the open
// descriptor, so a name that is swapped for something else after a check is
// still refused.
namespace RegularFile
{
// Empty when `file`, after following links, is a regular file; otherwise the
// reason in a few words ("file not found", "is a FIFO, not a regular file"...).
juce::String problem (const juce::File& file);

inline bool is (const juce::File& file)
{
    return problem (file).isEmpty();
}

// A stream over a regular file, or null with `error` set.
std::unique_ptr<juce::InputStream> open (const juce::File& file, juce::String& error);

// Reads a whole regular file, at most `limit` bytes: a file that holds more,
// whatever its size says, is refused with `tooLarge` as the error.
bool read (const juce::File& file, int64_t limit, const juce::String& tooLarge, juce::MemoryBlock& out, juce::String& error);
} // namespace RegularFile

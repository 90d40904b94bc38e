#pragma once

#include <juce_core/juce_core.h>

#include <set>

// Names of an exported album: its folder "GAME (SYSTEM)", its tracks
// "NN TITLE.ext", and free names beside files that are already there.
namespace AlbumNaming
{
// `name` as one file or folder name that common file systems take: the
// characters they refuse (/ \ : * ? " < > | and control characters) become
// '_', leading and trailing spaces and dots go, and a long name is cut (at
// a character, to at most 180 bytes of UTF-8). `fallback` when nothing is
// left.
juce::String safeFileName (const juce::String& name, const juce::String& fallback);

// "GAME (SYSTEM)", or "GAME" when the system is not known; made safe.
juce::String folderName (const juce::String& game, const juce::String& system, const juce::String& fallback);

// "NN TITLE": the number with two digits, or as many as `total` has.
juce::String trackBaseName (int number, int total, const juce::String& title);

// The first of "base.ext", "base (2).ext", "base (3).ext" ... in `folder`
// that is neither on disk nor in `taken`; it is added to `taken`.
juce::File freeFile (const juce::File& folder, const juce::String& base, const juce::String& extension,
                     std::set<juce::String>& taken);

// Gives the finished file `from` the name `to`, only if no file has that
// name (a second name, then the first goes: an existing file is never
// replaced, even by a run in parallel). Returns false, changing nothing,
// when the name is taken or the file system refuses.
bool moveWithoutReplacing (const juce::File& from, const juce::File& to);
} // namespace AlbumNaming

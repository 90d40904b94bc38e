/*
 * Turns song, game and system names into file and folder names an album export can use, and gives
 * finished files names no existing file has. safeFileName replaces refused characters, trims
 * spaces and dots and cuts long names, and folderName builds on it. freeFile records each name it
 * hands out in the caller's set, so two tracks of one run never get the same name before either
 * file exists. moveWithoutReplacing then takes that name with a hard link, which fails rather than
 * overwrite.
 */
#include "Export/AlbumNaming.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace AlbumNaming
{
namespace
{
constexpr int maxNameBytes = 180; // leaves room for " (NN)" and an extension under the usual 255

bool refused (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7F || juce::String ("/\\:*?\"<>|").containsChar (c);
}

juce::String trimmed (const juce::String& s)
{
    auto t = s.trim();
    // Loops because removing a dot can expose spaces and another dot: " ..a. " trims to "..a.",
    // then ".a.", then "a.", then "a".
    while (t.startsWithChar ('.') || t.endsWithChar ('.'))
        t = (t.startsWithChar ('.') ? t.substring (1) : t.dropLastCharacters (1)).trim();
    return t;
}
} // namespace

juce::String safeFileName (const juce::String& name, const juce::String& fallback)
{
    juce::String out;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        out += refused (*p) ? juce::juce_wchar ('_') : *p;
    out = trimmed (out);
    // Drops one character at a time, so the cut never splits a multibyte UTF-8 sequence; 200 bytes
    // of two-byte characters lose 10 characters to reach 180.
    while (out.getNumBytesAsUTF8() > (size_t) maxNameBytes)
        out = out.dropLastCharacters (1);
    // The cut can leave a trailing space or dot, so the name is trimmed again.
    out = trimmed (out);
    if (out.isEmpty())
        return fallback.isEmpty() ? juce::String ("_") : safeFileName (fallback, {});
    return out;
}

juce::String folderName (const juce::String& game, const juce::String& system, const juce::String& fallback)
{
    // A blank game takes the fallback and a blank system drops the parentheses: game "Game",
    // system "" gives "Game"; system "PC" gives "Game (PC)".
    const auto g = game.trim().isEmpty() ? fallback : game.trim();
    return safeFileName (system.trim().isEmpty() ? g : g + " (" + system.trim() + ")", fallback);
}

juce::String trackBaseName (int number, int total, const juce::String& title)
{
    // A total of 9 gives "03 Title"; a total of 120 gives "003 Title".
    const int digits = juce::jmax (2, juce::String (total).length());
    return juce::String (number).paddedLeft ('0', digits) + " " + title.trim();
}

juce::File freeFile (const juce::File& folder, const juce::String& base, const juce::String& extension,
                     std::set<juce::String>& taken)
{
    for (int copy = 1;; ++copy)
    {
        const auto name = copy == 1 ? base : base + " (" + juce::String (copy) + ")";
        const auto file = folder.getChildFile (name + extension);
        const auto key = file.getFullPathName();
        // The set is checked as well as the disk, so names handed out earlier in this run count as
        // taken before their files exist; a name found only on disk is skipped and not recorded.
        if (taken.count (key) == 0 && ! file.exists())
        {
            taken.insert (key);
            return file;
        }
    }
}

bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    // link(2) fails when the name exists, so two runs cannot take one name.
    if (::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
        return false;
    ::unlink (from.getFullPathName().toRawUTF8());
    return true;
}
} // namespace AlbumNaming

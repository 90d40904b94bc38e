/*
 * safeFileName rewrites a name one code point at a time. childFile passes names that need no
 * change straight to getChildFile and sends the rest through safeFileName with "_" as the
 * fallback.
 */
#include "Library/SafeNames.h"

#include "Library/PlaylistText.h"

juce::String safeFileName (const juce::String& name, const juce::String& fallback)
{
    const auto valid = validUtf8 (name);
    juce::String safe;
    for (auto p = valid.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        safe += (control || c == '/' || c == '\\') ? (juce::juce_wchar) '_' : c;
    }
    if (safe.isEmpty() || safe.containsOnly ("."))
        return fallback;
    return safe;
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    // "../x" comes out as ".._x", a single name in the folder.
    if (name.isEmpty() || name.containsOnly (".") || name.containsChar ('/'))
        return folder.getChildFile (safeFileName (name, "_"));
    // "./" makes a leading '~' part of the name.
    return folder.getChildFile ("./" + name);
}

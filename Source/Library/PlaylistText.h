#pragma once

#include <juce_core/juce_core.h>

// Text from a playlist file or a ZIP entry name: UTF-8 (a leading byte-order
// mark dropped) when the bytes are valid UTF-8, otherwise Windows-1252, the
// code page older Windows tools wrote playlists in.
juce::String decodeListText (const void* data, size_t size);

// UTF-8 text in which every byte that does not begin a valid sequence
// (overlong forms, surrogates, stray continuation bytes) becomes U+FFFD, and
// a NUL becomes U+FFFD too.
juce::String decodeUtf8Text (const void* data, size_t size);

// The same for a string whose bytes came from elsewhere unchecked (a file
// name read from disk, a tag of a song): the result is always valid UTF-8.
juce::String validUtf8 (const juce::String& text);

// The song paths a playlist's text names, in order, as written: lines are
// split at LF or CRLF and trimmed, empty lines and lines starting with '#'
// (#EXTM3U, #EXTINF and other directives) are skipped, and '\' becomes '/'.
juce::StringArray parsePlaylist (const juce::String& text);

// Whether a name ends in ".vgm" or ".vgz", in any letter case.
bool hasSongExtension (const juce::String& name);

// Whether a name ends in ".m3u" or ".m3u8", in any letter case.
bool hasPlaylistExtension (const juce::String& name);

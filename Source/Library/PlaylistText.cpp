#include "Library/PlaylistText.h"

#include <vector>

namespace
{
// Code points of Windows-1252's bytes 0x80-0x9F; the five bytes it leaves
// undefined become the replacement character. Bytes 0xA0-0xFF equal their
// code points.
constexpr juce::juce_wchar windows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The code point of the UTF-8 sequence at s[0..n), and its length in bytes;
// 0 when the bytes there are not a valid sequence. Strict UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int nextUtf8 (const uint8_t* s, size_t n, juce::juce_wchar& c)
{
    const uint8_t b = s[0];
    int extra;
    juce::juce_wchar lowest;
    if (b < 0x80)
        extra = 0, c = b, lowest = 0;
    else if ((b & 0xE0) == 0xC0)
        extra = 1, c = b & 0x1F, lowest = 0x80;
    else if ((b & 0xF0) == 0xE0)
        extra = 2, c = b & 0x0F, lowest = 0x800;
    else if ((b & 0xF8) == 0xF0)
        extra = 3, c = b & 0x07, lowest = 0x10000;
    else
        return 0;
    if ((size_t) extra >= n)
        return 0;
    for (int k = 1; k <= extra; ++k)
    {
        const uint8_t next = s[k];
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return extra + 1;
}

// Decodes UTF-8 into code points. Strict: false at the first invalid byte.
// Otherwise each byte that does not start a valid sequence becomes U+FFFD.
bool decodeUtf8 (const uint8_t* s, size_t n, std::vector<juce::juce_wchar>& out, bool strict)
{
    for (size_t i = 0; i < n;)
    {
        juce::juce_wchar c = 0;
        const int length = nextUtf8 (s + i, n - i, c);
        if (length == 0)
        {
            if (strict)
                return false;
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        out.push_back (c);
        i += (size_t) length;
    }
    return true;
}

// A NUL would end the string early; it has no place in a name.
juce::String fromCodePoints (std::vector<juce::juce_wchar>& text)
{
    for (auto& c : text)
        if (c == 0)
            c = 0xFFFD;
    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.data())));
}

} // namespace

juce::String decodeListText (const void* data, size_t size)
{
    auto bytes = static_cast<const uint8_t*> (data);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes += 3, size -= 3;

    std::vector<juce::juce_wchar> text;
    text.reserve (size + 1);
    if (! decodeUtf8 (bytes, size, text, true))
    {
        text.clear();
        for (size_t i = 0; i < size; ++i)
        {
            const uint8_t b = bytes[i];
            text.push_back (b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : (juce::juce_wchar) b);
        }
    }
    return fromCodePoints (text);
}

juce::String decodeUtf8Text (const void* data, size_t size)
{
    std::vector<juce::juce_wchar> text;
    text.reserve (size + 1);
    decodeUtf8 (static_cast<const uint8_t*> (data), size, text, false);
    return fromCodePoints (text);
}

juce::String validUtf8 (const juce::String& text)
{
    return decodeUtf8Text (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::StringArray parsePlaylist (const juce::String& text)
{
    juce::StringArray entries;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        entries.add (line.replaceCharacter ('\\', '/'));
    }
    return entries;
}

bool hasSongExtension (const juce::String& name)
{
    return name.endsWithIgnoreCase (".vgm") || name.endsWithIgnoreCase (".vgz");
}

bool hasPlaylistExtension (const juce::String& name)
{
    return name.endsWithIgnoreCase (".m3u") || name.endsWithIgnoreCase (".m3u8");
}

#include "Json.h"

#include "Library/PlaylistText.h"

#include <cmath>
#include <cstdio>

namespace Json
{
std::string quote (const juce::String& s)
{
    // Names from disk and from packs, and tags, may hold bytes that are not
    // UTF-8 (or lone UTF-16 surrogates): they become U+FFFD, so the line is
    // always valid JSON.
    const std::string utf8 = validUtf8 (s).toStdString();
    std::string out = "\"";
    for (unsigned char c : utf8)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char buf[8];
                    std::snprintf (buf, sizeof (buf), "\\u%04x", c);
                    out += buf;
                }
                else
                {
                    out += (char) c;
                }
        }
    }
    return out + "\"";
}

std::string number (double v)
{
    if (! std::isfinite (v))
        return "null";
    char buf[32];
    std::snprintf (buf, sizeof (buf), "%.17g", v);
    return buf;
}
} // namespace Json

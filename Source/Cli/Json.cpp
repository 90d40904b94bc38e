#include "Json.h"

#include <cmath>
#include <cstdio>

namespace Json
{
std::string quote (const juce::String& s)
{
    const std::string utf8 = s.toStdString();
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

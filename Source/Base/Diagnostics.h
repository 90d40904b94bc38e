#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Diagnostic lines: one line of text on the standard error stream (or a
// stream a test gives), ended with a line feed and flushed at once, so that
// lines from different threads never mix and none waits in a buffer when the
// program stops. Every part of the program that reports on stderr writes
// through here. The lines belong to no protocol: they are for whoever watches.
namespace Diagnostics
{
// Writes `text` and a line feed in one call (no allocation), then flushes.
inline void line (std::string_view text, std::FILE* stream = stderr)
{
    std::fprintf (stream, "%.*s\n", (int) text.size(), text.data());
    std::fflush (stream);
}
} // namespace Diagnostics

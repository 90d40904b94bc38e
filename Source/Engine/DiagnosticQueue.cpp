/*
 * Puts the queue's two sides on a single-producer ring. Push fills a ring slot in place through a
 * callback, truncating long text and counting drops. Every consumer method reads through Pop, and
 * the drains loop until it reports empty.
 */
#include "Engine/DiagnosticQueue.h"
#include "Base/Diagnostics.h"

bool DiagnosticQueue::Push (const char* text) noexcept
{
    const bool queued = lines.tryPushWith ([text] (Line& line)
                                           {
                                               std::size_t length = 0;
                                               // Copies at most maxLineLength bytes, so the
                                               // terminator at index length always fits in the
                                               // maxLineLength + 1 bytes of text; a 60-character
                                               // line keeps its first 47.
                                               while (length < maxLineLength && text[length] != '\0')
                                               {
                                                   line.text[length] = text[length];
                                                   ++length;
                                               }
                                               line.text[length] = '\0';
                                           });
    // The drop count guards no other data, so a relaxed increment is enough.
    if (! queued)
        dropped.fetch_add (1, std::memory_order_relaxed);
    return queued;
}

bool DiagnosticQueue::Pop (Line& line) noexcept
{
    return lines.tryPop (line);
}

std::vector<std::string> DiagnosticQueue::DrainLines()
{
    std::vector<std::string> lines;
    Line line;
    while (Pop (line))
        lines.emplace_back (line.text);
    return lines;
}

std::size_t DiagnosticQueue::DrainTo (std::FILE* stream)
{
    std::size_t written = 0;
    Line line;
    while (Pop (line))
    {
        Diagnostics::line (line.text, stream);
        ++written;
    }
    return written;
}

std::size_t DiagnosticQueue::DrainToStderr()
{
    return DrainTo (stderr);
}

std::uint64_t DiagnosticQueue::DroppedCount() const noexcept
{
    return dropped.load (std::memory_order_relaxed);
}

#include "Engine/DiagnosticQueue.h"
#include "Base/Diagnostics.h"

bool DiagnosticQueue::Push (const char* text) noexcept
{
    const std::size_t position = head.load (std::memory_order_relaxed);
    if (position - tail.load (std::memory_order_acquire) >= capacity)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    Line& line = slots[position % capacity];
    std::size_t length = 0;
    while (length < maxLineLength && text[length] != '\0')
    {
        line.text[length] = text[length];
        ++length;
    }
    line.text[length] = '\0';

    head.store (position + 1, std::memory_order_release);
    return true;
}

bool DiagnosticQueue::Pop (Line& line) noexcept
{
    const std::size_t position = tail.load (std::memory_order_relaxed);
    if (position == head.load (std::memory_order_acquire))
        return false;

    line = slots[position % capacity];
    tail.store (position + 1, std::memory_order_release);
    return true;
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

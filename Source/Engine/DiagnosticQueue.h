#pragma once

#include "Base/SingleProducerRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bounded lock-free queue of short diagnostic text lines, one producer and one
// consumer.
//
// The engine renders on the audio thread, which must never block on a
// stream or allocate, yet some of the song's register writes are reported as
// lines on the standard error stream. The producer copies each line into a
// fixed-size slot (truncated to maxLineLength characters) and never waits:
// when every slot is taken the line is dropped and counted. Another thread,
// or the same thread at a safe point, drains the lines in order.
//
// Producer: Push. Consumer: Pop, DrainLines, DrainTo, DrainToStderr.
class DiagnosticQueue
{
public:
    static constexpr std::size_t capacity = 64;
    static constexpr std::size_t maxLineLength = 47;

    struct Line
    {
        char text[maxLineLength + 1] = {};
    };

    DiagnosticQueue() = default;
    DiagnosticQueue (const DiagnosticQueue&) = delete;
    DiagnosticQueue& operator= (const DiagnosticQueue&) = delete;

    // Producer side: queues one line (without its line feed). Returns false,
    // and counts the line as dropped, when the queue is full. Never blocks or
    // allocates.
    bool Push (const char* text) noexcept;

    // Consumer side: takes the oldest line. Returns false when empty.
    bool Pop (Line& line) noexcept;

    // Consumer side: takes every queued line, oldest first.
    std::vector<std::string> DrainLines();

    // Consumer side: writes every queued line to `stream`, each followed by a
    // line feed and flushed at once. Returns the number of lines written.
    std::size_t DrainTo (std::FILE* stream);
    std::size_t DrainToStderr();

    // Lines lost because the queue was full, since construction.
    std::uint64_t DroppedCount() const noexcept;

private:
    SingleProducerRing<Line, capacity> lines;
    std::atomic<std::uint64_t> dropped { 0 };
};

/*
 * Exercises DiagnosticQueue as a bounded line buffer. Push copies a C string in and reports
 * whether it fit. DrainLines, DrainTo and Pop take lines out in push order. DroppedCount keeps a
 * running total of refused pushes, and draining does not reset it. The last test runs Push on one
 * thread and Pop on another.
 */
#include "Engine/DiagnosticQueue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST (DiagnosticQueue, KeepsOrderAndDropsWhenFull)
{
    DiagnosticQueue queue;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < DiagnosticQueue::capacity + 5; ++i)
    {
        const std::string line = "line " + std::to_string (i);
        const bool queued = queue.Push (line.c_str());
        // Only the first capacity pushes fit. The five extra ones return false and are counted,
        // not queued.
        EXPECT_EQ (queued, i < DiagnosticQueue::capacity) << i;
        if (queued)
            expected.push_back (line);
    }
    EXPECT_EQ (queue.DroppedCount(), 5u);
    EXPECT_EQ (queue.DrainLines(), expected);

    EXPECT_TRUE (queue.Push ("after drain"));
    EXPECT_EQ (queue.DrainLines(), std::vector<std::string> { "after drain" });
    // Draining emptied the queue but left the drop count at 5.
    EXPECT_EQ (queue.DroppedCount(), 5u);
}

TEST (DiagnosticQueue, TruncatesOverlongLines)
{
    DiagnosticQueue queue;
    const std::string longLine (200, 'x');
    queue.Push (longLine.c_str());
    // The 200-character line comes back cut to maxLineLength characters, so this test relies on
    // maxLineLength being below 200.
    EXPECT_EQ (queue.DrainLines(), std::vector<std::string> { std::string (DiagnosticQueue::maxLineLength, 'x') });
}

TEST (DiagnosticQueue, DrainWritesOneLinePerEntry)
{
    DiagnosticQueue queue;
    queue.Push ("ch:2 data:f2");
    queue.Push ("setSpecialModeEnabled:TRUE");
    std::FILE* file = std::tmpfile();
    ASSERT_NE (file, nullptr);
    // DrainTo returns the number of lines written, each followed by a newline. The second drain
    // finds the queue empty and writes nothing.
    EXPECT_EQ (queue.DrainTo (file), 2u);
    std::rewind (file);
    char buffer[128] = {};
    const std::size_t length = std::fread (buffer, 1, sizeof (buffer) - 1, file);
    std::fclose (file);
    EXPECT_EQ (std::string (buffer, length), "ch:2 data:f2\nsetSpecialModeEnabled:TRUE\n");
    EXPECT_EQ (queue.DrainTo (stderr), 0u);
}

TEST (DiagnosticQueue, ProducerAndConsumerThreadsLoseNothingButDrops)
{
    DiagnosticQueue queue;
    constexpr int total = 20000;
    std::vector<std::string> received;
    std::thread producer ([&queue] {
        char text[16];
        for (int i = 0; i < total; ++i)
        {
            std::snprintf (text, sizeof (text), "%d", i);
            queue.Push (text);
        }
    });
    // The consumer stops once every produced number is either received or counted as dropped, so
    // it needs no signal from the producer.
    while (received.size() + queue.DroppedCount() < static_cast<std::size_t> (total))
    {
        DiagnosticQueue::Line line;
        while (queue.Pop (line))
            received.emplace_back (line.text);
        std::this_thread::yield();
    }
    producer.join();

    EXPECT_EQ (received.size() + queue.DroppedCount(), static_cast<std::size_t> (total));
    // Strictly rising numbers show that order was kept and that no line arrived twice.
    for (std::size_t i = 1; i < received.size(); ++i)
        ASSERT_LT (std::stoi (received[i - 1]), std::stoi (received[i])) << "lines arrive in order";
}
} // namespace

#include "Base/LatestValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

// The reader sees a value once, the newest one written since its last read;
// with nothing new it keeps what it holds.
TEST (EngineLatestValue, TheReaderTakesTheNewestValueOnce)
{
    LatestValue<int> value;
    int out = -1;
    EXPECT_FALSE (value.read (out));
    EXPECT_EQ (out, -1);

    value.write (1);
    value.write (2);
    value.write (3);
    ASSERT_TRUE (value.read (out));
    EXPECT_EQ (out, 3) << "older values are replaced";
    EXPECT_FALSE (value.read (out)) << "taken once";
    EXPECT_EQ (out, 3);

    for (int i = 10; i < 20; ++i)
    {
        value.write (i);
        ASSERT_TRUE (value.read (out));
        EXPECT_EQ (out, i);
    }
}

// A writer and a reader thread: every value read is whole (both halves from
// the same write) and never older than one read before it.
TEST (EngineLatestValue, TwoThreadsSeeWholeValuesThatNeverGoBack)
{
    struct Pair
    {
        std::uint64_t a = 0, b = 0;
    };
    LatestValue<Pair> value;
    constexpr std::uint64_t last = 200000;
    std::thread writer ([&value]
                        {
                            for (std::uint64_t i = 1; i <= last; ++i)
                                value.write ({ i, ~i });
                        });
    std::uint64_t seen = 0;
    Pair p;
    while (seen < last)
    {
        if (! value.read (p))
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ (p.b, ~p.a);
        ASSERT_GT (p.a, seen);
        seen = p.a;
    }
    writer.join();
}

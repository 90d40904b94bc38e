#include "Base/SingleProducerRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

// The ring hands values over in order, refuses a push when full and a pop
// when empty, and counts both sides, also across the wrap of its indices.
TEST (EngineSingleProducerRing, KeepsOrderRefusesWhenFullOrEmptyAndCounts)
{
    SingleProducerRing<int, 4> ring;
    int out = -1;
    EXPECT_FALSE (ring.tryPop (out));
    EXPECT_EQ (out, -1) << "an empty ring leaves the value alone";

    int next = 0, expected = 0;
    for (int round = 0; round < 5; ++round) // past the indices' wrap several times
    {
        while (ring.tryPush (next))
            ++next;
        EXPECT_EQ (ring.pushedCount() - ring.poppedCount(), 4u) << "full at its capacity";
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (ring.tryPop (out));
            EXPECT_EQ (out, expected++);
        }
    }
    while (ring.tryPop (out))
        EXPECT_EQ (out, expected++);
    EXPECT_EQ (expected, next);
    EXPECT_EQ (ring.pushedCount(), (std::uint64_t) next);
    EXPECT_EQ (ring.poppedCount(), (std::uint64_t) next);

    // A value used where it lies counts as popped only once its use is over
    // (the engine frees a replaced song by that count).
    ASSERT_TRUE (ring.tryPush (7));
    std::uint64_t countDuringUse = 0;
    EXPECT_TRUE (ring.tryPopWith ([&] (const int& v) { EXPECT_EQ (v, 7); countDuringUse = ring.poppedCount(); }));
    EXPECT_EQ (countDuringUse, (std::uint64_t) next);
    EXPECT_EQ (ring.poppedCount(), (std::uint64_t) next + 1);
}

// One producer and one consumer thread: every value pushed arrives once, in
// order, whole (the two halves of a value never come from different pushes).
TEST (EngineSingleProducerRing, TwoThreadsHandOverEveryValueWholeAndInOrder)
{
    struct Pair
    {
        std::uint64_t a = 0, b = 0;
    };
    SingleProducerRing<Pair, 8> ring;
    constexpr std::uint64_t count = 200000;

    std::thread producer ([&ring]
                          {
                              for (std::uint64_t i = 1; i <= count;)
                                  if (ring.tryPush ({ i, ~i }))
                                      ++i;
                                  else
                                      std::this_thread::yield();
                          });
    std::uint64_t expected = 1;
    Pair p;
    while (expected <= count)
    {
        if (! ring.tryPop (p))
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ (p.a, expected);
        ASSERT_EQ (p.b, ~expected);
        ++expected;
    }
    producer.join();
    EXPECT_FALSE (ring.tryPop (p));
}

/*
 * Drives PlayOrder, which keeps the current track of a list of a given size under a repeat mode
 * and an optional shuffle driven by a seed. Its moves are afterEnd when a track finishes by
 * itself, next and previous for page moves, and select and setMode to jump or change mode. Each
 * move returns Step::play or Step::stop, and sequence exposes the shuffled order of the current
 * pass. The helpers record where successive moves land, check that a set of tracks covers every
 * index once, and play one shuffled pass to its end.
 */
#include "Library/PlayOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
using Step = PlayOrder::Step;

// "1 2 0." : the tracks reached one step after another, '.' after a stop.
template <typename Move>
std::string walk (PlayOrder& order, int steps, Move move)
{
    // Collects the track reached after each move, with a dot when the move returned stop, e.g. "1
    // 2 0. 1".
    std::string out;
    for (int i = 0; i < steps; ++i)
    {
        const auto step = move (order);
        out += (out.empty() ? "" : " ") + std::to_string (order.track()) + (step == Step::stop ? "." : "");
    }
    return out;
}

bool isPermutation (std::vector<int> tracks, int count)
{
    // tracks is a copy, so sorting it leaves the caller's order alone. After sorting, a
    // permutation of count tracks must read 0, 1, …, count - 1.
    std::sort (tracks.begin(), tracks.end());
    for (int i = 0; i < count; ++i)
        if (i >= (int) tracks.size() || tracks[(size_t) i] != i)
            return false;
    return (int) tracks.size() == count;
}

// The tracks of one shuffled pass as they play to its end, starting with
// the current one; `last` is the step that ended the pass.
std::vector<int> playPass (PlayOrder& order, Step& last)
{
    std::vector<int> heard { order.track() };
    for (int guard = 0; guard < 1000; ++guard)
    {
        // This is checked before the move. Once every track of the pass has been heard, one more
        // afterEnd ends the pass and moves to the next pass's first track, which is not recorded.
        // The guard only bounds the loop.
        const bool lastOfPass = (int) heard.size() == order.size();
        last = order.afterEnd();
        if (lastOfPass)
            break;
        heard.push_back (order.track());
    }
    return heard;
}
} // namespace

TEST (PlayOrder, InListOrderRepeatDecidesWhatFollowsEachEndAndPageMoves)
{
    struct Case
    {
        Repeat repeat;
        const char* afterEnds; // from track 0, four tracks ending by themselves
        const char* pageDowns; // from track 0
        const char* pageUps;   // from track 1
    };
    // With three tracks, repeat off wraps from 2 to 0 with a stop, and paging up stays on 0.
    // Repeat list wraps both ways without stopping, so 0 pages back to 2. Repeat track keeps
    // replaying on afterEnd but pages as repeat off does.
    const Case cases[] = {
        { Repeat::off, "1 2 0. 1", "1 2 0. 1", "0 0 0" },
        { Repeat::list, "1 2 0 1", "1 2 0 1", "0 2 1" },
        { Repeat::track, "0 0 0 0", "1 2 0. 1", "0 0 0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.repeat);
        PlayOrder ends (3, c.repeat);
        EXPECT_EQ (walk (ends, 4, [] (PlayOrder& o) { return o.afterEnd(); }), c.afterEnds);
        PlayOrder downs (3, c.repeat);
        EXPECT_EQ (walk (downs, 4, [] (PlayOrder& o) { return o.next(); }), c.pageDowns);
        PlayOrder ups (3, c.repeat);
        ups.select (1);
        EXPECT_EQ (walk (ups, 3, [] (PlayOrder& o) { return o.previous(); }), c.pageUps);
    }
}

TEST (PlayOrder, ShufflePlaysEachTrackOncePerPassAndANewPassDoesNotRepeatTheLastTrack)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        PlayOrder order (7, Repeat::list, true, seed);
        Step end = Step::play;
        const auto first = playPass (order, end);
        EXPECT_TRUE (isPermutation (first, 7));
        EXPECT_EQ (end, Step::play); // repeat list goes on
        // The next pass has already begun, and its first track differs from the one that ended the
        // previous pass.
        EXPECT_NE (order.track(), first.back());
        const auto second = playPass (order, end);
        EXPECT_TRUE (isPermutation (second, 7));
    }

    // Repeat off: the pass ends in a stop, on the first track of the next.
    PlayOrder order (5, Repeat::off, true, 9);
    Step end = Step::play;
    const auto pass = playPass (order, end);
    EXPECT_TRUE (isPermutation (pass, 5));
    EXPECT_EQ (end, Step::stop);
    // After the stop, the current track is the first of the freshly shuffled sequence.
    EXPECT_EQ (order.track(), order.sequence().front());
}

TEST (PlayOrder, ShuffledOrdersDependOnTheSeedAlone)
{
    std::set<std::vector<int>> orders;
    for (uint32_t seed = 1; seed <= 10; ++seed)
    {
        PlayOrder a (8, Repeat::off, true, seed), b (8, Repeat::off, true, seed);
        EXPECT_EQ (a.sequence(), b.sequence());
        orders.insert (a.sequence());
    }
    // The same seed gives the same order, and more than five distinct orders over ten seeds shows
    // the seed changes it.
    EXPECT_GT (orders.size(), 5u);
}

TEST (PlayOrder, PageUpWalksBackAlongTheShuffledOrder)
{
    PlayOrder order (6, Repeat::off, true, 3);
    std::vector<int> forward { order.track() };
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ (order.next(), Step::play);
        forward.push_back (order.track());
    }
    std::vector<int> back;
    for (int i = 0; i < 5; ++i)
    {
        // Every backward step returns play under repeat off, the fifth too, though it cannot go
        // further back.
        EXPECT_EQ (order.previous(), Step::play);
        back.push_back (order.track());
    }
    // Four steps back to the first of the order, which then stays.
    EXPECT_EQ (back, (std::vector<int> { forward[3], forward[2], forward[1], forward[0], forward[0] }));
}

TEST (PlayOrder, ShuffleOnKeepsTheCurrentTrackAndOffGoesOnInListOrder)
{
    for (uint32_t seed = 1; seed <= 10; ++seed)
    {
        SCOPED_TRACE (seed);
        PlayOrder order (6, Repeat::off, false, seed);
        order.select (3);
        // Turning shuffle on makes the current track 3 the first of the new pass.
        order.setMode (Repeat::off, true);
        EXPECT_EQ (order.track(), 3);
        Step end = Step::play;
        const auto pass = playPass (order, end);
        EXPECT_EQ (pass.front(), 3);
        EXPECT_TRUE (isPermutation (pass, 6)); // the rest each once

        order.select (4);
        order.setMode (Repeat::off, false);
        EXPECT_EQ (order.track(), 4);
        // Shuffle off resumes list order from 4: next reaches 5, then wraps to 0 with a stop since
        // repeat is off.
        EXPECT_EQ (walk (order, 2, [] (PlayOrder& o) { return o.next(); }), "5 0.");
    }
}

TEST (PlayOrder, AChosenTrackPlaysNowAndTheRestOfTheShuffledPassStillPlaysOnce)
{
    for (uint32_t seed = 1; seed <= 10; ++seed)
    {
        SCOPED_TRACE (seed);
        PlayOrder order (6, Repeat::off, true, seed);
        order.next();
        const int played0 = order.sequence()[0], played1 = order.track();

        // One not heard yet, then one heard already.
        const int ahead = order.sequence()[4];
        order.select (ahead);
        EXPECT_EQ (order.track(), ahead);
        order.select (played0);
        EXPECT_EQ (order.track(), played0);
        // Selecting reorders the pass but keeps every track in it exactly once.
        EXPECT_TRUE (isPermutation (order.sequence(), 6));

        std::vector<int> rest;
        while (order.next() == Step::play)
            rest.push_back (order.track());
        // Everything not heard yet still comes, once.
        std::vector<int> all { played0, played1, ahead };
        all.insert (all.end(), rest.begin(), rest.end());
        // played0, heard once and then selected again, must not return in rest, and no unheard
        // track may be missing.
        EXPECT_TRUE (isPermutation (all, 6)) << ::testing::PrintToString (all);
    }

    PlayOrder order (3);
    order.select (7);
    // These out-of-range selections on a three-track list end on track 0.
    order.select (-1);
    EXPECT_EQ (order.track(), 0);
}

TEST (PlayOrder, AnEmptyListHasNoTrackAndStops)
{
    // Even repeat list and shuffle produce no track from an empty list, and -1 marks that none is
    // current.
    PlayOrder order (0, Repeat::list, true);
    EXPECT_EQ (order.track(), -1);
    EXPECT_EQ (order.next(), Step::stop);
    EXPECT_EQ (order.afterEnd(), Step::stop);
    EXPECT_EQ (order.previous(), Step::stop);
    order.setMode (Repeat::track, false);
    EXPECT_EQ (order.track(), -1);
}

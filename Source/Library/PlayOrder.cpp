/*
 * Keeps a vector of track indices and a place in it. shuffleAfter rebuilds the vector from the
 * seeded generator, while next, afterEnd, previous, select and setMode move the place or rebuild
 * the order. A shuffled pass always opens with a chosen track: the seed's pick at construction,
 * the current track when shuffle turns on, or any track but the last one heard at a new pass.
 */
#include "Library/PlayOrder.h"

#include <algorithm>
#include <numeric>

PlayOrder::PlayOrder (int trackCount, Repeat repeat, bool shuffle, uint32_t seed)
    : order ((size_t) std::max (trackCount, 0)), repeatMode (repeat), shuffled (shuffle), random (seed)
{
    std::iota (order.begin(), order.end(), 0);
    if (shuffled && ! order.empty())
        shuffleAfter ((int) (random() % order.size()));
}

void PlayOrder::shuffleAfter (int first)
{
    std::iota (order.begin(), order.end(), 0);
    // The order is fresh from iota here, so order[first] is `first` itself and lands in slot 0.
    std::swap (order[0], order[(size_t) first]);
    // Fisher-Yates over the places after the first, with our own draw so
    // that a seed gives the same order with any standard library.
    for (size_t i = order.size() - 1; i > 1; --i)
    {
        // random() % i is 0 to i-1, so j is 1 to i and slot 0 is never touched.
        const size_t j = 1 + (size_t) (random() % i);
        std::swap (order[i], order[j]);
    }
    place = 0;
}

void PlayOrder::setMode (Repeat repeat, bool shuffle)
{
    repeatMode = repeat;
    if (shuffle == shuffled || order.empty())
    {
        shuffled = shuffle;
        return;
    }
    shuffled = shuffle;
    const int current = track();
    if (shuffled)
    {
        shuffleAfter (current);
    }
    else
    {
        std::iota (order.begin(), order.end(), 0);
        place = current;
    }
}

PlayOrder::Step PlayOrder::afterEnd()
{
    if (repeatMode == Repeat::track && ! order.empty())
        return Step::play;
    return next();
}

PlayOrder::Step PlayOrder::next()
{
    if (order.empty())
        return Step::stop;
    if (place + 1 < size())
    {
        ++place;
        return Step::play;
    }
    return endOfPass();
}

PlayOrder::Step PlayOrder::endOfPass()
{
    const int last = track();
    if (shuffled)
    {
        // A new pass; it does not open with the track just heard.
        const int count = size();
        // Draws among count-1 tracks, then steps over `last`: with 4 tracks and last 2, draws 0,
        // 1, 2 become 0, 1, 3.
        int first = count > 1 ? (int) (random() % (uint32_t) (count - 1)) : 0;
        if (first >= last && count > 1)
            ++first;
        shuffleAfter (first);
    }
    else
    {
        place = 0;
    }
    return repeatMode == Repeat::list ? Step::play : Step::stop;
}

PlayOrder::Step PlayOrder::previous()
{
    if (order.empty())
        return Step::stop;
    if (place > 0)
        --place;
    else if (repeatMode == Repeat::list && ! shuffled)
        place = size() - 1;
    return Step::play;
}

void PlayOrder::select (int index)
{
    if (index < 0 || index >= size())
        return;
    if (! shuffled)
    {
        place = index;
        return;
    }
    // Moves the chosen track to just after the current place.
    auto chosen = std::find (order.begin(), order.end(), index);
    const int from = (int) (chosen - order.begin());
    if (from == place)
        return;
    order.erase (chosen);
    // Removing an entry before the place shifts the current track left. For order 3,1,0,2 at place
    // 2, select(1) erases to 3,0,2 at place 1, then inserts to 3,0,1,2 at place 2.
    if (from < place)
        --place;
    order.insert (order.begin() + place + 1, index);
    ++place;
}

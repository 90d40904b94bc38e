#pragma once

#include "Library/PlaybackSettings.h"

#include <cstdint>
#include <random>
#include <vector>

// The order in which a list's tracks play, and where playback stands in it:
// list order or a shuffled one, and what repeat makes of the end of a track
// and of the list. A pure value without threads, files or GUI; the album
// controller asks it which track comes next and opens that one.
//
// - Repeat off: after the last track of the order, stop on its first.
// - Repeat list: after the last track, the first again (Page Down wraps too,
//   and Page Up on the first track of list order goes to the last).
// - Repeat track: a track that ends by itself starts again; Page Down and
//   Page Up still move through the order as with repeat off.
// - Shuffle: a random order in which each track plays once per pass; Page Up
//   walks back along it. A new pass gets a new order that does not begin
//   with the track that ended the last one. Turning shuffle on keeps the
//   current track and shuffles the others after it; turning it off goes on
//   in list order from the current track.
//
// Lists of one are the caller's business: a song opened alone keeps its own
// rules, so the controller does not ask the order about it.
class PlayOrder
{
public:
    enum class Step
    {
        play, // open track() and play it from its beginning
        stop, // stop the transport, showing track()
    };

    // A list of trackCount tracks, on the first track of the order. The seed
    // makes the shuffled orders repeatable (tests give their own).
    explicit PlayOrder (int trackCount = 0, Repeat repeat = Repeat::off, bool shuffle = false,
                        uint32_t seed = std::random_device {}());

    int size() const { return (int) order.size(); }
    // The current track's index in the list; -1 for an empty list.
    int track() const { return order.empty() ? -1 : order[(size_t) place]; }
    // The current track's place in this pass's order, from 0.
    int position() const { return place; }
    // The list's indices in the order they play this pass.
    const std::vector<int>& sequence() const { return order; }
    Repeat repeat() const { return repeatMode; }
    bool isShuffled() const { return shuffled; }

    // Takes a repeat mode and shuffle setting; the current track stays.
    void setMode (Repeat repeat, bool shuffle);

    // The track has ended by itself.
    Step afterEnd();
    // Page Down: the next track of the order.
    Step next();
    // Page Up (at the start of a track): the track before in the order; on
    // the first one, the same track again (or, repeat list in list order, the
    // last).
    Step previous();
    // A track chosen from the list plays now. In a shuffled order it comes
    // next to the current place, the tracks already played stay behind it
    // and the rest stay ahead. An index outside the list changes nothing.
    void select (int index);
    // Back to the first track of this pass's order, which stays as it is.
    void toStartOfPass() { place = 0; }

private:
    // The last track of the pass was left: a new pass, or a stop.
    Step endOfPass();
    // A fresh order with `first` at the front and the others in random order.
    void shuffleAfter (int first);

    std::vector<int> order;
    int place = 0;
    Repeat repeatMode;
    bool shuffled;
    std::mt19937 random;
};

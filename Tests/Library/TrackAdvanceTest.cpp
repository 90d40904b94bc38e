#include "Library/TrackAdvance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Action = TrackAdvance::Action;

// A song as the stream reports it cycle by cycle: an intro, then a loop
// section repeated for ever, or (without a loop) an end.
struct FakeSong
{
    int64_t intro = 0;
    int64_t loop = 0; // 0: no loop, the song ends after `intro` cycles
    int64_t cycle = 0;

    uint32_t loopCount() const { return loop > 0 && cycle > intro ? (uint32_t) ((cycle - intro) / loop) : 0; }
    bool finished() const { return loop == 0 && cycle >= intro; }
};

constexpr double chipRate = 1000; // cycles per second, so that seconds read as thousands

// Plays the song until the machine asks for something; gains[i] is the
// gain after cycle i.
Action playUntilAction (TrackAdvance& advance, FakeSong song, int64_t& cycles, std::vector<double>* gains = nullptr)
{
    for (cycles = 1; cycles <= 10'000'000; ++cycles)
    {
        ++song.cycle;
        const auto action = advance.afterCycle (song.loopCount(), song.finished());
        if (gains != nullptr)
            gains->push_back (advance.gain());
        if (action != Action::none)
            return action;
    }
    return Action::none;
}
} // namespace

TEST (TrackAdvance, ALoopingTrackPlaysItsLoopTwiceFadesOverTwoSecondsAndTheNextStarts)
{
    TrackAdvance advance (3, chipRate);
    ASSERT_EQ (advance.play(), Action::startTrack);
    EXPECT_EQ (advance.track(), 0);

    const FakeSong song { 1500, 4000 }; // 1.5 s intro, 4 s loop
    int64_t cycles = 0;
    std::vector<double> gains;
    EXPECT_EQ (playUntilAction (advance, song, cycles, &gains), Action::startTrack);
    EXPECT_EQ (advance.track(), 1);

    // Intro + two loops = 9.5 s at full gain, then a 2 s linear fade.
    const int64_t fadeStart = 1500 + 2 * 4000;
    EXPECT_NEAR ((double) cycles, fadeStart + 2 * chipRate, 1.0);
    // gains[i] is the gain after cycle i + 1: full until the fade starts,
    // one thousandth of a second's step less each cycle from there.
    EXPECT_EQ (gains[(size_t) fadeStart - 2], 1.0);
    EXPECT_NEAR (gains[(size_t) fadeStart - 1], 1.0 - 1.0 / 2000, 1e-12);
    EXPECT_NEAR (gains[(size_t) fadeStart + 998], 0.5, 1e-9); // half way through the fade
    EXPECT_LE (gains[gains.size() - 2], 1.0 / 2000 + 1e-12);  // the last cycle before the next track

    // The next track starts at full gain.
    EXPECT_EQ (advance.gain(), 1.0);
    EXPECT_FALSE (advance.isFading());
}

TEST (TrackAdvance, ATrackWithoutLoopEndsThenOneSecondOfSilenceThenTheNext)
{
    TrackAdvance advance (2, chipRate);
    advance.play();
    int64_t cycles = 0;
    std::vector<double> gains;
    EXPECT_EQ (playUntilAction (advance, FakeSong { 2500, 0 }, cycles, &gains), Action::startTrack);
    EXPECT_EQ (advance.track(), 1);
    EXPECT_EQ (cycles, 2500 + 1000);
    EXPECT_EQ (gains[2498], 1.0);
    for (size_t i = 2499; i < gains.size() - 1; ++i)
        ASSERT_EQ (gains[i], 0.0) << i; // silent from the song's end until the next track
}

TEST (TrackAdvance, AfterTheLastTrackTheTransportStopsOnTheFirst)
{
    const struct
    {
        const char* name;
        FakeSong song;
        int64_t cycles;
    } cases[] = {
        { "looping", { 0, 500 }, 2 * 500 + 2000 },
        { "ending", { 700, 0 }, 700 + 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackAdvance advance (2, chipRate);
        advance.select (1);
        int64_t cycles = 0;
        EXPECT_EQ (playUntilAction (advance, c.song, cycles), Action::stop);
        EXPECT_NEAR ((double) cycles, (double) c.cycles, 1.0);
        EXPECT_EQ (advance.track(), 0);
        EXPECT_FALSE (advance.isPlaying());
        EXPECT_EQ (advance.afterCycle (0, false), Action::none); // stopped: nothing more happens
        EXPECT_EQ (advance.play(), Action::startTrack);
        EXPECT_EQ (advance.track(), 0);
    }
}

TEST (TrackAdvance, NextAndPreviousMoveThroughTheList)
{
    TrackAdvance advance (3, chipRate);
    advance.play();
    EXPECT_EQ (advance.next(), Action::startTrack);
    EXPECT_EQ (advance.track(), 1);

    const struct
    {
        int from;
        double seconds;
        int to;
    } previous[] = {
        { 1, 0.0, 0 },  // at the start: the track before
        { 1, 2.99, 0 }, // within three seconds
        { 1, 3.0, 1 },  // from three seconds on: the same track again
        { 2, 75.0, 2 },
        { 0, 1.0, 0 },  // the first track has none before it: it restarts
    };
    for (const auto& p : previous)
    {
        SCOPED_TRACE (std::to_string (p.from) + " at " + std::to_string (p.seconds));
        advance.select (p.from);
        EXPECT_EQ (advance.previous (p.seconds), Action::startTrack);
        EXPECT_EQ (advance.track(), p.to);
    }

    // A restart or a move begins the track afresh, even in the middle of a fade.
    advance.select (1);
    int64_t cycles = 0;
    FakeSong fading { 0, 100 };
    fading.cycle = 250;
    advance.afterCycle (fading.loopCount(), false);
    EXPECT_TRUE (advance.isFading());
    advance.previous (10.0);
    EXPECT_EQ (advance.gain(), 1.0);
    EXPECT_FALSE (advance.isFading());
    EXPECT_EQ (playUntilAction (advance, FakeSong { 0, 100 }, cycles), Action::startTrack);
    EXPECT_NEAR ((double) cycles, 200 + 2000, 1.0);

    advance.select (2);
    EXPECT_EQ (advance.next(), Action::stop);
    EXPECT_EQ (advance.track(), 0);
    EXPECT_FALSE (advance.isPlaying());
}

TEST (TrackAdvance, ASongOpenedAloneHasNoAutomaticEnd)
{
    TrackAdvance advance (1, chipRate);
    EXPECT_FALSE (advance.isAlbum());
    advance.play();
    FakeSong looping { 100, 100 };
    for (looping.cycle = 1; looping.cycle < 100'000; ++looping.cycle)
        ASSERT_EQ (advance.afterCycle (looping.loopCount(), false), Action::none);
    EXPECT_EQ (advance.gain(), 1.0);
    EXPECT_EQ (advance.afterCycle (0, true), Action::none); // the player's own end-of-song stop applies
    EXPECT_EQ (advance.gain(), 1.0);
    EXPECT_TRUE (advance.isPlaying());
}

TEST (TrackAdvance, TheFadeAndLoopLimitAreTheExportsRule)
{
    // The same loop limit and fade step as an export at that rate.
    const auto exportRule = SongEnd::rule (2, 53266, 2.0);
    TrackAdvance advance (2, 53266);
    advance.play();
    double gain = 1.0;
    bool fading = false, done = false;
    for (uint32_t cycle = 0; cycle < 200'000; ++cycle)
    {
        const uint32_t loops = cycle / 20'000;
        exportRule.afterCycle (loops, false, gain, fading, done);
        const auto action = advance.afterCycle (loops, false);
        if (done)
        {
            EXPECT_EQ (action, Action::startTrack);
            EXPECT_NEAR ((double) cycle, 40'000 + 2 * 53266, 1.0);
            return;
        }
        ASSERT_EQ (advance.gain(), gain) << cycle;
    }
    FAIL() << "the export's rule never ended the song";
}

/*
 * Checks that LoudnessCache keeps loudness figures in one file per key under a folder, so that a
 * later cache on that folder finds them, and that an entry it cannot read back whole counts as
 * missing. The tests also race threads storing into a folder not yet made and read the default
 * folder from XDG_CACHE_HOME. The last test checks that LoudnessKey tells content and settings
 * apart.
 */
#include "Export/LoudnessCache.h"

#include "Support/TempFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// The true peak carries sixteen significant digits, so the exact comparisons below fail if a
// stored entry loses any precision of the double.
LoudnessResult figures (double lufs)
{
    LoudnessResult r;
    r.integratedLufs = lufs;
    r.rangeLu = 4.25;
    r.truePeak = 0.8123456789012345;
    r.samplePeak = 0.75;
    return r;
}
} // namespace

TEST (LoudnessCache, KeepsFiguresExactlyUnderTheirKey)
{
    TempFolder temp;
    const LoudnessCache cache (temp.file ("cache"));
    EXPECT_FALSE (cache.find ("0123abcd-10").has_value());

    cache.store ("0123abcd-10", figures (-17.123456789));
    // The album key ends with the track key, yet the track key must still find its own -17.12
    // figures, not the album's -20.5.
    cache.store ("album-0123abcd-10", figures (-20.5));
    const auto found = cache.find ("0123abcd-10");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->integratedLufs, -17.123456789);
    EXPECT_EQ (found->rangeLu, 4.25);
    EXPECT_EQ (found->truePeak, 0.8123456789012345);
    EXPECT_EQ (found->samplePeak, 0.75);
    EXPECT_EQ (cache.find ("album-0123abcd-10")->integratedLufs, -20.5);
    EXPECT_FALSE (cache.find ("0123abcd-11").has_value());

    // Another cache on the same folder (the next run) finds it too.
    EXPECT_TRUE (LoudnessCache (temp.file ("cache")).find ("0123abcd-10").has_value());
}

// The scan's workers store their tracks at once, the first ones into a
// folder that does not exist yet: each entry is kept, whichever worker made
// the folder.
TEST (LoudnessCache, WorkersStoringAtOnceIntoANewFolderEachKeepTheirEntry)
{
    constexpr int workers = 8;
    // Forty rounds, each with a fresh folder, give the race over making the folder many chances to
    // show.
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        TempFolder temp;
        const LoudnessCache cache (temp.file ("new").getChildFile ("cache"));
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back ([&, w] {
                // Each worker counts itself in and spins until all eight have, so the stores begin
                // at nearly the same moment.
                ++ready;
                while (ready.load() < workers) {}
                cache.store ("track-" + juce::String (w), figures (-20.0 - w));
            });
        for (auto& t : threads)
            t.join();
        for (int w = 0; w < workers; ++w)
            EXPECT_TRUE (cache.find ("track-" + juce::String (w)).has_value()) << "worker " << w;
    }
}

TEST (LoudnessCache, AnEntryThatIsNotWholeAndSaneCountsAsMissing)
{
    TempFolder temp;
    const LoudnessCache cache (temp.folder);
    cache.store ("feed-1", figures (-17.0));
    const auto entry = temp.folder.findChildFiles (juce::File::findFiles, false, "*.loudness");
    ASSERT_EQ (entry.size(), 1);
    const auto good = entry[0].loadFileAsString();

    // Each text breaks one rule in turn: empty, unreadable, cut at its last space, another layout
    // number, another key, a NaN loudness, a negative peak, letters after a number, a missing
    // fourth figure, and a number of five thousand digits, far beyond a double's range.
    const juce::String damaged[] = {
        "",
        "garbage",
        good.upToLastOccurrenceOf (" ", false, false),              // cut short
        good.replace ("corvane-loudness 1", "corvane-loudness 9"),   // another layout
        good.replace ("feed-1", "feed-2"),                           // written for another key
        "corvane-loudness 1\nfeed-1\nnan 1 0.5 0.5\n",
        "corvane-loudness 1\nfeed-1\n-17 1 -0.5 0.5\n",              // a negative peak
        "corvane-loudness 1\nfeed-1\n-17 1 0.5 0.5x\n",
        "corvane-loudness 1\nfeed-1\n-17 1 0.5\n",
        "corvane-loudness 1\nfeed-1\n" + juce::String::repeatedString ("9", 5000) + " 1 0.5 0.5\n",
    };
    for (const auto& text : damaged)
    {
        // The same file is overwritten each time, so each find reads that file rather than an
        // answer kept from the store.
        ASSERT_TRUE (entry[0].replaceWithText (text));
        EXPECT_FALSE (cache.find ("feed-1").has_value()) << text;
    }
    ASSERT_TRUE (entry[0].replaceWithText (good));
    EXPECT_TRUE (cache.find ("feed-1").has_value());
}

TEST (LoudnessCache, LivesUnderTheUsersCacheFolder)
{
    // The value is copied now, because the setenv calls below may invalidate the pointer that
    // getenv returned.
    const char* saved = std::getenv ("XDG_CACHE_HOME");
    const std::string restore = saved != nullptr ? saved : "";

    setenv ("XDG_CACHE_HOME", "/tmp/somewhere", 1);
    EXPECT_EQ (LoudnessCache::defaultFolder().getFullPathName(), "/tmp/somewhere/corvane/loudness");
    // A relative path is not a place to trust: the default applies.
    setenv ("XDG_CACHE_HOME", "relative/path", 1);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // A relative value and an unset variable both fall back to ".cache/corvane/loudness" under the
    // home folder.
    EXPECT_EQ (LoudnessCache::defaultFolder(), home.getChildFile (".cache/corvane/loudness"));
    unsetenv ("XDG_CACHE_HOME");
    EXPECT_EQ (LoudnessCache::defaultFolder(), home.getChildFile (".cache/corvane/loudness"));

    if (saved != nullptr)
        setenv ("XDG_CACHE_HOME", restore.c_str(), 1);
}

TEST (LoudnessCache, KeysTellContentAndSettingsApart)
{
    auto keyOf = [] (const std::string& bytes, const juce::String& settings) {
        LoudnessKey key;
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        EXPECT_TRUE (key.addStream (in, 1000));
        key.add (settings);
        return key.text();
    };
    const auto base = keyOf ("Vgm song", "loops=2");
    EXPECT_EQ (keyOf ("Vgm song", "loops=2"), base);
    EXPECT_NE (keyOf ("Vgm sonG", "loops=2"), base);
    EXPECT_NE (keyOf ("Vgm song", "loops=3"), base);
    // Joined end to end, "Vgm son" plus "gloops=2" gives the same characters as "Vgm song" plus
    // "loops=2", so a key that merely concatenated its parts would collide here.
    EXPECT_NE (keyOf ("Vgm son", "gloops=2"), base);

    // A stream longer than the limit is refused, not hashed in part.
    LoudnessKey key;
    const std::string big (5000, 'x');
    juce::MemoryInputStream in (big.data(), big.size(), false);
    // One byte over the limit is enough for addStream to answer false.
    EXPECT_FALSE (key.addStream (in, 4999));
}

/*
 * Checks compareNatural, which gives a negative, zero or positive result, and naturalLess, its use
 * as a sort predicate. Runs of digits compare by value however long they are, and letters compare
 * without case. Names equal by those rules still get a fixed order: fewer leading zeros first,
 * then upper case first.
 */
#include "Library/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST (NaturalOrder, NumbersCompareByValueAndLettersWithoutCase)
{
    const struct
    {
        const char *first, *second;
    } ordered[] = {
        { "2 Title.vgz", "10 Title.vgz" },
        { "Track 9", "track 10" },
        { "a", "B" },
        { "a", "a1" },
        { "abc", "abd" },
        { "1.vgm", "1a.vgm" },
        { "Disc 1/10 x", "Disc 2/1 x" },
        { "x99999999999999999999", "x100000000000000000000" }, // longer than any integer type
        { "1 x", "01 x" },                                       // same value: fewer leading zeros first
        { "007", "08" },
        { "A", "a" }, // equal but for case: a fixed order, upper case first
    };
    for (const auto& c : ordered)
    {
        SCOPED_TRACE (std::string (c.first) + " < " + c.second);
        // Both directions are checked, so each pair must be ordered consistently rather than
        // merely differently. "007" before "08" shows value outranking the count of leading zeros.
        EXPECT_LT (compareNatural (c.first, c.second), 0);
        EXPECT_GT (compareNatural (c.second, c.first), 0);
    }
    EXPECT_EQ (compareNatural ("01 Intro.vgz", "01 Intro.vgz"), 0);
}

TEST (NaturalOrder, SortsASoundtrackAsItIsNumbered)
{
    std::vector<juce::String> names { "10 Ending.vgz", "1 Title.vgz", "2 Green Hill.VGZ", "09 Boss.vgm", "Bonus.vgz", "100 Extra.vgz" };
    // "09 Boss" lands between 2 and 10 by its value, and "Bonus", which starts with a letter,
    // follows every name that starts with a digit.
    std::sort (names.begin(), names.end(), naturalLess);
    const std::vector<juce::String> expected { "1 Title.vgz", "2 Green Hill.VGZ", "09 Boss.vgm", "10 Ending.vgz", "100 Extra.vgz", "Bonus.vgz" };
    EXPECT_EQ (names, expected);
}

/*
 * Walks both names together, comparing each pair of digit runs by value and other characters
 * without regard to case. Only when that finds no difference does the count of leading zeros
 * decide, and after that a plain string comparison.
 */
#include "Library/NaturalOrder.h"

namespace
{
bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

int sign (int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
} // namespace

int compareNatural (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    int leadingZerosOrder = 0; // "01" after "1" when nothing else tells them apart

    while (! p.isEmpty() && ! q.isEmpty())
    {
        if (isDigit (*p) && isDigit (*q))
        {
            // Compare the two numbers by value without converting them, so
            // that runs longer than any integer type still order correctly.
            int zerosA = 0, zerosB = 0;
            // Skips each zero that has another digit after it, so a lone "0" stays: "007" leaves
            // "7" with zerosA 2.
            while (*p == '0' && isDigit (p[1]))
                ++p, ++zerosA;
            while (*q == '0' && isDigit (q[1]))
                ++q, ++zerosB;
            int lengthA = 0, lengthB = 0;
            while (isDigit (p[lengthA]))
                ++lengthA;
            while (isDigit (q[lengthB]))
                ++lengthB;
            // With leading zeros gone, the longer run is the bigger number: "10" after "9".
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            for (int i = 0; i < lengthA; ++i, ++p, ++q)
                if (*p != *q)
                    return *p < *q ? -1 : 1;
            // Only the first run with differing zeros counts: "a01b1" against "a1b01" returns 1.
            if (leadingZerosOrder == 0)
                leadingZerosOrder = sign ((int64_t) zerosA - zerosB);
            continue;
        }

        const auto x = juce::CharacterFunctions::toLowerCase (*p);
        const auto y = juce::CharacterFunctions::toLowerCase (*q);
        if (x != y)
            return x < y ? -1 : 1;
        ++p;
        ++q;
    }
    // The name that runs out first is a prefix of the other and comes first.
    if (! p.isEmpty() || ! q.isEmpty())
        return p.isEmpty() ? -1 : 1;
    if (leadingZerosOrder != 0)
        return leadingZerosOrder;
    return sign (a.compare (b));
}

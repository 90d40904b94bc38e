#pragma once

#include <juce_core/juce_core.h>

// Orders names the way people number songs: runs of digits compare by their
// value, so "2 Title" comes before "10 Title", and letters compare without
// regard to case. Names equal under those rules fall back to a plain
// comparison, so the order never depends on the order things were found in.
int compareNatural (const juce::String& a, const juce::String& b);

inline bool naturalLess (const juce::String& a, const juce::String& b)
{
    return compareNatural (a, b) < 0;
}

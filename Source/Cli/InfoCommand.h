#pragma once

#include <juce_core/juce_core.h>

#include <string>

// One line of JSON describing a song file, or an error text.
struct InfoLine
{
    bool ok = false;
    std::string text; // the JSON record, or the cause of the failure
};

InfoLine describeVGMFile (const juce::File& file);

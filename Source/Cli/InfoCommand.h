#pragma once

#include "Library/SongSource.h"

#include <juce_core/juce_core.h>

#include <string>

// One line of JSON describing a song, or an error text.
struct InfoLine
{
    bool ok = false;
    std::string text; // the JSON record, or the cause of the failure
    bool invalidGD3 = false; // the tags' block had a wrong identification
};

// One line of JSON describing a song; its path is the track's identity (the
// file's path, or for a song in a ZIP pack the pack's path, '/' and the
// entry's path). Every text in it is valid UTF-8.
InfoLine describeSong (const SongSource& song);

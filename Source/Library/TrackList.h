#pragma once

#include "Library/SongSource.h"

#include <juce_core/juce_core.h>

#include <vector>

// One input turned into tracks: a song file, a folder, a playlist or a pack.
struct ListedInput
{
    enum class Kind { song, folder, playlist, pack };

    juce::File input;
    Kind kind = Kind::song;
    std::vector<SongSource> tracks;
    juce::StringArray skipped; // one line per entry left out, with the cause
    juce::String error;        // why the input gives no tracks at all

    bool ok() const { return error.isEmpty(); }
};

// Lists the tracks of one input, in playing order:
// - a folder: its .vgm and .vgz files (any letter case) in natural name
//   order; subfolders are not searched, as a folder holds one soundtrack;
// - a .m3u or .m3u8 playlist: the songs it names, relative to its folder or
//   absolute; a name that does not exist, or is not a .vgm/.vgz song, is
//   skipped with a line;
// - a .zip pack: the songs of its playlist (paths relative to the
//   playlist's folder inside the pack; of several playlists the one named
//   like the pack, else the first in name order), or without a playlist all
//   its songs in natural order of their paths;
// - anything else: one track, the file itself (the loader says whether it is
//   a song when it is opened).
// Songs are checked by name here; their contents are checked when loaded. A
// folder, playlist or pack that yields no song is an error.
ListedInput listInput (const juce::File& input);

// Several inputs one after another make one list.
struct TrackList
{
    std::vector<SongSource> tracks;
    juce::StringArray problems; // skipped entries and failed inputs, one line each

    static TrackList fromInputs (const juce::Array<juce::File>& inputs);
};

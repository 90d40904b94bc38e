#pragma once

#include "Options.h"

#include "Export/AudioExport.h"
#include "Export/Loudness.h"
#include "Library/SongSource.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// corvane-render's --tags and --album: every track is rendered into a
// temporary file while its loudness is measured; once all tracks are done,
// each group of tracks (with --album one per input, with --tags the whole
// run) gets its album loudness, and each finished file its tags, its cover
// and its name. With --album the files go into "GAME (SYSTEM)/NN TITLE.ext"
// beside a playlist of the album and the cover picture, and no existing file
// is ever replaced; with --tags they take the names they have without it.
class AlbumExport
{
public:
    struct Track
    {
        SongSource source;
        juce::String group;      // tracks of one album share it
        juce::String groupName;  // the input's name: the album's name when no song has a game name
        juce::File albumRoot;    // where the album folder goes (--album)
    };

    AlbumExport (const CliOptions& options, std::vector<Track> tracks);
    ~AlbumExport();

    // Renders track `index` (on any thread, each index once) into temporary
    // files named after `song` in `folder`.
    RenderResult render (size_t index, Player& player, const juce::File& song, const juce::File& folder, RenderListener& listener);

    // Tags and names every rendered track (after all renders). Returns the
    // tracks that failed here, with the cause.
    std::vector<std::pair<size_t, juce::String>> finish();

private:
    struct Slot;

    void finishGroup (const std::vector<size_t>& members, std::vector<std::pair<size_t, juce::String>>& failures);

    const CliOptions& options;
    std::vector<Track> tracks;
    std::vector<std::unique_ptr<Slot>> slots;
};

#pragma once

#include "Export/AudioExport.h"
#include "Export/Loudness.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What an album export does with every track it is given.
struct AlbumExportSettings
{
    AudioExportOptions audio;
    bool album = false;        // "GAME (SYSTEM)/NN TITLE.ext", a playlist and the cover; nothing replaced
    bool japaneseTags = false; // the Japanese names where the song has them
};

// Tagged files and albums, shared by corvane-render's --tags and --album and
// the panel's whole-list export: every track is rendered into a temporary
// file while its loudness is measured; once all tracks are done, each group
// of tracks (an album) gets its album loudness, and each finished file its
// tags, its cover and its name. As an album the files go into
// "GAME (SYSTEM)/NN TITLE.ext" beside a playlist of the album and the cover
// picture, and no existing file is ever replaced; otherwise they take the
// names a plain export gives them. A track that fails leaves no file and the
// others are finished all the same.
class AlbumExport
{
public:
    // Pictures larger than this are left out of the files.
    static constexpr int64_t maxCoverBytes = 16 * 1024 * 1024;

    struct Track
    {
        juce::String name;       // the song's file name without extension: the title when it has none
        juce::String group;      // tracks of one album share it
        juce::String groupName;  // the album's name when no song has a game name
        juce::File albumRoot;    // where the album folder goes
        juce::String coverPlace; // tracks with the same place share one picture (their folder or pack)
        // The picture's bytes (at most maxCoverBytes), or nothing; asked once per place.
        std::function<juce::MemoryBlock()> readCover;
    };

    AlbumExport (const AlbumExportSettings& settings, std::vector<Track> tracks);
    ~AlbumExport();

    size_t size() const { return tracks.size(); }

    // Renders track `index` (on any thread, each index once) into temporary
    // files named after `song` in `folder`.
    RenderResult render (size_t index, Engine& engine, const juce::File& song, const juce::File& folder, RenderListener& listener);

    // Tags and names every rendered track (after all renders). Returns the
    // tracks that failed here, with the cause.
    std::vector<std::pair<size_t, juce::String>> finish();

private:
    struct Slot;

    void finishGroup (const std::vector<size_t>& members, std::vector<std::pair<size_t, juce::String>>& failures);

    const AlbumExportSettings settings;
    std::vector<Track> tracks;
    std::vector<std::unique_ptr<Slot>> slots;
};

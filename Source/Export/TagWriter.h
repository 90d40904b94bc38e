#pragma once

#include "Export/Loudness.h"

#include <juce_core/juce_core.h>

#include <optional>

// What an exported file says about its track. An empty text writes no tag.
struct TrackTags
{
    juce::String title, album, artist, date, comment, genre, encoder;
    int trackNumber = 0; // 0: none
    int trackTotal = 0;  // 0: none

    // Loudness tags: ReplayGain for FLAC and Vorbis, R128 gains for Opus.
    std::optional<LoudnessResult> trackLoudness, albumLoudness;

    // The front cover, PNG or JPEG; empty for none.
    juce::MemoryBlock picture;
    juce::String pictureMimeType; // "image/png" or "image/jpeg"
};

// Writes the tags into a finished audio file of the export format
// (AudioExportOptions::Format), whatever its name:
// - FLAC, Ogg Vorbis, Ogg Opus: Vorbis comments (TITLE, ALBUM, ARTIST, DATE,
//   TRACKNUMBER, TRACKTOTAL, COMMENT, GENRE, ENCODER, the loudness tags) and
//   the picture (a FLAC picture block; METADATA_BLOCK_PICTURE in Ogg);
// - WAV: a LIST/INFO chunk (INAM, IPRD, IART, ICRD, ITRK, ICMT, IGNR, ISFT);
// - AIFF: an ID3 chunk (title, album, artist, year, track, comment, genre).
// WAV and AIFF get neither the picture nor the loudness tags.
juce::Result writeTrackTags (const juce::File& file, int format, const TrackTags& tags);

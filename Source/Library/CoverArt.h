#pragma once

#include "Library/SongSource.h"

#include <juce_core/juce_core.h>

// The picture that goes with a track: a file beside the song, or an entry of
// the song's pack. Chosen from the pictures (.png, .jpg, .jpeg, any letter
// case) of the song's folder or pack: "cover.*" first, then "folder.*", then
// any picture in natural name order. In a pack, of two pictures of the same
// kind the one in the song's own folder inside the pack wins.
class CoverArt
{
public:
    static CoverArt find (const SongSource& track);

    // The picture's bytes, when there is one of at most `maxBytes`; empty
    // otherwise. A picture in a pack is read from the pack (no copy on disk).
    static juce::MemoryBlock readBytes (const SongSource& track, int64_t maxBytes);

    // Where the tracks that share a picture lie: the pack, or the song's folder.
    static juce::String placeOf (const SongSource& track);

    bool exists() const { return file != juce::File() || pack != nullptr; }

    // The picture as a file on disk, or a missing file when there is none.
    // A picture inside a pack is copied into the temporary directory only
    // when `extract` is true (the same name is reused for the same picture,
    // so asking again costs nothing); otherwise the answer for it is a
    // missing file. The caller deletes extracted copies when it quits.
    juce::File toFile (bool extract) const;

private:
    juce::File file;
    std::shared_ptr<const ZipPack> pack;
    ZipPack::Entry entry;
};

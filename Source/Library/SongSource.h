#pragma once

#include "Library/ZipPack.h"
#include "VGM/VGMLoader.h"

#include <juce_core/juce_core.h>

#include <memory>

// Where one track of a list is read from: a plain song file, or an entry of
// a ZIP pack read in place. Either is read through the same loader as a file
// opened on its own, with the same size limit and the same refusals.
//
// A source is a small value: copy it freely, and load it on any thread.
class SongSource
{
public:
    SongSource() = default;

    static SongSource fromFile (const juce::File& file);
    static SongSource fromPack (std::shared_ptr<const ZipPack> pack, const ZipPack::Entry& entry);

    // The song's file name, e.g. "01 Green Hill.vgz" (for a pack entry, the
    // last part of its path inside the pack).
    juce::String displayName() const;

    // The file name without its extension, made safe to name a file (see
    // safeFileName; "track" when nothing is left): the name of rendered files.
    juce::String baseName() const;

    // Stays the same for the same song from one run to the next: the file's
    // full path, or the pack's full path, '/' and the entry's path inside it.
    juce::String identity() const;

    // The file that holds the song: the song file, or the ZIP pack.
    juce::File container() const;

    bool isPackEntry() const { return pack != nullptr; }

    // Reads and decodes the song for the given chip rate and VGM rate scale.
    VGMLoadResult load (double chipRate, double rateScale) const;

    // The song's bytes as they are kept (the file as it is, gzip or not; a
    // pack entry unpacked), to tell songs apart by their content; null with
    // `error` set when they cannot be read.
    std::unique_ptr<juce::InputStream> openBytes (juce::String& error) const;

    // The path inside the pack (empty for a plain file).
    const juce::String& entryName() const { return entry.name; }

private:
    juce::File file;
    std::shared_ptr<const ZipPack> pack;
    ZipPack::Entry entry;
};

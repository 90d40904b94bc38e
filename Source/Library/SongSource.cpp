#include "Library/SongSource.h"

#include "VGM/RegularFile.h"

#include "Library/SafeNames.h"

SongSource SongSource::fromFile (const juce::File& f)
{
    SongSource s;
    s.file = f;
    return s;
}

SongSource SongSource::fromPack (std::shared_ptr<const ZipPack> p, const ZipPack::Entry& e)
{
    SongSource s;
    s.file = p->file();
    s.pack = std::move (p);
    s.entry = e;
    return s;
}

juce::String SongSource::displayName() const
{
    return pack != nullptr ? entry.name.fromLastOccurrenceOf ("/", false, false) : file.getFileName();
}

juce::String SongSource::baseName() const
{
    const auto name = displayName();
    return safeFileName (name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name, "track");
}

juce::String SongSource::identity() const
{
    return pack != nullptr ? file.getFullPathName() + "/" + entry.name : file.getFullPathName();
}

juce::File SongSource::container() const
{
    return file;
}

std::unique_ptr<juce::InputStream> SongSource::openBytes (juce::String& error) const
{
    if (pack == nullptr)
        return RegularFile::open (file, error);
    return pack->openEntry (entry, maxVGMContentBytes, error);
}

VGMLoadResult SongSource::load (double chipRate, double rateScale) const
{
    if (pack == nullptr)
        return loadVGMStream (file, chipRate, rateScale);

    VGMLoadResult result;
    // The entry is unpacked twice: once whole to check its size and
    // checksum, keeping nothing, then by the loader as it reads. A damaged
    // entry is refused before it plays, and no copy of the packed song is
    // held beside the song itself.
    result.error = pack->check (entry, maxVGMContentBytes);
    if (result.error.isNotEmpty())
        return result;
    const auto in = pack->openEntry (entry, maxVGMContentBytes, result.error);
    if (in == nullptr)
        return result;
    // The song is named as if it lay beside the pack, so that exports and
    // patch files take the entry's name.
    return decodeVGMStream (*in, childFile (file.getParentDirectory(), displayName()), chipRate, rateScale);
}

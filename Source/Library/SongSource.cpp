#include "Library/SongSource.h"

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
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

juce::String SongSource::identity() const
{
    return pack != nullptr ? file.getFullPathName() + "/" + entry.name : file.getFullPathName();
}

juce::File SongSource::container() const
{
    return file;
}

VGMLoadResult SongSource::load (double chipRate, double rateScale) const
{
    if (pack == nullptr)
        return loadVGMStream (file, chipRate, rateScale);

    VGMLoadResult result;
    juce::MemoryBlock bytes;
    result.error = pack->read (entry, maxVGMContentBytes, bytes);
    if (result.error.isNotEmpty())
        return result;
    // The song is named as if it lay beside the pack, so that exports and
    // patch files take the entry's name.
    return decodeVGMBytes (bytes.getData(), bytes.getSize(), file.getSiblingFile (displayName()), chipRate, rateScale);
}

#include "Library/CoverArt.h"

#include "Library/NaturalOrder.h"
#include "VGM/RegularFile.h"

namespace
{
// Pictures larger than this are not covers.
constexpr int64_t maxPictureBytes = 32 * 1024 * 1024;

bool isPicture (const juce::String& name)
{
    return name.endsWithIgnoreCase (".png") || name.endsWithIgnoreCase (".jpg") || name.endsWithIgnoreCase (".jpeg");
}

// Lower ranks win: a cover, a folder picture, any other picture.
int rankOf (const juce::String& fileName)
{
    const auto base = fileName.upToLastOccurrenceOf (".", false, false);
    if (base.equalsIgnoreCase ("cover"))
        return 0;
    if (base.equalsIgnoreCase ("folder"))
        return 1;
    return 2;
}

juce::String folderOf (const juce::String& packPath)
{
    return packPath.upToLastOccurrenceOf ("/", true, false);
}
} // namespace

CoverArt CoverArt::find (const SongSource& track)
{
    CoverArt art;
    if (! track.isPackEntry())
    {
        juce::File best;
        for (const auto& f : track.container().getParentDirectory().findChildFiles (juce::File::findFiles, false))
        {
            if (! isPicture (f.getFileName()) || ! RegularFile::is (f))
                continue;
            const int rank = rankOf (f.getFileName()), bestRank = rankOf (best.getFileName());
            if (best == juce::File() || rank < bestRank || (rank == bestRank && naturalLess (f.getFileName(), best.getFileName())))
                best = f;
        }
        art.file = best;
        return art;
    }

    juce::String error;
    auto pack = ZipPack::open (track.container(), error);
    const auto songFolder = folderOf (track.entryName());
    const ZipPack::Entry* best = nullptr;
    auto key = [&songFolder] (const ZipPack::Entry& e) {
        const int elsewhere = folderOf (e.name) == songFolder ? 0 : 1;
        return rankOf (e.name.fromLastOccurrenceOf ("/", false, false)) * 2 + elsewhere;
    };
    for (const auto& e : pack->entries())
    {
        if (! isPicture (e.name))
            continue;
        if (best == nullptr || key (e) < key (*best) || (key (e) == key (*best) && naturalLess (e.name, best->name)))
            best = &e;
    }
    if (best != nullptr)
    {
        art.entry = *best;
        art.pack = std::move (pack);
    }
    return art;
}

juce::File CoverArt::toFile (bool extract) const
{
    if (pack == nullptr)
        return file;
    if (! extract)
        return {};

    // Named after the pack (as it is now on disk) and the entry, so one
    // picture gets one copy and a changed pack a new one.
    const auto& packFile = pack->file();
    const auto identity = packFile.getFullPathName() + "/" + entry.name + "@" + juce::String (packFile.getSize()) + ":"
                          + juce::String (packFile.getLastModificationTime().toMilliseconds());
    const auto extension = entry.name.fromLastOccurrenceOf (".", true, false).toLowerCase();
    const auto copy = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("corvane-cover-" + juce::String::toHexString (identity.hashCode64()) + extension);
    if (copy.existsAsFile())
        return copy;

    juce::MemoryBlock bytes;
    if (pack->read (entry, maxPictureBytes, bytes).isNotEmpty() || bytes.isEmpty())
        return {};
    // Written beside its final name and moved into place, so that a reader
    // never sees half a picture.
    juce::TemporaryFile temporary (copy);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        return {};
    return copy;
}

juce::MemoryBlock CoverArt::readBytes (const SongSource& track, int64_t maxBytes)
{
    // Read in place: a copy taken out of a pack may be in use elsewhere.
    juce::MemoryBlock bytes;
    const auto art = find (track);
    if (art.pack != nullptr)
    {
        if (art.pack->read (art.entry, maxBytes, bytes).isNotEmpty())
            bytes.reset();
    }
    else if (art.file != juce::File())
    {
        const auto size = art.file.getSize();
        if (size <= 0 || size > maxBytes || ! art.file.loadFileAsData (bytes))
            bytes.reset();
    }
    return bytes;
}

juce::String CoverArt::placeOf (const SongSource& track)
{
    return track.isPackEntry() ? track.container().getFullPathName()
                               : track.container().getParentDirectory().getFullPathName();
}

/*
 * Turns each input into a list of playable song sources. listInput decides whether the input is a
 * folder, a playlist, a ZIP pack or a single file, and hands one ListedInput to the matching
 * lister. That lister appends tracks, adds a skipped line for each entry it leaves out, and sets
 * error when nothing is playable. Folders and packs without a playlist are sorted in natural
 * order, while playlists keep their own order. Tracks from a pack share one ZipPack through a
 * shared_ptr, so each SongSource can read its entry later. fromInputs joins the results of all
 * inputs and prefixes each problem line with its input's full path.
 */
#include "Library/TrackList.h"

#include "Library/NaturalOrder.h"
#include "Library/PlaylistText.h"
#include "VGM/RegularFile.h"

#include <algorithm>

namespace
{
// Playlists are text files of a few kilobytes; anything larger is not one.
constexpr int64_t maxPlaylistBytes = 4 * 1024 * 1024;

// The extension is compared without regard to case, so "SONGS.ZIP" also counts as a pack.
bool isZip (const juce::File& f)
{
    return f.getFileExtension().equalsIgnoreCase (".zip");
}

void sortNaturally (std::vector<SongSource>& tracks)
{
    // stable_sort keeps the directory or pack order among names that natural ordering finds equal.
    // Pack entries compare by their path inside the pack, and files compare by display name.
    std::stable_sort (tracks.begin(), tracks.end(), [] (const SongSource& a, const SongSource& b) {
        return naturalLess (a.isPackEntry() ? a.entryName() : a.displayName(), b.isPackEntry() ? b.entryName() : b.displayName());
    });
}

// A path inside a pack with "." and ".." resolved; false when it climbs out.
bool normalisePackPath (const juce::String& path, juce::String& out)
{
    // Worked example: "a/./b/../c.vgm" gives the tokens a, ., b, .., c.vgm and ends as "a/c.vgm".
    // "../x" fails because parts is still empty when ".." comes. Empty tokens from "//" or a
    // leading "/" are dropped, so "/a" becomes "a".
    juce::StringArray parts;
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            if (parts.isEmpty())
                return false;
            parts.remove (parts.size() - 1);
            continue;
        }
        parts.add (part);
    }
    out = parts.joinIntoString ("/");
    return true;
}

// A file named in a playlist; on a case-sensitive file system a playlist
// written elsewhere may spell a name in another letter case.
juce::File findListedFile (const juce::File& folder, const juce::String& path)
{
    // "./" keeps a leading '~' a name in the folder, not a home folder.
    const auto direct = path.startsWithChar ('/') ? juce::File (path) : folder.getChildFile ("./" + path);
    // The spelling as written wins whenever it exists; the siblings are scanned only when it is
    // missing.
    if (direct.existsAsFile())
        return direct;
    const auto parent = direct.getParentDirectory();
    // Only the last path component is matched without case, and only among files directly in that
    // parent. The first match in findChildFiles order is returned.
    if (parent.isDirectory())
        for (const auto& candidate : parent.findChildFiles (juce::File::findFiles, false))
            if (candidate.getFileName().equalsIgnoreCase (direct.getFileName()))
                return candidate;
    // The path as written is returned when nothing matches, so the caller reports the problem
    // under the name the playlist used.
    return direct;
}

void listFolder (ListedInput& result)
{
    // Only direct children are listed, and each is first judged by its name through
    // hasSongExtension.
    for (const auto& f : result.input.findChildFiles (juce::File::findFiles, false))
    {
        if (! hasSongExtension (f.getFileName()))
            continue;
        // An empty problem means the file can be listed; otherwise the cause is recorded in
        // skipped next to the file name.
        const auto problem = RegularFile::problem (f);
        if (problem.isEmpty())
            result.tracks.push_back (SongSource::fromFile (f));
        else
            result.skipped.add (f.getFileName() + ": " + problem);
    }
    sortNaturally (result.tracks);
    // error is set only when no track was found; the skipped lines stay alongside it.
    if (result.tracks.empty())
        result.error = "no .vgm or .vgz song in the folder";
}

bool readPlaylistText (const juce::File& file, juce::String& text, juce::String& error)
{
    juce::MemoryBlock bytes;
    // At most maxPlaylistBytes are read; a larger file fails with the given message, and error
    // receives the cause.
    if (! RegularFile::read (file, maxPlaylistBytes, "too large for a playlist", bytes, error))
        return false;
    text = decodeListText (bytes.getData(), bytes.getSize());
    return true;
}

void listPlaylist (ListedInput& result)
{
    juce::String text;
    if (! readPlaylistText (result.input, text, result.error))
        return;
    // Relative paths in the playlist resolve against the playlist's own folder, not the working
    // directory.
    const auto folder = result.input.getParentDirectory();
    const auto paths = parsePlaylist (text);
    for (const auto& path : paths)
    {
        const auto file = findListedFile (folder, path);
        const auto problem = RegularFile::problem (file);
        // The file's problem is checked before its extension, so a missing song is reported as not
        // found. Only the "file not found" wording is shortened; any other problem passes through
        // unchanged.
        if (problem.isNotEmpty())
            result.skipped.add (path + ": " + (problem == "file not found" ? juce::String ("not found") : problem));
        else if (! hasSongExtension (file.getFileName()))
            result.skipped.add (path + ": not a .vgm or .vgz song");
        else
            result.tracks.push_back (SongSource::fromFile (file));
    }
    // Tells apart a playlist that names no paths from one whose paths all failed.
    if (result.tracks.empty())
        result.error = paths.isEmpty() ? "the playlist is empty" : "none of the playlist's songs can be found";
}

// The pack's playlist: the one named like the pack, else the first in
// natural order of their paths.
const ZipPack::Entry* choosePackPlaylist (const ZipPack& pack)
{
    // These are pointers into the pack's entry vector, so they stay valid for as long as the pack
    // lives.
    std::vector<const ZipPack::Entry*> lists;
    for (const auto& e : pack.entries())
        if (hasPlaylistExtension (e.name))
            lists.push_back (&e);
    if (lists.empty())
        return nullptr;
    const auto packName = pack.file().getFileNameWithoutExtension();
    // Only the file name without its extension is compared, ignoring case, against the pack's
    // name. For example, "disc/SONIC.m3u" in "Sonic.zip" matches. The first match in directory
    // order wins.
    for (const auto* e : lists)
    {
        const auto fileName = e->name.fromLastOccurrenceOf ("/", false, false);
        if (fileName.upToLastOccurrenceOf (".", false, false).equalsIgnoreCase (packName))
            return e;
    }
    // lists is non-empty here, so min_element returns a real element: the playlist whose path
    // sorts first in natural order.
    return *std::min_element (lists.begin(), lists.end(),
                              [] (const ZipPack::Entry* a, const ZipPack::Entry* b) { return naturalLess (a->name, b->name); });
}

void listPackPlaylist (ListedInput& result, const std::shared_ptr<const ZipPack>& pack, const ZipPack::Entry& list)
{
    juce::MemoryBlock bytes;
    // read returns an empty string on success and the cause otherwise.
    const auto cause = pack->read (list, maxPlaylistBytes, bytes);
    if (cause.isNotEmpty())
    {
        result.error = list.name + ": " + cause;
        return;
    }
    // The folder keeps its trailing slash ("music/list.m3u" gives "music/"), so folder + path
    // joins directly. At the pack root the folder is empty.
    const auto folder = list.name.containsChar ('/') ? list.name.upToLastOccurrenceOf ("/", true, false) : juce::String();
    const auto paths = parsePlaylist (decodeListText (bytes.getData(), bytes.getSize()));
    for (const auto& path : paths)
    {
        juce::String name;
        const ZipPack::Entry* entry = nullptr;
        // A leading "/" means the path starts at the pack root, because normalisePackPath drops
        // the empty first token. A path that climbs above the root leaves entry null and is
        // reported as not in the pack.
        if (normalisePackPath (path.startsWithChar ('/') ? path : folder + path, name))
            entry = pack->find (name);
        if (entry == nullptr)
            result.skipped.add (path + ": not in the pack");
        else if (! hasSongExtension (entry->name))
            result.skipped.add (path + ": not a .vgm or .vgz song");
        else
            result.tracks.push_back (SongSource::fromPack (pack, *entry));
    }
    if (result.tracks.empty())
        result.error = list.name + (paths.isEmpty() ? ": the playlist is empty" : ": none of the playlist's songs is in the pack");
}

void listPack (ListedInput& result)
{
    // open returns a pack even when it fails, so the error string is checked instead of the
    // pointer.
    const auto pack = ZipPack::open (result.input, result.error);
    if (result.error.isNotEmpty())
        return;
    // A damaged directory is not fatal here: the entries read before the damage are still used,
    // and the cause goes into skipped.
    if (pack->damage().isNotEmpty())
        result.skipped.add (pack->damage());
    // A playlist inside the pack alone decides which tracks are listed and in what order; songs it
    // does not name are left out.
    if (const auto* list = choosePackPlaylist (*pack))
    {
        listPackPlaylist (result, pack, *list);
        return;
    }
    // Without a playlist, every entry with a song name is listed, at any depth in the pack.
    for (const auto& e : pack->entries())
        if (hasSongExtension (e.name))
            result.tracks.push_back (SongSource::fromPack (pack, e));
    sortNaturally (result.tracks);
    if (result.tracks.empty())
        result.error = "no .vgm or .vgz song in the pack";
}
} // namespace

ListedInput listInput (const juce::File& input)
{
    ListedInput result;
    result.input = input;
    // A FIFO, a device or a socket is never opened: reading it could wait
    // for ever or never end. A missing file is left to the steps below,
    // which name what was looked for.
    const auto problem = RegularFile::problem (input);
    // A directory goes on whatever problem is reported. A missing path also goes on, so that the
    // lister or the single-file case names what was looked for.
    if (problem.isNotEmpty() && problem != "file not found" && ! input.isDirectory())
    {
        result.error = problem;
        return result;
    }
    if (input.isDirectory())
    {
        result.kind = ListedInput::Kind::folder;
        listFolder (result);
    }
    else if (hasPlaylistExtension (input.getFileName()))
    {
        result.kind = ListedInput::Kind::playlist;
        listPlaylist (result);
    }
    else if (isZip (input))
    {
        result.kind = ListedInput::Kind::pack;
        listPack (result);
    }
    else
    {
        // Any other input, including a missing path, becomes one track; loading it decides whether
        // it is a song.
        result.tracks.push_back (SongSource::fromFile (input));
    }
    return result;
}

// Inputs keep their order, and each input's tracks follow those of the one before. Every lister
// above sets error only when it has no tracks, so a failed input adds only its problem lines.
TrackList TrackList::fromInputs (const juce::Array<juce::File>& inputs)
{
    TrackList list;
    for (const auto& input : inputs)
    {
        auto listed = listInput (input);
        for (const auto& line : listed.skipped)
            list.problems.add (input.getFullPathName() + ": " + line);
        if (! listed.ok())
            list.problems.add (input.getFullPathName() + ": " + listed.error);
        list.tracks.insert (list.tracks.end(), listed.tracks.begin(), listed.tracks.end());
    }
    return list;
}

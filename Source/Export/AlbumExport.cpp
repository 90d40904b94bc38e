/*
 * Exports a batch of songs as audio files, measuring each track's loudness while it renders and,
 * once all are rendered, tagging them and putting them in place group by group. render runs once
 * per track index: it wraps the caller's listener so that output 0 feeds a fresh meter, renders to
 * temporary files, and copies the song's GD3 info into that track's slot. finish then takes the
 * groups in the order they first appear, combines the meters of each group's successfully rendered
 * members into an album loudness, and writes tags. Depending on settings.album, it then either
 * replaces each file's own targets or moves the files into an album folder with an M3U8 playlist
 * and a cover.
 */
#include "Export/AlbumExport.h"

#include "Export/AlbumNaming.h"
#include "Export/TagWriter.h"

#include <map>
#include <set>

// Per-track state that render fills in and finishGroup reads; the meter stays null until render
// runs for that index.
struct AlbumExport::Slot
{
    std::unique_ptr<LoudnessMeter> meter;
    PendingExport pending;
    VGMInfo info;
    bool hasTags = false; // the song has a readable GD3 block
};

namespace
{
// Measures the mix on its way to the file and passes everything on.
class MeasuringListener : public RenderListener
{
public:
    MeasuringListener (RenderListener& inner, LoudnessMeter& m) : next (inner), meter (m) {}

    void renderStarted (int64_t needed) override { next.renderStarted (needed); }
    void batchStarted (int64_t batch, int64_t needed) override { next.batchStarted (batch, needed); }
    void batchWritten (int64_t batch, int64_t needed) override { next.batchWritten (batch, needed); }
    bool shouldCancel() override { return next.shouldCancel(); }
    void chipDiagnostic (const char* line) override { next.chipDiagnostic (line); }

    // Only output 0 is measured. Its frames reach the meter before the inner listener sees them,
    // and the other outputs pass through unmeasured.
    void framesRendered (int output, const float* left, const float* right, int numFrames) override
    {
        if (output == 0)
            meter.addFrames (left, right, numFrames);
        next.framesRendered (output, left, right, numFrames);
    }

private:
    RenderListener& next;
    LoudnessMeter& meter;
};

struct Cover
{
    juce::MemoryBlock bytes;
    juce::String mimeType, extension;
};

// The track's picture, when it is a PNG or JPEG.
Cover coverOf (const AlbumExport::Track& track)
{
    Cover cover;
    if (track.readCover == nullptr)
        return cover;
    cover.bytes = track.readCover();
    const auto* b = static_cast<const uint8_t*> (cover.bytes.getData());
    const auto size = cover.bytes.getSize();
    // The format is recognised by its leading bytes: the PNG signature or the JPEG start-of-image
    // marker. Any other picture yields an empty Cover, so it is neither embedded nor written
    // beside the tracks.
    if (size > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return { cover.bytes, "image/png", ".png" };
    if (size > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return { cover.bytes, "image/jpeg", ".jpg" };
    return {};
}

// The Japanese name is used only when asked for and not blank after trimming; otherwise the
// trimmed English name is used, which may be empty.
juce::String pick (bool japanese, const juce::String& english, const juce::String& japaneseName)
{
    return japanese && japaneseName.trim().isNotEmpty() ? japaneseName.trim() : english.trim();
}

// Writes `text` as a new file under a name no file has yet.
bool writeNewFile (const juce::File& folder, const juce::String& base, const juce::String& extension, const void* data,
                   size_t size, std::set<juce::String>& taken)
{
    // The data goes first to a hidden temporary file in the target folder and is then moved under
    // a free name, trying up to 100 names. When every attempt fails, false is returned and the
    // temporary is removed with the TemporaryFile.
    juce::TemporaryFile temporary (folder.getChildFile (base + extension), juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (data, size))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt)
        if (AlbumNaming::moveWithoutReplacing (temporary.getFile(), AlbumNaming::freeFile (folder, base, extension, taken)))
            return true;
    return false;
}
} // namespace

// One empty slot per track, so slot indices match track indices.
AlbumExport::AlbumExport (const AlbumExportSettings& s, std::vector<Track> t) : settings (s), tracks (std::move (t))
{
    for (size_t i = 0; i < tracks.size(); ++i)
        slots.push_back (std::make_unique<Slot>());
}

AlbumExport::~AlbumExport() = default;

RenderResult AlbumExport::render (size_t index, Engine& engine, const juce::File& song, const juce::File& folder,
                                  RenderListener& listener)
{
    Slot& slot = *slots[index];
    // Each render starts a new meter, so rendering an index again restarts its measurement.
    slot.meter = std::make_unique<LoudnessMeter> (settings.audio.sampleRate);
    MeasuringListener measuring (listener, *slot.meter);
    slot.pending = renderAudioToTemporaries (engine, settings.audio, song, folder, measuring);
    slot.meter->finish();
    // Tags come from the song the engine holds after rendering; without track info, info and
    // hasTags keep what they held before.
    const VGMStream* played = engine.control().song();
    if (played != nullptr && played->file != nullptr && played->file->trackInfo != nullptr)
    {
        slot.info = *played->file->trackInfo;
        slot.hasTags = played->file->gd3State == VGMFile::GD3State::ok;
    }
    return slot.pending.result;
}

std::vector<std::pair<size_t, juce::String>> AlbumExport::finish()
{
    std::vector<std::pair<size_t, juce::String>> failures;
    std::vector<juce::String> order;
    std::map<juce::String, std::vector<size_t>> groups;
    // std::map orders groups by key, so `order` keeps their first appearance instead. For example,
    // groups B, A, B give order B, A, with B holding tracks 0 and 2.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (groups.count (tracks[i].group) == 0)
            order.push_back (tracks[i].group);
        groups[tracks[i].group].push_back (i);
    }
    for (const auto& key : order)
        finishGroup (groups[key], failures);
    return failures;
}

void AlbumExport::finishGroup (const std::vector<size_t>& members, std::vector<std::pair<size_t, juce::String>>& failures)
{
    const bool japanese = settings.japaneseTags;
    // Only successful renders count toward album loudness and naming; a group with none produces
    // no folder and no files.
    std::vector<size_t> rendered;
    std::vector<LoudnessMeter*> meters;
    for (auto i : members)
        if (slots[i]->pending.result.ok())
        {
            rendered.push_back (i);
            meters.push_back (slots[i]->meter.get());
        }
    if (rendered.empty())
        return;
    const auto albumLoudness = LoudnessMeter::combined (meters);

    // The album's game and system: the first song that names them.
    juce::String game, system;
    // Game and system are filled independently, so they may come from different songs, and
    // untagged songs are skipped.
    for (auto i : rendered)
    {
        const auto& info = slots[i]->info;
        if (! slots[i]->hasTags)
            continue;
        if (game.isEmpty())
            game = pick (japanese, info.gameName, info.gameNameJapanese);
        if (system.isEmpty())
            system = pick (japanese, info.systemName, info.systemNameJapanese);
    }

    juce::File folder;
    std::set<juce::String> taken;
    const auto& first = tracks[members.front()];
    const auto folderBase = AlbumNaming::folderName (game, system, first.groupName);
    if (settings.album)
    {
        folder = first.albumRoot.getChildFile (folderBase);
        const auto made = folder.createDirectory();
        // A folder that cannot be made is reported for every rendered member of the group, and the
        // group stops there.
        if (made.failed())
        {
            for (auto i : rendered)
                failures.emplace_back (i, "cannot create " + folder.getFullPathName() + ": " + made.getErrorMessage());
            return;
        }
    }

    // Covers are read once per place. albumCover can point into this map because std::map
    // insertions leave existing elements where they are.
    std::map<juce::String, Cover> covers; // by the folder or pack the song is in
    const Cover* albumCover = nullptr;
    juce::String playlist = "#EXTM3U\n";
    const int total = (int) members.size();
    // Positions count every member, including failed ones, so three members with the second
    // failing are tagged 1 of 3 and 3 of 3.
    for (int position = 1; position <= total; ++position)
    {
        const size_t i = members[(size_t) position - 1];
        Slot& slot = *slots[i];
        if (! slot.pending.result.ok())
            continue;
        const auto& info = slot.info;
        const auto& track = tracks[i];

        if (covers.count (track.coverPlace) == 0)
            covers[track.coverPlace] = coverOf (track);
        const Cover& cover = covers[track.coverPlace];
        if (albumCover == nullptr && ! cover.bytes.isEmpty())
            albumCover = &cover;

        TrackTags tags;
        // Falls back to the track's own name when there are no tags or the tagged title is blank.
        tags.title = slot.hasTags ? pick (japanese, info.trackName, info.trackNameJapanese) : juce::String();
        if (tags.title.isEmpty())
            tags.title = track.name;
        if (slot.hasTags)
        {
            tags.album = pick (japanese, info.gameName, info.gameNameJapanese);
            tags.artist = pick (japanese, info.author, info.authorJapanese);
            tags.date = info.releaseDate.trim();
            const auto songSystem = pick (japanese, info.systemName, info.systemNameJapanese);
            const auto ripper = info.convertedBy.trim();
            // Both parts give "system, ripped by X"; only a ripper gives "Ripped by X"; only a
            // system gives the system alone.
            if (songSystem.isNotEmpty() && ripper.isNotEmpty())
                tags.comment = songSystem + ", ripped by " + ripper;
            else
                tags.comment = songSystem.isNotEmpty() ? songSystem : ripper.isNotEmpty() ? "Ripped by " + ripper : juce::String();
        }
        // Only album exports get a fallback album: the group's game, otherwise the group name.
        if (tags.album.isEmpty() && settings.album)
            tags.album = game.isNotEmpty() ? game : first.groupName;
        tags.genre = "Video Game Music";
        tags.encoder = juce::String ("Corvane ") + CORVANE_VERSION;
        tags.trackNumber = position;
        tags.trackTotal = total;
        tags.trackLoudness = slot.meter->result();
        tags.albumLoudness = albumLoudness;
        // Copying an empty block passes a null pointer to memcpy in the
        // framework's MemoryBlock; without a cover there is nothing to copy.
        if (cover.bytes.getSize() > 0)
            tags.picture = cover.bytes;
        tags.pictureMimeType = cover.mimeType;

        // Tags are written into the first pending file, which is the one moved or replaced below.
        const auto finished = slot.pending.files.front()->getFile();
        const auto written = writeTrackTags (finished, settings.audio.format, tags);
        if (written.failed())
        {
            failures.emplace_back (i, written.getErrorMessage());
            continue;
        }

        // Outside album mode, each file goes to its own targets and no playlist or cover is
        // written.
        if (! settings.album)
        {
            const auto replaced = slot.pending.replaceTargets();
            if (replaced.failed())
                failures.emplace_back (i, replaced.getErrorMessage());
            continue;
        }

        const auto base = AlbumNaming::trackBaseName (position, total, AlbumNaming::safeFileName (tags.title, track.name));
        const auto extension = audioFileExtension (settings.audio.format);
        juce::File target;
        bool moved = false;
        // Each attempt asks freeFile for a name; a move can still fail if the name is taken in
        // between, so up to 100 names are tried.
        for (int attempt = 0; attempt < 100 && ! moved; ++attempt)
        {
            target = AlbumNaming::freeFile (folder, base, extension, taken);
            moved = AlbumNaming::moveWithoutReplacing (finished, target);
        }
        if (! moved)
        {
            // The message names the last name tried.
            failures.emplace_back (i, "cannot name " + target.getFullPathName());
            continue;
        }
        // The duration is rounded to whole seconds, and the artist prefix appears only when there
        // is an artist. The bare file name works because the playlist sits in the same folder.
        playlist << "#EXTINF:" << (int) std::lround (slot.pending.result.seconds()) << ","
                 << (tags.artist.isNotEmpty() ? tags.artist + " - " : juce::String()) << tags.title << "\n"
                 << target.getFileName() << "\n";
    }

    if (! settings.album)
        return;
    const auto text = playlist.toStdString();
    // The playlist is named after the folder and gets a free name like the tracks do.
    writeNewFile (folder, folderBase, ".m3u8", text.data(), text.size(), taken);
    // The cover beside the tracks; one that is already there stays.
    if (albumCover != nullptr && ! folder.getChildFile ("cover" + albumCover->extension).exists())
        writeNewFile (folder, "cover", albumCover->extension, albumCover->bytes.getData(), albumCover->bytes.getSize(), taken);
}

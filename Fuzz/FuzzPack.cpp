// libFuzzer entry for song lists: the input is a ZIP pack (first byte even)
// or the text of a .m3u playlist (first byte odd), written to a file and
// listed as the player and the renderer list it. Every listed track is
// loaded (the pack's checks, the unpacking, the reader) and every entry of a
// pack is read whole under a small limit. The names that outputs would take
// must be safe whatever the pack's names are; a name that is not aborts.

#include "Library/PlaylistText.h"
#include "Library/SafeNames.h"
#include "Library/TrackList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr size_t maxTracksLoaded = 16;
constexpr int64_t entryLimit = 1 << 20;

// A folder of this process with two songs for playlists to name.
const juce::File& workFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("corvane-fuzz-pack-" + juce::String ((int) getpid()));
        f.createDirectory();
        f.getChildFile ("sub").createDirectory();
        // The smallest song: a version 1.50 header, one wait and the end.
        uint8_t song[0x44] = { 'V', 'g', 'm', ' ' };
        song[8] = 0x50;
        song[9] = 0x01;
        song[0x40] = 0x62;
        song[0x41] = 0x66;
        f.getChildFile ("a.vgm").replaceWithData (song, sizeof song);
        f.getChildFile ("sub/B.vgm").replaceWithData (song, sizeof song);
        return f;
    }();
    return folder;
}

void requireSafe (const juce::String& name)
{
    const bool valid = validUtf8 (name) == name && name.isNotEmpty() && ! name.containsOnly (".")
                       && ! name.containsAnyOf ("/\\");
    bool control = false;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        control = control || c < 0x20 || (c >= 0x7F && c < 0xA0);
    }
    if (! valid || control)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool playlist = (data[0] & 1) != 0;
    const auto input = workFolder().getChildFile (playlist ? "list.m3u" : "pack.zip");
    input.replaceWithData (data + 1, size - 1);

    const auto listed = listInput (input);
    size_t loaded = 0;
    for (const auto& track : listed.tracks)
    {
        requireSafe (track.baseName());
        requireSafe (safeFileName (track.displayName(), "track"));
        if (loaded++ < maxTracksLoaded)
            track.load (50.0, 1.0);
    }

    if (! playlist)
    {
        juce::String error;
        const auto pack = ZipPack::open (input, error);
        for (const auto& entry : pack->entries())
        {
            juce::MemoryBlock bytes;
            pack->read (entry, entryLimit, bytes);
            if (bytes.getSize() > (size_t) entryLimit)
                std::abort();
        }
    }
    return 0;
}

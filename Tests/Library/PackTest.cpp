/*
 * Lists and loads songs from ZIP packs through listInput and ZipPack, including packs written or
 * patched by hand to be damaged or to lie about sizes. Playlists inside the pack, or else natural
 * order, decide the tracks. Entries that cannot be listed land in skipped with a reason, and
 * failures on load come back as error text. The helpers build tagged songs, collect display names,
 * and find or overwrite little-endian fields in the raw bytes so single ZIP fields can be altered.
 */
#include "Library/TrackList.h"
#include "Library/ZipPack.h"
#include "Support/PackFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds a song with one PSG write and a wait of samples, tagged with title so a load can be
// matched back to its entry.
std::vector<uint8_t> songOf (uint32_t samples, const char* title)
{
    VgmBuilder::Tags tags;
    tags.trackName = title;
    return VgmBuilder().psg (0x90).wait (samples).tags (tags).build();
}

std::vector<std::string> namesOf (const ListedInput& listed)
{
    std::vector<std::string> names;
    for (const auto& t : listed.tracks)
        names.push_back (t.displayName().toStdString());
    return names;
}

// Writes value low byte first at offset at; the caller must keep at + 4 within the block.
void putLittleEndian32 (juce::MemoryBlock& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) (value >> (8 * i));
}

// Returns the offset of the first four bytes that read as signature in little-endian order, or
// npos if there are none.
size_t findSignature (const juce::MemoryBlock& bytes, uint32_t signature)
{
    const auto* p = static_cast<const uint8_t*> (bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if ((uint32_t) (p[i] | p[i + 1] << 8 | p[i + 2] << 16 | (uint32_t) p[i + 3] << 24) == signature)
            return i;
    return std::string::npos;
}
} // namespace

TEST (PackList, PlaysThePacksPlaylistInItsOrderWithPathsRelativeToIt)
{
    TempFolder dir;
    // The playlist uses CRLF line ends and '#' lines, and names entries relative to its own
    // folder. It reaches 01 Title through a backslash path that leaves and re-enters Sonic. Its
    // readme and the absent Gone.vgz end up in skipped in playlist order, while cover.jpg, never
    // listed, is simply not a track.
    const auto pack = writePack (dir.file ("Sonic.zip"),
                                 { { "Sonic/01 Title.vgz", VgmBuilder::gzip (songOf (441, "Title")) },
                                   { "Sonic/02 Green Hill.vgm", songOf (882, "Green Hill"), false },
                                   { "Sonic/10 Ending.vgz", VgmBuilder::gzip (songOf (441, "Ending")) },
                                   { "Sonic/Sonic.m3u", textBytes ("#EXTM3U\r\n#EXTINF:90,Ending\r\n10 Ending.vgz\r\n02 Green Hill.vgm\r\n"
                                                                   "..\\Sonic\\01 Title.vgz\r\nreadme.txt\r\nGone.vgz\r\n") },
                                   { "Sonic/readme.txt", textBytes ("ripped by someone") },
                                   { "Sonic/cover.jpg", textBytes ("not really a picture") } });

    const auto listed = listInput (pack);
    // ok is asserted first, so a failed listing shows its error instead of a cascade of
    // mismatches.
    ASSERT_TRUE (listed.ok()) << listed.error;
    EXPECT_EQ (listed.kind, ListedInput::Kind::pack);
    EXPECT_EQ (namesOf (listed), (std::vector<std::string> { "10 Ending.vgz", "02 Green Hill.vgm", "01 Title.vgz" }));
    EXPECT_EQ (listed.skipped, juce::StringArray ({ "readme.txt: not a .vgm or .vgz song", "Gone.vgz: not in the pack" }));

    // Each track is read in place, through the loader, deflated or stored.
    const auto& ending = listed.tracks[0];
    // A packed track is identified by the pack's full path followed by its path inside the pack.
    EXPECT_EQ (ending.identity(), pack.getFullPathName() + "/Sonic/10 Ending.vgz");
    EXPECT_EQ (ending.baseName(), "10 Ending");
    for (const auto& track : listed.tracks)
    {
        auto loaded = track.load (53266, 1);
        ASSERT_TRUE (loaded.ok()) << loaded.error;
        // The title tag is the base name after its first space, e.g. "10 Ending" gives "Ending",
        // which proves each load read the right entry.
        EXPECT_EQ (loaded.stream->file->trackInfo->trackName, track.baseName().fromFirstOccurrenceOf (" ", false, false));
    }
    auto stored = listed.tracks[1].load (53266, 1);
    EXPECT_EQ (stored.stream->file->trackInfo->totalSamples, 882u);
    EXPECT_EQ (stored.stream->file->file.getFileName(), "02 Green Hill.vgm");
    // Only the pack itself is in the folder afterwards, so loading unpacks nothing to disk.
    EXPECT_EQ (dir.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1) << "nothing unpacked to disk";
}

TEST (PackList, WithoutAPlaylistAllSongsInNaturalOrderOfTheirPaths)
{
    TempFolder dir;
    // The upper-case .VGM still counts as a song, while the text file and the folder entry scans/
    // give no track. The order is 1, 2, 10 by value, not by text.
    const auto pack = writePack (dir.file ("pack.zip"), { { "10 C.vgz", VgmBuilder::gzip (songOf (441, "C")) },
                                                          { "2 B.VGM", songOf (441, "B") },
                                                          { "1 A.vgz", VgmBuilder::gzip (songOf (441, "A")) },
                                                          { "info.txt", textBytes ("x") },
                                                          { "scans/", {} } });
    EXPECT_EQ (namesOf (listInput (pack)), (std::vector<std::string> { "1 A.vgz", "2 B.VGM", "10 C.vgz" }));

    const auto noSongs = writePack (dir.file ("art.zip"), { { "front.png", textBytes ("x") } });
    // A pack that has entries but no songs is an error rather than an empty list.
    EXPECT_EQ (listInput (noSongs).error, "no .vgm or .vgz song in the pack");
}

TEST (PackList, OfSeveralPlaylistsTheOneNamedLikeThePackElseTheFirstByName)
{
    TempFolder dir;
    const std::vector<PackEntry> songs { { "a.vgm", songOf (441, "a") }, { "b.vgm", songOf (441, "b") }, { "c.vgm", songOf (441, "c") } };
    // In the first case ALBUM.m3u8 matches Album.zip despite case and extension, and it is taken
    // over z.m3u and b.m3u. In the second no list matches the pack, so "list 9" comes first by
    // natural order and its two LF-separated lines give the tracks.
    const struct
    {
        const char* packName;
        std::vector<PackEntry> lists;
        std::vector<std::string> tracks;
    } cases[] = {
        { "Album.zip", { { "z.m3u", textBytes ("a.vgm") }, { "ALBUM.m3u8", textBytes ("b.vgm") }, { "b.m3u", textBytes ("c.vgm") } }, { "b.vgm" } },
        { "Other.zip", { { "list 10.m3u", textBytes ("a.vgm") }, { "list 9.m3u", textBytes ("c.vgm\nb.vgm") } }, { "c.vgm", "b.vgm" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.packName);
        // A copy of the songs with this case's playlists appended, so each pack starts from the
        // same entries.
        auto entries = songs;
        entries.insert (entries.end(), c.lists.begin(), c.lists.end());
        EXPECT_EQ (namesOf (listInput (writePack (dir.file (c.packName), entries))), c.tracks);
    }
}

TEST (PackList, AnEntryOfHostileSizeIsRefusedWithoutBeingUnpacked)
{
    TempFolder dir;
    const auto song = songOf (441, "small");
    const auto size = (uint32_t) song.size();
    // Each case lies in one size field. Two claim more unpacked bytes than a song may hold, one of
    // them by a single byte over 256 MiB, and the third claims 4 GiB of stored data.
    const struct
    {
        const char* name;
        uint32_t declaredCompressed, declaredUncompressed;
    } lies[] = {
        { "huge.vgm", size, 0xFFFFFFF0u },            // 4 GiB unpacked
        { "past limit.vgm", size, 256u * 1024 * 1024 + 1 }, // one byte more than a song may hold
        { "huge stored.vgm", 0xFFFFFFF0u, size },      // 4 GiB of stored data
    };
    for (const auto& lie : lies)
    {
        SCOPED_TRACE (lie.name);
        const auto pack = dir.write (juce::String (lie.name) + ".zip", handMadePack (lie.name, song, lie.declaredCompressed, lie.declaredUncompressed));
        const auto listed = listInput (pack);
        // The lie does not stop listing; the entry still appears and is refused only when loaded.
        ASSERT_EQ (listed.tracks.size(), 1u) << listed.error;
        const auto loaded = listed.tracks[0].load (53266, 1);
        EXPECT_FALSE (loaded.ok());
        EXPECT_TRUE (loaded.error.startsWith ("too large")) << loaded.error;
    }

    // Told the truth, the same bytes are a song.
    const auto honest = listInput (dir.write ("honest.zip", handMadePack ("honest.vgm", song, size, size)));
    ASSERT_EQ (honest.tracks.size(), 1u);
    EXPECT_TRUE (honest.tracks[0].load (53266, 1).ok());
}

TEST (PackList, AnEntryThatUnpacksPastTheLimitStopsThere)
{
    // A deflated entry whose directory claims 100 bytes while it unpacks to
    // 64 KiB: reading stops at the limit instead of following the data.
    TempFolder dir;
    const auto pack = writePack (dir.file ("bomb.zip"), { { "bomb.vgm", std::vector<uint8_t> (65536, 0) } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (pack.loadFileAsData (bytes));
    // This is the first central directory record. Offset 24 within it holds the entry's
    // uncompressed size, overwritten here to claim 100 bytes.
    const auto directory = findSignature (bytes, 0x02014b50);
    ASSERT_NE (directory, std::string::npos);
    putLittleEndian32 (bytes, directory + 24, 100);
    pack.replaceWithData (bytes.getData(), bytes.getSize());

    juce::String error;
    const auto zip = ZipPack::open (pack, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (zip->entries().size(), 1u);
    EXPECT_EQ (zip->entries()[0].uncompressedSize, 100u);
    juce::MemoryBlock out;
    // With a 4096-byte limit the read stops there: the error names the limit, and out holds no
    // more than the limit.
    EXPECT_EQ (zip->read (zip->entries()[0], 4096, out), "too large: unpacks to more than 4096 bytes");
    EXPECT_LE (out.getSize(), 4096u);
    // Within the limit the whole entry is read, and then its size is found
    // to differ from the directory's: the pack is damaged.
    EXPECT_EQ (zip->read (zip->entries()[0], 65536, out), "damaged ZIP file: the entry unpacks to 65536 bytes, its directory says 100");
    // On this failure out is left empty rather than holding the data already unpacked.
    EXPECT_EQ (out.getSize(), 0u);
}

TEST (PackList, ADamagedPackIsAnErrorNotACrash)
{
    TempFolder dir;
    const auto song = songOf (441, "x");
    const auto good = handMadePack ("x.vgm", song, (uint32_t) song.size(), (uint32_t) song.size());
    // Copies good with the end record's directory size (offset 12) and directory offset (offset
    // 16) replaced. The code takes that record to be the last 22 bytes, which holds when the
    // archive has no comment.
    auto withDirectory = [&good] (uint32_t size, uint32_t offset) {
        auto bytes = good;
        const size_t end = bytes.size() - 22;
        for (int i = 0; i < 4; ++i)
        {
            bytes[end + 12 + (size_t) i] = (uint8_t) (size >> (8 * i));
            bytes[end + 16 + (size_t) i] = (uint8_t) (offset >> (8 * i));
        }
        return bytes;
    };
    // The 40-byte cut loses the end record, so it reads as no ZIP at all. 46 is the size of one
    // bare directory record, placed far past the end. A directory size of 0x7FFFFFFF brings the
    // too-many-entries refusal.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        { "empty.zip", {}, "not a ZIP file" },
        { "text.zip", textBytes ("this is no zip file at all, just words"), "not a ZIP file" },
        { "cut.zip", std::vector<uint8_t> (good.begin(), good.begin() + 40), "not a ZIP file" },
        { "outside.zip", withDirectory (46, 0x7FFFFFFF), "damaged ZIP file: its directory lies outside the file" },
        { "huge.zip", withDirectory (0x7FFFFFFF, 0), "the ZIP file lists too many entries" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pack = dir.write (c.name, c.bytes);
        // create leaves an existing file alone and makes sure empty.zip exists even if writing no
        // bytes left none.
        pack.create(); // an empty one too
        const auto listed = listInput (pack);
        EXPECT_EQ (listed.error, c.error);
        EXPECT_TRUE (listed.tracks.empty());
    }
    // A missing path is reported apart from a damaged one.
    EXPECT_EQ (listInput (dir.file ("absent.zip")).error, "file not found");
}

TEST (PackList, DamagedBytesAnywhereInAPackAreReadSafely)
{
    // Every byte of a small pack flipped in turn, then random bytes
    // scrambled: listing and loading must end with tracks or an error, never
    // a crash (this test earns its keep under the address sanitizer).
    TempFolder dir;
    const auto original = writePack (dir.file ("pack.zip"), { { "a/01 x.vgz", VgmBuilder::gzip (songOf (441, "x")) },
                                                              { "a/02 y.vgm", songOf (441, "y"), false },
                                                              { "a/pack.m3u", textBytes ("01 x.vgz\n02 y.vgm\n") } });
    juce::MemoryBlock good;
    ASSERT_TRUE (original.loadFileAsData (good));
    juce::Random random (20240101);
    const auto damaged = dir.file ("damaged.zip");
    // The first good.getSize() rounds invert one byte each, in order. The 300 rounds after that
    // set four random positions to random values. The fixed seed makes any failing round
    // reproducible.
    for (size_t round = 0; round < good.getSize() + 300; ++round)
    {
        juce::MemoryBlock bytes (good);
        if (round < good.getSize())
            bytes[round] = (char) (bytes[round] ^ 0xFF);
        else
            for (int k = 0; k < 4; ++k)
                bytes[(size_t) random.nextInt ((int) bytes.getSize())] = (char) random.nextInt (256);
        damaged.replaceWithData (bytes.getData(), bytes.getSize());
        const auto listed = listInput (damaged);
        // The pack holds two songs, so damage may lose tracks but never add them. Each surviving
        // track is loaded only to see that the call returns.
        EXPECT_LE (listed.tracks.size(), 2u);
        for (const auto& track : listed.tracks)
            track.load (53266, 1);
    }
}

TEST (PackList, AnEntryWhoseBytesDoNotMatchItsChecksumFailsWithTheCause)
{
    // A byte of each entry's data changed after the pack was written, as
    // `unzip -t` would report: the track fails and says why; the pack's other
    // track still plays.
    for (const bool deflate : { false, true })
    {
        SCOPED_TRACE (deflate ? "deflated" : "stored");
        TempFolder dir;
        const auto pack = writePack (dir.file ("pack.zip"), { { "1 damaged.vgm", songOf (441, "Damaged"), deflate },
                                                              { "2 fine.vgm", songOf (441, "Fine"), deflate } });
        juce::MemoryBlock bytes;
        ASSERT_TRUE (pack.loadFileAsData (bytes));
        // A local header is 30 bytes followed by the name, so here the first entry's data starts
        // at 43. The stored case flips byte 108 and the deflated one byte 63.
        const auto firstData = 30 + (size_t) juce::String ("1 damaged.vgm").length();
        const size_t flip = deflate ? firstData + 20 : firstData + 0x41; // inside the data, not the header
        bytes[flip] = (char) (bytes[flip] ^ 0x01);
        pack.replaceWithData (bytes.getData(), bytes.getSize());

        const auto listed = listInput (pack);
        ASSERT_EQ (listed.tracks.size(), 2u) << listed.error;
        const auto damaged = listed.tracks[0].load (53266, 1);
        EXPECT_FALSE (damaged.ok());
        EXPECT_TRUE (damaged.error.startsWith ("damaged ZIP file: ")) << damaged.error;
        // The damage lies only in the first entry's data, so the second still loads.
        EXPECT_TRUE (listed.tracks[1].load (53266, 1).ok());
    }
}

TEST (PackList, ADirectoryThatBreaksOffListsWhatCameBeforeAndSaysSo)
{
    TempFolder dir;
    const auto pack = writePack (dir.file ("pack.zip"), { { "1.vgm", songOf (441, "1") }, { "2.vgm", songOf (441, "2") },
                                                          { "3.vgm", songOf (441, "3") } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (pack.loadFileAsData (bytes));
    const auto first = findSignature (bytes, 0x02014b50);
    ASSERT_NE (first, std::string::npos);
    // The second directory record's signature, damaged.
    const auto* p = static_cast<const uint8_t*> (bytes.getData());
    // A directory record is 46 fixed bytes plus its name, extra field and comment, whose lengths
    // sit at offsets 28, 30 and 32. Adding them to the first record's offset finds the second.
    const size_t second = first + 46 + (size_t) (p[first + 28] | p[first + 29] << 8) + (size_t) (p[first + 30] | p[first + 31] << 8)
                          + (size_t) (p[first + 32] | p[first + 33] << 8);
    // Clearing its first byte breaks the signature, so the directory breaks off after one of the
    // three records the end record announces.
    bytes[second] = 0;
    pack.replaceWithData (bytes.getData(), bytes.getSize());

    const auto listed = listInput (pack);
    EXPECT_TRUE (listed.ok());
    EXPECT_EQ (namesOf (listed), (std::vector<std::string> { "1.vgm" }));
    EXPECT_EQ (listed.skipped, juce::StringArray ({ "damaged ZIP file: its directory breaks off after 1 of 3 entries" }));
}

TEST (PackList, NamesThatAreNotTheUtf8TheyClaimAreReadSafely)
{
    // Entry names with the UTF-8 flag set whose bytes are not UTF-8: an
    // overlong '/' (C0 AF), a lone continuation byte, a cut sequence, a
    // surrogate. Each byte that cannot be read becomes U+FFFD; none turns
    // into a separator, and the names rendered files take are valid.
    const struct
    {
        std::string bytes;
        const char* name;
    } cases[] = {
        { "a\xc0\xaf" "b.vgm", "a\xef\xbf\xbd\xef\xbf\xbd" "b.vgm" },
        { "\x80x.vgm", "\xef\xbf\xbdx.vgm" },
        { "x\xe3\x81.vgm", "x\xef\xbf\xbd\xef\xbf\xbd.vgm" },
        { "\xed\xa0\x80.vgm", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.vgm" },
        { "caf\xc3\xa9.vgm", "caf\xc3\xa9.vgm" },
    };
    TempFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = handMadePack (c.bytes, songOf (441, "x"), 0, 0);
        // The sizes the fixture writes are not needed here; the UTF-8 flag
        // (bit 11) in the local header and the directory record is.
        bytes[7] |= 0x08;
        // The directory record follows the 30-byte local header, the name and the stored song. Its
        // flags are at offset 8, so byte 9 is their high byte.
        const size_t directory = 30 + c.bytes.size() + songOf (441, "x").size();
        bytes[directory + 9] |= 0x08;
        const auto listed = listInput (dir.write ("names.zip", bytes));
        ASSERT_EQ (listed.tracks.size(), 1u) << listed.error;
        // Expected results: C0 AF gives two U+FFFD, the lone 80 gives one, the cut E3 81 gives
        // two, the surrogate ED A0 80 gives three, and the valid two-byte sequence stays as it is.
        EXPECT_EQ (listed.tracks[0].displayName(), juce::String::fromUTF8 (c.name));
        EXPECT_FALSE (listed.tracks[0].baseName().containsChar ('/'));
    }
}

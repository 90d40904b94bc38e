/*
 * Tests how playlists and folders become track lists. decodeListText turns raw bytes into text,
 * reading them as UTF-8 when they are valid and as Windows-1252 otherwise. parsePlaylist keeps the
 * song lines, with backslashes turned into forward slashes. listInput resolves a playlist file or
 * a folder into tracks plus a message for each skipped line, or an error. TrackList::fromInputs
 * joins several inputs into one list. Fixtures are small VGM songs from VgmBuilder, written into
 * temporary folders that each test builds itself.
 */
#include "Library/PlaylistText.h"
#include "Library/TrackList.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Copies each char into one byte, so a case can hold bytes that are not valid UTF-8, which a
// juce::String would not keep as they are.
std::vector<uint8_t> bytesOf (const std::string& s)
{
    return { s.begin(), s.end() };
}

// Reads the literal's bytes as UTF-8, so expected values written as escaped multibyte sequences
// compare character by character.
juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

// Display names in list order, so one comparison checks both which tracks were kept and their
// order.
std::vector<std::string> namesOf (const ListedInput& listed)
{
    std::vector<std::string> names;
    for (const auto& t : listed.tracks)
        names.push_back (t.displayName().toStdString());
    return names;
}

// The smallest song the listing needs: one PSG write and one wait, used plain or gzipped for the
// .vgz names.
std::vector<uint8_t> tinySong()
{
    return VgmBuilder().psg (0x90).wait (441).build();
}
} // namespace

// Invalid UTF-8 falls back to Windows-1252 as a whole, one character per byte, so the two-byte
// overlong case yields two characters rather than one or an error.
TEST (PlaylistText, DecodesUtf8WithOrWithoutMarkAndFallsBackToWindows1252)
{
    const struct
    {
        std::string bytes;
        juce::String text;
    } cases[] = {
        { "plain.vgm", "plain.vgm" },
        { "caf\xC3\xA9.vgm", utf8 ("caf\xC3\xA9.vgm") },                               // UTF-8
        { "\xEF\xBB\xBF" "caf\xC3\xA9.vgm", utf8 ("caf\xC3\xA9.vgm") },                // UTF-8 after a byte-order mark
        { "caf\xE9.vgm", utf8 ("caf\xC3\xA9.vgm") },                                    // Windows-1252 e acute
        { "\x80 \x93q\x94", utf8 ("\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D") },         // euro sign and curly quotes
        { "\xC0\xAF", utf8 ("\xC3\x80\xC2\xAF") },                                      // overlong UTF-8 is not UTF-8
        { "\xED\xA0\x80", utf8 ("\xC3\xAD\xC2\xA0\xE2\x82\xAC") },                     // nor is a surrogate
        { "ab\xE2\x82", utf8 ("ab\xC3\xA2\xE2\x80\x9A") },                              // nor a cut-off sequence
        { "\xF0\x9F\x8E\xB5.vgm", utf8 ("\xF0\x9F\x8E\xB5.vgm") },                     // four-byte UTF-8
    };
    for (const auto& c : cases)
    {
        // Names the failing case by its expected text, since the loop would otherwise report every
        // case alike.
        SCOPED_TRACE (c.text);
        EXPECT_EQ (decodeListText (c.bytes.data(), c.bytes.size()), c.text);
    }
}

// The cases show the rules: lines starting with # go, blank and whitespace-only lines go, the rest
// are trimmed, CRLF and LF both end a line, backslashes become forward slashes and absolute paths
// stay as written.
TEST (PlaylistText, KeepsSongLinesOnlyWithForwardSlashes)
{
    const struct
    {
        const char* text;
        juce::StringArray entries;
    } cases[] = {
        { "#EXTM3U\r\n#EXTINF:83,Sonic - Green Hill\r\n01 Green Hill.vgz\r\n", { "01 Green Hill.vgz" } },
        { "a.vgm\nb.vgz\n", { "a.vgm", "b.vgz" } },
        { "a.vgm\r\n\r\n   \r\n  b.vgz  \r\n", { "a.vgm", "b.vgz" } },
        { "Disc 1\\01 Intro.vgz\n", { "Disc 1/01 Intro.vgz" } },
        { "# a comment\n#EXTINF:-1,x\n", {} },
        { "", {} },
        { "/music/a.vgm", { "/music/a.vgm" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parsePlaylist (c.text), c.entries);
    }
}

// The fixture has two top-level songs, one in a subfolder, one with a non-ASCII name and one text
// file, plus a song in a second folder reached only by its absolute path.
TEST (Playlist, ListsTheSongsItNamesAndSkipsTheRestWithALineEach)
{
    TempFolder dir, elsewhere;
    dir.write ("01 Intro.vgz", VgmBuilder::gzip (tinySong()));
    dir.write ("02 Stage.vgm", tinySong());
    dir.folder.getChildFile ("Disc 2").createDirectory();
    dir.write ("Disc 2/03 Boss.vgz", VgmBuilder::gzip (tinySong()));
    dir.write (utf8 ("Caf\xC3\xA9.vgm"), tinySong());
    dir.write ("notes.txt", bytesOf ("hello"));
    const auto absolute = elsewhere.write ("04 End.vgm", tinySong()).getFullPathName().toStdString();

    const struct
    {
        const char* listName;
        std::string text;
        std::vector<std::string> tracks;
        juce::StringArray skipped;
    } cases[] = {
        { "crlf.m3u", "#EXTM3U\r\n#EXTINF:12,Intro\r\n01 Intro.vgz\r\n\r\nDisc 2\\03 Boss.vgz\r\n", { "01 Intro.vgz", "03 Boss.vgz" }, {} },
        { "bom.m3u8", "\xEF\xBB\xBF" "02 Stage.vgm\n" + absolute + "\n", { "02 Stage.vgm", "04 End.vgm" }, {} },
        { "dots.m3u", "./Disc 2/../02 Stage.vgm\n", { "02 Stage.vgm" }, {} },
        { "latin.m3u", "Caf\xE9.vgm\n", { "Caf\xC3\xA9.vgm" }, {} },
        { "case.m3u", "01 INTRO.VGZ\n", { "01 Intro.vgz" }, {} },
        { "missing.m3u", "01 Intro.vgz\nGone.vgm\n02 Stage.vgm\n", { "01 Intro.vgz", "02 Stage.vgm" }, { "Gone.vgm: not found" } },
        { "other.m3u", "notes.txt\n02 Stage.vgm\n", { "02 Stage.vgm" }, { "notes.txt: not a .vgm or .vgz song" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listName);
        // Each list is written into dir, so its relative lines resolve against dir. The cases
        // cover dot segments collapsing, a Windows-1252 line finding the UTF-8 name on disk, a
        // differently cased line giving the name as it is on disk, and bad lines skipped one
        // message each while the others stay.
        const auto listed = listInput (dir.write (c.listName, bytesOf (c.text)));
        EXPECT_TRUE (listed.ok()) << listed.error;
        EXPECT_EQ (listed.kind, ListedInput::Kind::playlist);
        EXPECT_EQ (namesOf (listed), c.tracks);
        EXPECT_EQ (listed.skipped, c.skipped);
    }

    // Each track is the file itself: its identity is its path.
    const auto listed = listInput (dir.file ("crlf.m3u"));
    ASSERT_EQ (listed.tracks.size(), 2u);
    // The identity is the resolved file's full path, not the text of the playlist line.
    EXPECT_EQ (listed.tracks[1].identity(), dir.file ("Disc 2/03 Boss.vgz").getFullPathName());
    EXPECT_TRUE (listed.tracks[1].load (53266, 1).ok());
}

// An empty list and a list of comments alone give the same message, a list whose lines are all
// missing gives another, and a list file that does not exist gives "file not found".
TEST (Playlist, AListWithoutAPlayableSongIsAnErrorThatSaysWhy)
{
    TempFolder dir;
    const struct
    {
        const char* listName;
        std::string text;
        const char* error;
    } cases[] = {
        { "empty.m3u", "", "the playlist is empty" },
        { "comments.m3u", "#EXTM3U\r\n#EXTINF:1,x\r\n\r\n", "the playlist is empty" },
        { "gone.m3u", "gone.vgm\nalso gone.vgz\n", "none of the playlist's songs can be found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listName);
        const auto list = dir.write (c.listName, bytesOf (c.text));
        list.create(); // an empty one too
        const auto listed = listInput (list);
        EXPECT_EQ (listed.error, c.error);
        EXPECT_TRUE (listed.tracks.empty());
    }
    EXPECT_EQ (listInput (dir.file ("absent.m3u")).error, "file not found");
}

// Only the .vgm and .vgz extensions count, in any case, so list.m3u is left out although it holds
// song bytes. Numbers sort naturally, so 2 comes before 10, and the song in Extras is never
// reached.
TEST (FolderList, HoldsTheFoldersSongsInNaturalOrderWithoutSubfolders)
{
    TempFolder dir;
    for (const char* name : { "10 Ending.vgz", "2 Stage.VGM", "1 Title.vgm", "cover.png", "list.m3u" })
        dir.write (name, tinySong());
    dir.folder.getChildFile ("Extras").createDirectory();
    dir.write ("Extras/0 Hidden.vgm", tinySong());

    const auto listed = listInput (dir.folder);
    EXPECT_EQ (listed.kind, ListedInput::Kind::folder);
    EXPECT_EQ (namesOf (listed), (std::vector<std::string> { "1 Title.vgm", "2 Stage.VGM", "10 Ending.vgz" }));

    TempFolder empty;
    empty.write ("readme.txt", bytesOf ("x"));
    // A folder without a single song is an error rather than an empty list.
    EXPECT_EQ (listInput (empty.folder).error, "no .vgm or .vgz song in the folder");
}

TEST (TrackList, SeveralInputsMakeOneListInTheGivenOrder)
{
    TempFolder dir;
    dir.folder.getChildFile ("album").createDirectory();
    dir.write ("album/2 b.vgm", tinySong());
    dir.write ("album/1 a.vgm", tinySong());
    const auto single = dir.write ("single.vgz", VgmBuilder::gzip (tinySong()));
    const auto list = dir.write ("list.m3u", bytesOf ("album/2 b.vgm\nnowhere.vgm\n"));

    // The inputs are a single file, a folder, a playlist and a missing playlist, in that order.
    const auto tracks = TrackList::fromInputs ({ single, dir.folder.getChildFile ("album"), list, dir.file ("empty.m3u") });
    std::vector<std::string> names;
    for (const auto& t : tracks.tracks)
        names.push_back (t.displayName().toStdString());
    // Tracks keep the input order, the folder's own tracks in natural order, and a song named both
    // by the folder and by the list appears twice.
    EXPECT_EQ (names, (std::vector<std::string> { "single.vgz", "1 a.vgm", "2 b.vgm", "2 b.vgm" }));
    juce::StringArray problems;
    // Each problem is prefixed with the full path of the input it came from. The missing list adds
    // a problem but no tracks, and does not stop the inputs before it.
    problems.add (list.getFullPathName() + ": nowhere.vgm: not found");
    problems.add (dir.file ("empty.m3u").getFullPathName() + ": file not found");
    EXPECT_EQ (tracks.problems, problems);
}

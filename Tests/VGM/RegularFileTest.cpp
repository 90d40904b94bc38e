/*
 * Checks that only a regular file, or a link to one, is opened or read. The helpers make a FIFO,
 * symbolic links and a bound Unix socket inside a TempFolder. Each special entry must get the same
 * fixed message from RegularFile::problem and open, from loadVGMStream and from listInput, and
 * folder and playlist listings must skip it with a line. The last test shows a whole read limited
 * by the bytes actually read.
 */
#include "Library/TrackList.h"
#include "Support/PackFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"
#include "VGM/RegularFile.h"
#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
std::vector<uint8_t> smallSong()
{
    return VgmBuilder().psg (0x90).wait (441).build();
}

// A FIFO nobody writes to: opening it to read, or reading it, would wait
// for ever.
juce::File makeFifo (const juce::File& f)
{
    // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions returning
    // void.
    EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
    return f;
}

juce::File linkTo (const juce::File& link, const char* target)
{
    EXPECT_EQ (::symlink (target, link.getFullPathName().toRawUTF8()), 0);
    return link;
}

// A listening Unix socket bound at that path (closed at the end of the test).
struct Socket
{
    explicit Socket (const juce::File& f) : fd (::socket (AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copying at most one byte less than sun_path keeps the last byte from the zeroed address,
        // so the path stays terminated; a longer path would be cut.
        std::strncpy (address.sun_path, f.getFullPathName().toRawUTF8(), sizeof address.sun_path - 1);
        // bind creates the socket entry that the case list refers to by its path.
        EXPECT_EQ (::bind (fd, (sockaddr*) &address, sizeof address), 0);
    }
    // Closing does not remove the entry; the TempFolder, declared earlier in the test, is
    // destroyed after the socket and deletes it.
    ~Socket() { ::close (fd); }
    int fd;
};
} // namespace

TEST (RegularFile, OnlyARegularFileIsOpenedAnythingElseIsRefusedAtOnce)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", smallSong());
    Socket socket (dir.file ("socket.vgm"));
    const struct
    {
        juce::File file;
        const char* problem;
    } cases[] = {
        { song, "" },
        { linkTo (dir.file ("link.vgm"), song.getFullPathName().toRawUTF8()), "" },
        { makeFifo (dir.file ("fifo.vgm")), "is a FIFO, not a regular file" },
        { linkTo (dir.file ("zero.vgm"), "/dev/zero"), "is a device, not a regular file" },
        { dir.file ("socket.vgm"), "is a socket, not a regular file" },
        { dir.folder, "is a folder, not a file" },
        { dir.file ("absent.vgm"), "file not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        EXPECT_EQ (RegularFile::problem (c.file), c.problem);
        juce::String error;
        const auto stream = RegularFile::open (c.file, error);
        // A stream comes back exactly when there is no problem, and the error text matches
        // problem's.
        EXPECT_EQ (stream != nullptr, juce::String (c.problem).isEmpty());
        EXPECT_EQ (error, c.problem);
        // The temporary folder's own name does not end in .vgm, so the loader would refuse it by
        // name with another message; only the other cases go through it.
        if (c.file.getFileName() != dir.folder.getFileName())
        {
            const auto loaded = loadVGMStream (c.file, 53266, 1);
            EXPECT_EQ (loaded.error, c.problem);
        }
    }
}

TEST (RegularFile, AFifoOrADeviceNamedAsASongListOrPackIsRefusedWithoutReading)
{
    // Each of these used to block for ever (a FIFO) or read until memory ran
    // out (a device whose size reads as 0).
    TempFolder dir;
    // Covers a song, a gzip song, both playlist extensions and a zip pack; each name is made both
    // as a FIFO and as a link to a device, and neither lists a track.
    const char* names[] = { "f.vgm", "f.vgz", "f.m3u", "f.m3u8", "f.zip" };
    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        // The prefixes let both entries sit side by side in one folder.
        const auto fifo = makeFifo (dir.file (juce::String ("fifo ") + name));
        const auto fifoListed = listInput (fifo);
        EXPECT_EQ (fifoListed.error, "is a FIFO, not a regular file");
        EXPECT_TRUE (fifoListed.tracks.empty());

        const auto device = linkTo (dir.file (juce::String ("zero ") + name), "/dev/zero");
        const auto deviceListed = listInput (device);
        EXPECT_EQ (deviceListed.error, "is a device, not a regular file");
        EXPECT_TRUE (deviceListed.tracks.empty());
    }
}

TEST (RegularFile, FoldersAndPlaylistsSkipWhatIsNotARegularFileWithALine)
{
    TempFolder dir;
    const auto album = dir.file ("Album");
    album.createDirectory();
    album.getChildFile ("01 a.vgm").replaceWithData (smallSong().data(), smallSong().size());
    makeFifo (album.getChildFile ("02 fifo.vgm"));
    linkTo (album.getChildFile ("03 zero.vgz"), "/dev/zero");

    auto folder = listInput (album);
    // Directory order is not fixed, so the skipped lines are sorted; the playlist's lines keep its
    // own order and its relative paths.
    folder.skipped.sort (false);
    ASSERT_EQ (folder.tracks.size(), 1u);
    EXPECT_EQ (folder.tracks[0].displayName(), "01 a.vgm");
    EXPECT_EQ (folder.skipped, juce::StringArray ({ "02 fifo.vgm: is a FIFO, not a regular file", "03 zero.vgz: is a device, not a regular file" }));

    const auto list = dir.write ("list.m3u", textBytes ("Album/01 a.vgm\nAlbum/02 fifo.vgm\nAlbum/03 zero.vgz\n"));
    const auto listed = listInput (list);
    ASSERT_EQ (listed.tracks.size(), 1u);
    EXPECT_EQ (listed.skipped, juce::StringArray ({ "Album/02 fifo.vgm: is a FIFO, not a regular file", "Album/03 zero.vgz: is a device, not a regular file" }));
}

TEST (RegularFile, AWholeReadStopsAtItsLimitWhateverTheSizeSays)
{
    TempFolder dir;
    const auto file = dir.write ("list.m3u", std::vector<uint8_t> (1000, 'a'));
    juce::MemoryBlock bytes;
    juce::String error;
    // 1000 bytes pass a limit of 1000, while a limit of 999 fails with the caller's message and
    // leaves the block empty.
    EXPECT_TRUE (RegularFile::read (file, 1000, "too large", bytes, error)) << error;
    EXPECT_EQ (bytes.getSize(), 1000u);
    EXPECT_FALSE (RegularFile::read (file, 999, "too large", bytes, error));
    EXPECT_EQ (error, "too large");
    EXPECT_EQ (bytes.getSize(), 0u);

    // A file of the kernel's own reports says its size is 0 and still holds
    // bytes; what it holds counts, not what it says.
    EXPECT_FALSE (RegularFile::read (juce::File ("/proc/self/maps"), 10, "too large", bytes, error));
    EXPECT_EQ (error, "too large");
}

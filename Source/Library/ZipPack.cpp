/*
 * Reads the central directory of a ZIP file and unpacks single entries from it. open finds the
 * end-of-directory record in the file's tail and reads the whole directory into memory once. It
 * then parses the records into Entry values, keeping the entries before any damaged record and
 * noting the damage. openEntry checks an entry's flags, method and declared sizes, opens the pack
 * file anew and returns a stream limited to the entry's data. That stream is wrapped in a deflate
 * decoder when the entry is deflated. read and check both drain the stream through unpackChecked,
 * which enforces the byte limit and compares the total and the CRC-32 with the directory's values.
 */
#include "Library/ZipPack.h"

#include "Library/PlaylistText.h"
#include "VGM/RegularFile.h"

#include <new>
#include <zlib.h>

namespace
{
// Record signatures, as little-endian words.
constexpr uint32_t endOfDirectorySignature = 0x06054b50;
constexpr uint32_t directoryEntrySignature = 0x02014b50;
constexpr uint32_t localHeaderSignature = 0x04034b50;

constexpr int endOfDirectorySize = 22; // fixed part, before the comment
constexpr int directoryEntrySize = 46; // fixed part, before name, extra field and comment
constexpr int localHeaderSize = 30;    // fixed part, before name and extra field
constexpr int maxCommentSize = 0xFFFF;

// Bit 0 of the general-purpose flag word marks an entry as encrypted.
constexpr uint16_t encryptedFlag = 0x0001;
// Bit 11 of the flag word marks the entry's name as UTF-8.
constexpr uint16_t utf8NamesFlag = 0x0800;

// Builds the value from single bytes, so the result depends neither on the host's byte order nor
// on alignment.
uint16_t le16 (const uint8_t* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

uint32_t le32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

juce::String sizeText (int64_t bytes)
{
    constexpr int64_t mebibyte = 1024 * 1024;
    // Exact multiples of a mebibyte print in MiB: 4194304 gives "4 MiB", while 4194305 gives
    // "4194305 bytes".
    return bytes % mebibyte == 0 ? juce::String (bytes / mebibyte) + " MiB" : juce::String (bytes) + " bytes";
}

bool readAt (juce::InputStream& in, int64_t position, void* buffer, int size)
{
    // Returns false on a failed seek or a short read; running into the end of the file counts as
    // failure.
    return in.setPosition (position) && in.read (buffer, size) == size;
}

// The last end-of-directory record in the file's tail: where the central
// directory starts and how long it is.
bool findDirectory (juce::InputStream& in, int64_t fileSize, uint64_t& offset, uint64_t& size, uint64_t& count, juce::String& error)
{
    // The record is 22 bytes followed by a comment of at most 65535 bytes, so it starts within the
    // last 65557 bytes. A smaller file is read whole.
    const int64_t tailSize = std::min<int64_t> (fileSize, endOfDirectorySize + maxCommentSize);
    juce::HeapBlock<uint8_t> tail ((size_t) tailSize);
    // A file shorter than the fixed record cannot hold one, and the short-circuit skips the read
    // in that case.
    if (tailSize < endOfDirectorySize || ! readAt (in, fileSize - tailSize, tail.get(), (int) tailSize))
    {
        error = "not a ZIP file";
        return false;
    }
    // Scans backwards from the last position where a whole fixed record fits, so the signature
    // nearest the end is used.
    for (int64_t i = tailSize - endOfDirectorySize; i >= 0; --i)
    {
        const uint8_t* record = tail.get() + i;
        if (le32 (record) != endOfDirectorySignature)
            continue;
        // Fields of the record: byte 4 and byte 6 are disk numbers, 10 is the total entry count,
        // 12 is the directory size and 16 is the directory offset.
        count = le16 (record + 10);
        size = le32 (record + 12);
        offset = le32 (record + 16);
        if (le16 (record + 4) != 0 || le16 (record + 6) != 0)
        {
            error = "a ZIP file split over several parts cannot be read";
            return false;
        }
        // The ZIP format stores all ones here when the real value is kept in a ZIP64 record.
        if (offset == 0xFFFFFFFF || size == 0xFFFFFFFF)
        {
            error = "a ZIP64 file cannot be read";
            return false;
        }
        // The size is checked against maxDirectoryBytes before any memory is reserved for the
        // directory.
        if ((int64_t) size > ZipPack::maxDirectoryBytes)
        {
            error = "the ZIP file lists too many entries";
            return false;
        }
        // Both values come from 32-bit fields, so their sum cannot overflow 64 bits.
        if (offset + size > (uint64_t) fileSize)
        {
            error = "damaged ZIP file: its directory lies outside the file";
            return false;
        }
        return true;
    }
    error = "not a ZIP file";
    return false;
}

// Feeds the whole of source to `take` in pieces, giving up as soon as more
// than `limit` bytes came, and checks the total against the entry's
// declared size and checksum.
template <typename Take>
juce::String unpackChecked (juce::InputStream& source, const ZipPack::Entry& entry, int64_t limit, Take&& take)
{
    // A 64 KiB piece buffer on the stack; memory use does not grow with the size of the entry.
    char buffer[65536];
    int64_t total = 0;
    // zlib's crc32 with a null buffer returns the starting value for a new checksum.
    uLong crc = crc32 (0, nullptr, 0);
    for (;;)
    {
        const int got = source.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        // Checked before the piece is passed on, so take never receives more than limit bytes in
        // total.
        if (total + got > limit)
            return "too large: unpacks to more than " + sizeText (limit);
        crc = crc32 (crc, reinterpret_cast<const Bytef*> (buffer), (uInt) got);
        total += got;
        take (buffer, got);
    }
    // The totals are compared only once the stream has ended, so data that ends early and data
    // that runs long are both caught.
    if ((uint64_t) total != entry.uncompressedSize)
        return "damaged ZIP file: the entry unpacks to " + juce::String (total) + " bytes, its directory says "
               + juce::String ((juce::int64) entry.uncompressedSize);
    if ((uint32_t) crc != entry.crc)
        return "damaged ZIP file: the entry's checksum (CRC) does not match";
    return {};
}
} // namespace

std::shared_ptr<const ZipPack> ZipPack::open (const juce::File& file, juce::String& error)
{
    // A pack is always returned, with its file set even on failure; callers judge success by
    // error.
    auto pack = std::make_shared<ZipPack>();
    pack->packFile = file;

    const auto stream = RegularFile::open (file, error);
    if (stream == nullptr)
        return pack;
    auto& in = *stream;
    uint64_t offset = 0, size = 0, declared = 0;
    if (! findDirectory (in, in.getTotalLength(), offset, size, declared, error))
        return pack;

    // The extra byte keeps the allocation non-zero when the directory is empty. The later int cast
    // is bounded by maxDirectoryBytes.
    juce::HeapBlock<uint8_t> directory ((size_t) size + 1);
    if (size > 0 && ! readAt (in, (int64_t) offset, directory.get(), (int) size))
    {
        error = "damaged ZIP file: its directory cannot be read";
        return pack;
    }

    uint64_t records = 0, pos = 0;
    while (pos < size)
    {
        const uint8_t* record = directory.get() + pos;
        // Parsing stops at the first record that is cut short or lacks its signature. The entries
        // parsed so far are kept, and pos < size then records the damage.
        if (pos + directoryEntrySize > size || le32 (record) != directoryEntrySignature)
            break;
        const uint16_t nameLength = le16 (record + 28);
        // Record length is the 46 fixed bytes plus the name, extra-field and comment lengths
        // stored at offsets 28, 30 and 32.
        const uint64_t recordSize = (uint64_t) directoryEntrySize + nameLength + le16 (record + 30) + le16 (record + 32);
        if (pos + recordSize > size)
            break;

        Entry entry;
        entry.flags = le16 (record + 8);
        entry.method = le16 (record + 10);
        entry.crc = le32 (record + 16);
        entry.compressedSize = le32 (record + 20);
        entry.uncompressedSize = le32 (record + 24);
        entry.localHeaderOffset = le32 (record + 42);
        const auto* nameBytes = record + directoryEntrySize;
        // A name flagged as UTF-8 that is not keeps its readable parts; a
        // byte that cannot be read never turns into a separator.
        entry.name = (entry.flags & utf8NamesFlag) != 0 ? decodeUtf8Text (nameBytes, nameLength)
                                                        : decodeListText (nameBytes, nameLength);
        // Backslashes become '/', so find and playlist paths deal with one separator only.
        entry.name = entry.name.replaceCharacter ('\\', '/');
        // Names ending in '/' are folders and are not listed, but they still count toward records
        // below.
        if (entry.name.isNotEmpty() && ! entry.name.endsWithChar ('/'))
            pack->list.push_back (entry);
        pos += recordSize;
        ++records;
    }
    // The end record counts entries in 16 bits: a pack of more than 65535
    // says 0xFFFF (its true count is in a ZIP64 record) or the count's low
    // bits. Either agrees with a directory read to its end.
    const bool countAgrees = declared == 0xFFFF || (records & 0xFFFF) == declared;
    if (pos < size || ! countAgrees)
        pack->directoryDamage = "damaged ZIP file: its directory breaks off after " + juce::String ((juce::int64) records) + " of "
                                + juce::String ((juce::int64) declared) + " entries";
    // Success: error is empty even when directoryDamage is set, because entries before the damage
    // stay usable.
    error.clear();
    return pack;
}

const ZipPack::Entry* ZipPack::find (const juce::String& name) const
{
    // The exact spelling is tried first, so names that differ only in case resolve to the exact
    // one. Both passes are linear scans.
    for (const auto& e : list)
        if (e.name == name)
            return &e;
    for (const auto& e : list)
        if (e.name.equalsIgnoreCase (name))
            return &e;
    return nullptr;
}

std::unique_ptr<juce::InputStream> ZipPack::openEntry (const Entry& entry, int64_t limit, juce::String& error) const
{
    error.clear();
    // These checks use only directory values and run before the file is opened.
    if ((entry.flags & encryptedFlag) != 0)
        error = "encrypted in the ZIP file";
    else if (entry.method != 0 && entry.method != 8)
        error = "packed with an unsupported ZIP method";
    else if (entry.uncompressedSize > (uint64_t) limit || (entry.method == 0 && entry.compressedSize > (uint64_t) limit))
        error = "too large: declares more than " + sizeText (limit);
    if (error.isNotEmpty())
        return nullptr;

    // Each call opens its own stream, so concurrent reads never share a file position.
    auto file = RegularFile::open (packFile, error);
    if (file == nullptr)
        return nullptr;
    uint8_t header[localHeaderSize];
    if (! readAt (*file, (int64_t) entry.localHeaderOffset, header, localHeaderSize) || le32 (header) != localHeaderSignature)
    {
        error = "damaged ZIP file: the entry's header is missing";
        return nullptr;
    }
    // The data follows the local header's own name and extra field, whose lengths sit at offsets
    // 26 and 28 and may differ from the directory's.
    const auto dataStart = (int64_t) entry.localHeaderOffset + localHeaderSize + le16 (header + 26) + le16 (header + 28);

    // The subregion takes ownership of the file stream and exposes only compressedSize bytes from
    // dataStart.
    auto data = std::make_unique<juce::SubregionStream> (file.release(), dataStart, (int64_t) entry.compressedSize, true);
    if (entry.method == 0)
        return data;
    // Raw deflate data; the declared size is not passed on, so nothing
    // reserves memory by it.
    return std::make_unique<juce::GZIPDecompressorInputStream> (data.release(), true, juce::GZIPDecompressorInputStream::deflateFormat);
}

juce::String ZipPack::read (const Entry& entry, int64_t limit, juce::MemoryBlock& out) const
{
    out.reset();
    try
    {
        juce::String error;
        const auto in = openEntry (entry, limit, error);
        if (in == nullptr)
            return error;
        juce::MemoryOutputStream sink (out, false);
        error = unpackChecked (*in, entry, limit, [&sink] (const char* bytes, int size) { sink.write (bytes, (size_t) size); });
        if (error.isNotEmpty())
        {
            // On failure the stream is rewound and flushed so that out does not keep the partial
            // bytes.
            sink.reset();
            sink.flush();
        }
        return error;
    }
    catch (const std::bad_alloc&)
    {
        out.reset();
        return "not enough memory to unpack it";
    }
}

juce::String ZipPack::check (const Entry& entry, int64_t limit) const
{
    juce::String error;
    const auto in = openEntry (entry, limit, error);
    if (in == nullptr)
        return error;
    // Uses the same stream and checks as read(), but the bytes are thrown away, so memory stays
    // one piece buffer.
    return unpackChecked (*in, entry, limit, [] (const char*, int) {});
}

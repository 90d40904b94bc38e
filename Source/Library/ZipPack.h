#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// The table of contents of a ZIP file, read from its central directory, and
// reading of single entries in place: nothing is unpacked to disk.
//
// Every number in a pack is untrusted. The directory is read only when it is
// small (a pack of songs lists a few hundred names); an entry is read
// through a stream that stops at a caller's limit, and no declared size is
// ever used to reserve memory. Each read opens the pack afresh, so entries of
// one pack can be read on several threads at once.
class ZipPack
{
public:
    struct Entry
    {
        juce::String name; // path inside the pack, '/' separated
        uint16_t method = 0; // 0 stored, 8 deflated; others are refused when read
        uint16_t flags = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0; // as declared; checked, never trusted
        uint64_t localHeaderOffset = 0;
        uint32_t crc = 0; // CRC-32 of the unpacked bytes, as declared
    };

    // Reads the directory of `file` (a regular file only); on failure `error`
    // says why and the pack has no entries.
    static std::shared_ptr<const ZipPack> open (const juce::File& file, juce::String& error);

    // Why the directory breaks off before its end (a damaged record), empty
    // when it was read whole. The entries before the damage are listed.
    const juce::String& damage() const { return directoryDamage; }

    const juce::File& file() const { return packFile; }
    const std::vector<Entry>& entries() const { return list; }

    // The entry of that exact name, or else the one whose name differs only in
    // letter case; nullptr when there is none.
    const Entry* find (const juce::String& name) const;

    // Reads an entry's unpacked bytes into `out`, refusing an entry that
    // declares or unpacks more than `limit` bytes, is encrypted, uses a
    // method other than stored or deflated, or whose bytes do not match the
    // directory's size and checksum (CRC-32). Returns the cause, empty on
    // success.
    juce::String read (const Entry& entry, int64_t limit, juce::MemoryBlock& out) const;

    // Unpacks an entry without keeping its bytes, with the checks of read():
    // memory stays a few buffers however large the entry is.
    juce::String check (const Entry& entry, int64_t limit) const;

    // A stream of the entry's unpacked bytes, unchecked (check() first), or
    // null with `error` set.
    std::unique_ptr<juce::InputStream> openEntry (const Entry& entry, int64_t limit, juce::String& error) const;

    // The largest central directory read (names and sizes of the entries).
    static constexpr int64_t maxDirectoryBytes = 16 * 1024 * 1024;

private:
    juce::File packFile;
    std::vector<Entry> list;
    juce::String directoryDamage;
};

#pragma once

#include <juce_core/juce_core.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ZIP packs written in code: entries given as name and bytes, stored or
// deflated, written with the framework's ZIP builder.
struct PackEntry
{
    juce::String name;
    std::vector<uint8_t> bytes;
    bool deflate = true;
};

inline std::vector<uint8_t> textBytes (const std::string& text)
{
    return { text.begin(), text.end() };
}

inline juce::File writePack (const juce::File& file, const std::vector<PackEntry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.bytes.data(), e.bytes.size(), true), e.deflate ? 6 : 0, e.name,
                          juce::Time (2024, 0, 1, 12, 0));
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
    return file;
}

// A pack of one stored entry written byte by byte, with the sizes its
// headers declare chosen by the caller: how a hostile pack lies about an
// entry.
inline std::vector<uint8_t> handMadePack (const std::string& name, const std::vector<uint8_t>& data, uint32_t declaredCompressed,
                                          uint32_t declaredUncompressed)
{
    std::vector<uint8_t> out;
    auto u16 = [&out] (uint32_t v) {
        out.push_back ((uint8_t) v);
        out.push_back ((uint8_t) (v >> 8));
    };
    auto u32 = [&] (uint32_t v) {
        u16 (v & 0xFFFF);
        u16 (v >> 16);
    };
    const auto crc = (uint32_t) crc32 (crc32 (0, nullptr, 0), data.data(), (uInt) data.size());

    // Local header, then the data.
    u32 (0x04034b50);
    u16 (10); // version needed
    u16 (0);  // flags
    u16 (0);  // stored
    u16 (0);
    u16 (0); // time, date
    u32 (crc);
    u32 (declaredCompressed);
    u32 (declaredUncompressed);
    u16 ((uint32_t) name.size());
    u16 (0);
    out.insert (out.end(), name.begin(), name.end());
    out.insert (out.end(), data.begin(), data.end());

    // Central directory with its one entry.
    const auto directoryStart = (uint32_t) out.size();
    u32 (0x02014b50);
    u16 (20); // made by
    u16 (10); // needed
    u16 (0);
    u16 (0);
    u16 (0);
    u16 (0);
    u32 (crc);
    u32 (declaredCompressed);
    u32 (declaredUncompressed);
    u16 ((uint32_t) name.size());
    u16 (0); // extra
    u16 (0); // comment
    u16 (0); // disk
    u16 (0); // internal attributes
    u32 (0); // external attributes
    u32 (0); // local header offset
    out.insert (out.end(), name.begin(), name.end());
    const auto directorySize = (uint32_t) out.size() - directoryStart;

    // End of central directory.
    u32 (0x06054b50);
    u16 (0);
    u16 (0);
    u16 (1);
    u16 (1);
    u32 (directorySize);
    u32 (directoryStart);
    u16 (0);
    return out;
}

/*
 * Turns the builder's calls into VGM bytes. The chip, wait and block methods append encoded
 * commands to one byte vector and keep a running sample count, and loopHere records a position in
 * that vector. build then lays out a zeroed header sized by version and data offset, and fills its
 * fields. After the header it appends the commands, an optional end byte and an optional GD3
 * block, and writes the file length last.
 */
#include "VgmBuilder.h"

namespace
{
// Stores value little-endian over four existing bytes, so the vector must already reach at + 4:
// 0x12345678 at 8 fills bytes 8 to 11 with 78 56 34 12.
void put32 (std::vector<uint8_t>& v, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + (size_t) i] = (uint8_t) (value >> (8 * i));
}

// Each character is copied as its one or two UTF-16 units, low byte first, and a 00 00 unit ends
// the string, so an empty string adds just those two bytes.
void appendUtf16 (std::vector<uint8_t>& v, const juce::String& s)
{
    const auto utf16 = s.toUTF16();
    for (auto p = utf16; ! p.isEmpty();)
    {
        const auto* start = p.getAddress();
        p.getAndAdvance();
        for (auto* u = start; u != p.getAddress(); ++u)
        {
            v.push_back ((uint8_t) (*u & 0xFF));
            v.push_back ((uint8_t) ((*u >> 8) & 0xFF));
        }
    }
    v.push_back (0);
    v.push_back (0);
}
} // namespace

VgmBuilder& VgmBuilder::ym (int port, uint8_t reg, uint8_t value)
{
    // Port 0 gives 0x52; any other value, not only 1, gives 0x53.
    return raw ({ (uint8_t) (port == 0 ? 0x52 : 0x53), reg, value });
}

VgmBuilder& VgmBuilder::psg (uint8_t value) { return raw ({ 0x50, value }); }
VgmBuilder& VgmBuilder::psgStereo (uint8_t value) { return raw ({ 0x4F, value }); }

VgmBuilder& VgmBuilder::wait (uint32_t samples)
{
    sampleCount += samples;
    // A 441-sample wait becomes 0x61 B9 01, and 70000 becomes 0x61 FF FF for 65535 then 0x61 71 11
    // for the 4465 left. A remainder of 16 or less ends with one 0x7n byte, so 10 gives 0x79. A
    // wait of zero appends nothing.
    while (samples > 0)
    {
        if (samples <= 16)
        {
            commands.push_back ((uint8_t) (0x70 + samples - 1));
            break;
        }
        const uint32_t n = std::min<uint32_t> (samples, 0xFFFF);
        commands.insert (commands.end(), { 0x61, (uint8_t) (n & 0xFF), (uint8_t) (n >> 8) });
        samples -= n;
    }
    return *this;
}

VgmBuilder& VgmBuilder::raw (std::initializer_list<uint8_t> bytes)
{
    commands.insert (commands.end(), bytes);
    return *this;
}

VgmBuilder& VgmBuilder::raw (const std::vector<uint8_t>& bytes)
{
    commands.insert (commands.end(), bytes.begin(), bytes.end());
    return *this;
}

VgmBuilder& VgmBuilder::dataBlock (uint8_t type, const std::vector<uint8_t>& payload)
{
    const auto size = (uint32_t) payload.size();
    // Seven header bytes precede the payload, so a 100-byte payload takes 107 bytes of command
    // data.
    raw ({ 0x67, 0x66, type, (uint8_t) size, (uint8_t) (size >> 8), (uint8_t) (size >> 16), (uint8_t) (size >> 24) });
    return raw (payload);
}

VgmBuilder& VgmBuilder::dacWait (uint8_t n)
{
    sampleCount += n;
    return raw ({ (uint8_t) (0x80 | (n & 0x0F)) });
}

VgmBuilder& VgmBuilder::loopHere()
{
    loopPosition = (uint32_t) commands.size();
    loopSampleStart = sampleCount;
    return *this;
}

std::vector<uint8_t> VgmBuilder::build() const
{
    // Before 1.50 the header is always 0x40 bytes; from 1.50 it reaches the data offset but never
    // less than 0x40, so dataOffset 0x100 gives 0x100 bytes and 0x20 still gives 0x40.
    const uint32_t headerSize = versionBcd >= 0x150 ? std::max<uint32_t> (dataStart, 0x40) : 0x40;
    std::vector<uint8_t> out (headerSize, 0);
    std::memcpy (out.data(), "Vgm ", 4);
    put32 (out, 0x08, versionBcd);
    put32 (out, 0x0C, 3579545);
    const uint32_t total = totalOverride.value_or (sampleCount);
    put32 (out, 0x18, total);
    if (loopPosition)
    {
        // Stored relative to 0x1C: a loop at command index 3 behind a 0x40-byte header gives 0x40
        // + 3 - 0x1C = 0x27.
        put32 (out, 0x1C, headerSize + *loopPosition - 0x1C);
        put32 (out, 0x20, sampleCount - loopSampleStart);
    }
    if (versionBcd >= 0x110)
    {
        put32 (out, 0x28, 0x0009 | (16u << 16)); // feedback 9, width 16
        put32 (out, 0x2C, 7670453);
    }
    if (versionBcd >= 0x150)
        put32 (out, 0x34, headerSize - 0x34);
    // Extra fields go in after the built-in ones and in call order, so they can overwrite a
    // built-in field or each other; one whose four bytes pass the header end is dropped.
    for (const auto& [offset, value] : extraFields)
        if (offset + 4 <= headerSize)
            put32 (out, offset, value);

    out.insert (out.end(), commands.begin(), commands.end());
    if (withEnd)
        out.push_back (0x66);

    if (gd3Tags || gd3Bad)
    {
        const auto gd3At = (uint32_t) out.size();
        put32 (out, 0x14, gd3At - 0x14);
        std::vector<uint8_t> strings;
        const Tags t = gd3Tags.value_or (Tags {});
        for (const auto* s : { &t.trackName, &t.trackNameJp, &t.gameName, &t.gameNameJp, &t.systemName,
                               &t.systemNameJp, &t.author, &t.authorJp, &t.releaseDate, &t.convertedBy, &t.notes })
            appendUtf16 (strings, *s);
        out.insert (out.end(), { (uint8_t) 'G', (uint8_t) 'd', (uint8_t) '3', (uint8_t) (gd3Bad ? '!' : ' ') });
        out.insert (out.end(), { 0x00, 0x01, 0x00, 0x00 });
        const auto len = (uint32_t) strings.size();
        out.insert (out.end(), { (uint8_t) len, (uint8_t) (len >> 8), (uint8_t) (len >> 16), (uint8_t) (len >> 24) });
        out.insert (out.end(), strings.begin(), strings.end());
    }
    put32 (out, 0x04, (uint32_t) out.size() - 4);
    return out;
}

std::vector<uint8_t> VgmBuilder::gzip (const std::vector<uint8_t>& bytes)
{
    juce::MemoryOutputStream sink;
    {
        // The inner scope destroys the compressor, which flushes it, before the sink is read; gzip
        // window bits give a gzip header rather than a zlib one.
        juce::GZIPCompressorOutputStream zipper (sink, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        zipper.write (bytes.data(), bytes.size());
    }
    const auto* p = static_cast<const uint8_t*> (sink.getData());
    return { p, p + sink.getDataSize() };
}

void VgmBuilder::write (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

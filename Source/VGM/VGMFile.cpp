#include "VGMFile.h"

#include "Base/Diagnostics.h"
#include "VGM/ChipClocks.h"
#include "VGM/GD3Warning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::atomic<bool> printsGD3Warning { true };

namespace
{
constexpr std::array<uint8_t, 256> makeOperandTable()
{
    std::array<uint8_t, 256> t {};
    for (int c = 0; c < 256; ++c)
    {
        uint8_t n = 0;
        if (c >= 0x30 && c <= 0x50) n = 1;       // one-byte writes (PSG, stereo, other chips)
        else if (c >= 0x51 && c <= 0x5F) n = 2;  // register/value pairs
        else if (c == 0x61) n = 2;               // wait n samples
        else if (c == 0x90 || c == 0x91) n = 4;  // DAC stream set-up and data
        else if (c == 0x92) n = 5;               // DAC stream frequency
        else if (c == 0x93) n = 10;              // DAC stream start with offset and length
        else if (c == 0x94) n = 1;               // DAC stream stop
        else if (c == 0x95) n = 4;               // DAC stream start by block id
        else if (c >= 0xA0 && c <= 0xBF) n = 2;
        else if (c >= 0xC0 && c <= 0xDF) n = 3;
        else if (c >= 0xE0) n = 4;
        t[(size_t) c] = n;
    }
    t[0x64] = 3;  // override wait length: command, 16-bit value
    t[0x68] = 11; // PCM RAM write: 0x66, type, 3x 24-bit
    return t;
}

// Little-endian unsigned read of up to four bytes; bytes beyond the end of the input read as 0.
uint32_t readLE (juce::InputStream& input, int width)
{
    uint8_t bytes[4] = {};
    input.read (bytes, width);
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

// Byte source over an input stream that reads ahead in chunks, so the
// splitter's byte-by-byte walk costs no virtual call per byte.
class ChunkReader
{
public:
    explicit ChunkReader (juce::InputStream& s) : input (s) {}

    bool next (uint8_t& out)
    {
        if (pos == len && ! refill())
            return false;
        out = buffer[pos++];
        return true;
    }

    // Appends up to count bytes to the given vectors; returns how many were available.
    uint64_t appendTo (uint64_t count, std::vector<uint8_t>& a, std::vector<uint8_t>* b)
    {
        uint64_t done = 0;
        while (done < count)
        {
            if (pos == len && ! refill())
                break;
            const auto n = (size_t) std::min<uint64_t> (count - done, len - pos);
            a.insert (a.end(), buffer + pos, buffer + pos + n);
            if (b != nullptr)
                b->insert (b->end(), buffer + pos, buffer + pos + n);
            pos += n;
            done += n;
        }
        return done;
    }

private:
    bool refill()
    {
        const int got = input.read (buffer, (int) sizeof (buffer));
        pos = 0;
        len = got > 0 ? (size_t) got : 0;
        return len > 0;
    }

    juce::InputStream& input;
    uint8_t buffer[65536];
    size_t pos = 0, len = 0;
};
} // namespace

const std::array<uint8_t, 256> VGMFile::numOperandsTable = makeOperandTable();

void VGMFile::ReadHeader (juce::InputStream& input, uint32_t& dataOffsetOut, uint32_t& gd3OffsetOut)
{
    input.setPosition (0);
    char ident[4] = {};
    hasVgmIdent = input.read (ident, 4) == 4 && std::memcmp (ident, "Vgm ", 4) == 0;
    readLE (input, 4); // end-of-file offset: not used
    const uint32_t version = readLE (input, 4);
    readLE (input, 4); // SN76489 clock: the player's own setting is used
    readLE (input, 4); // YM2413 clock
    const uint32_t gd3Field = readLE (input, 4);
    const uint32_t total = readLE (input, 4);
    const uint32_t loopField = readLE (input, 4);
    const uint32_t loopLength = readLE (input, 4);

    trackInfo = std::make_unique<VGMInfo>();
    trackInfo->setFromHeader (total, loopField, loopLength, version);
    const uint32_t major = trackInfo->versionMajor;
    const uint32_t minor = trackInfo->versionMinor;

    // Later header fields exist only from certain versions on; the conditions
    // nest, so reading stays sequential and stops at the first one that fails.
    uint32_t dataField = 0;
    if (major != 0 && minor != 0)
    {
        readLE (input, 4); // rate
        if (minor >= 10)
        {
            readLE (input, 2); // SN76489 feedback
            readLE (input, 1); // SN76489 shift register width
            readLE (input, 1); // SN76489 flags
            readLE (input, 4); // YM2612 clock
            readLE (input, 4); // YM2151 clock
            if (minor >= 50)
                dataField = readLE (input, 4);
        }
    }

    dataOffset = dataField != 0 ? dataField + 0x34 : 0x40;
    gd3Offset = gd3Field != 0 ? gd3Field + 0x14 : 0;
    // The loop point counts from the first command byte (unsigned arithmetic:
    // a loop point before the data is never met and so plays as a loop to the start).
    loopOffset = loopField + 0x1C - dataOffset;

    // The clocks of the chips that are not played, from the header's bytes
    // (up to the command data, and only as far as the file goes).
    const size_t headerEnd = std::min<size_t> (dataOffset, ChipClocks::headerBytesNeeded);
    uint8_t header[ChipClocks::headerBytesNeeded] = {};
    int headerRead = 0;
    if (input.setPosition (0))
        headerRead = std::max (input.read (header, (int) headerEnd), 0);
    trackInfo->chipsNotPlayed = ChipClocks::notPlayed (header, (size_t) headerRead, major, minor);

    dataOffsetOut = dataOffset;
    gd3OffsetOut = gd3Offset;
}

void VGMFile::ReadData (juce::InputStream& input, uint32_t startOffset)
{
    data.clear();
    if (! input.setPosition (startOffset))
        return;

    ChunkReader reader (input);
    uint8_t command = 0;
    while (reader.next (command))
    {
        if (command == 0x67)
        {
            // Data block: 0x67 0x66 type size32 payload. It leaves no trace in data.
            uint8_t header[6];
            int got = 0;
            while (got < 6 && reader.next (header[got]))
                ++got;
            if (got < 6)
                return;
            const uint8_t type = header[1];
            const uint32_t size = (uint32_t) header[2] | ((uint32_t) header[3] << 8)
                                  | ((uint32_t) header[4] << 16) | ((uint32_t) header[5] << 24);

            auto& bank = dataBanks[type];
            if (bank == nullptr)
                bank = std::make_unique<DataBlock>();
            std::vector<uint8_t>* pcm = nullptr;
            if (type == 0 && pcmBlocks.size() < maxPcmBlocks)
            {
                pcmBlocks.push_back (std::make_unique<DataBlock>());
                pcm = &pcmBlocks.back()->data;
            }
            // Only the bytes really present are stored, whatever the size field claims.
            const uint64_t stored = reader.appendTo (size, bank->data, pcm);

            // Keep the loop point on the same command when a block before it is removed.
            if (data.size() < loopOffset)
                loopOffset -= 7 + size;
            if (stored < size)
                return;
            continue;
        }

        data.push_back (command);
        if (command == 0x66)
            return;
        for (int i = 0; i < numOperandsTable[command]; ++i)
        {
            uint8_t operand = 0;
            if (! reader.next (operand))
                return;
            data.push_back (operand);
        }
    }
}

void VGMFile::ReadGD3 (juce::InputStream& input, uint32_t offset)
{
    if (offset == 0)
    {
        gd3State = GD3State::missing;
        trackInfo->trackName = "Untitled";
        return;
    }

    char ident[4] = {};
    const bool readable = input.setPosition (offset) && input.read (ident, 4) == 4;
    if (! readable || std::memcmp (ident, "Gd3 ", 4) != 0)
    {
        gd3State = GD3State::invalid;
        if (printsGD3Warning.load (std::memory_order_relaxed))
            Diagnostics::line ("Warning: invalid GD3 ID!");
        return;
    }
    gd3State = GD3State::ok;

    readLE (input, 4); // version
    readLE (input, 4); // length of the string data

    auto& info = *trackInfo;
    info.trackName = ReadGD3String (input);
    info.trackNameJapanese = ReadGD3String (input);
    info.gameName = ReadGD3String (input);
    info.gameNameJapanese = ReadGD3String (input);
    info.systemName = ReadGD3String (input);
    info.systemNameJapanese = ReadGD3String (input);
    info.author = ReadGD3String (input);
    info.authorJapanese = ReadGD3String (input);
    info.releaseDate = ReadGD3String (input);
    info.convertedBy = ReadGD3String (input);
    info.notes = ReadGD3String (input);
}

juce::String VGMFile::ReadGD3String (juce::InputStream& input)
{
    std::vector<juce::CharPointer_UTF16::CharType> units;
    for (;;)
    {
        uint8_t pair[2];
        if (input.read (pair, 2) != 2)
            break;
        const uint16_t unit = (uint16_t) (pair[0] | (pair[1] << 8));
        if (unit == 0)
            break;
        if (units.size() < maxGD3StringUnits)
            units.push_back ((juce::CharPointer_UTF16::CharType) unit);
    }
    if (units.empty())
        return {};
    units.push_back (0);
    return juce::String (juce::CharPointer_UTF16 (units.data()));
}

DataBlock* VGMFile::pcmBank() const
{
    const auto it = dataBanks.find (0);
    return it != dataBanks.end() ? it->second.get() : nullptr;
}

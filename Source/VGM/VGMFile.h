#pragma once

#include "DataBlock.h"
#include "VGMInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// The contents of one VGM file: header facts, the command data with every
// data block taken out, the data blocks themselves and the GD3 tags.
// Every field is read from untrusted bytes; short or malformed input leaves a
// complete, possibly empty, model and never fails (the loader decides what
// to refuse).
class VGMFile
{
public:
    // Whether the GD3 tag block was found, absent, or had a wrong identification.
    enum class GD3State { missing, ok, invalid };

    juce::File file;
    uint32_t dataOffset = 0x40; // absolute offset of the command data
    uint32_t gd3Offset = 0;     // absolute offset of the GD3 block, 0 when none
    std::vector<uint8_t> data;  // command data up to and including 0x66, without data blocks
    uint32_t loopOffset = 0;    // loop point as an index into data
    uint32_t readPosition = 0;  // decoder cursor into data
    bool endReached = false;
    std::unordered_map<uint8_t, std::unique_ptr<DataBlock>> dataBanks; // all blocks of a type, concatenated
    std::unique_ptr<VGMInfo> trackInfo;
    // Type-0 blocks, one each; index = block id. A DAC stream names its block
    // with one byte, so only the first maxPcmBlocks are kept apart (all of
    // them still go into the type-0 bank of dataBanks).
    std::vector<std::unique_ptr<DataBlock>> pcmBlocks;
    static constexpr size_t maxPcmBlocks = 256;

    // The first four bytes read "Vgm "; the loader refuses a file without them.
    bool hasVgmIdent = false;
    // What became of the tags (the command line's --info reports it).
    GD3State gd3State = GD3State::missing;

    // Operand bytes that follow each command byte in the command data.
    // 0x64 and 0x68 carry their standard operands (3 and 11 bytes) so that
    // files using them stay in step.
    static const std::array<uint8_t, 256> numOperandsTable;

    // Reads the header from offset 0; creates trackInfo and returns the data
    // and GD3 offsets. Also computes loopOffset relative to the data offset.
    void ReadHeader (juce::InputStream& input, uint32_t& dataOffsetOut, uint32_t& gd3OffsetOut);
    // Splits the command data at dataOffset from its data blocks.
    void ReadData (juce::InputStream& input, uint32_t startOffset);
    // Reads the GD3 tags into trackInfo.
    void ReadGD3 (juce::InputStream& input, uint32_t offset);
    // Reads one zero-terminated UTF-16LE string of the GD3 block. Units past
    // maxGD3StringUnits are read and dropped, so a tag without its zero
    // cannot grow into a string of the whole file.
    static juce::String ReadGD3String (juce::InputStream& input);
    static constexpr size_t maxGD3StringUnits = 65536;

    // The type-0 (YM2612 PCM) bank, or nullptr when the file has none.
    DataBlock* pcmBank() const;
};

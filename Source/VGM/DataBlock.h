#pragma once

#include <cstdint>
#include <vector>

// The bytes of one or more data blocks of a VGM file, with a read cursor.
// The decoder moves the cursor of the type-0 bank while resolving 0x8n PCM
// bytes; DAC streams move the cursors of the individual PCM blocks.
struct DataBlock
{
    std::vector<uint8_t> data;
    uint32_t position = 0;
};

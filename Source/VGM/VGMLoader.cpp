#include "VGMLoader.h"

namespace
{
const char* const tooLarge = "too large: more than 256 MiB of song data";

// Reads the whole of input into block, refusing content beyond the limit.
bool readAllLimited (juce::InputStream& input, juce::MemoryBlock& block)
{
    juce::MemoryOutputStream out (block, false);
    char buffer[65536];
    for (;;)
    {
        const int got = input.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            return true;
        if ((int64_t) out.getDataSize() + got > maxVGMContentBytes)
            return false;
        out.write (buffer, (size_t) got);
    }
}
} // namespace

VGMLoadResult loadVGMStream (const juce::File& file, double chipRate, double rateScale)
{
    VGMLoadResult result;
    const auto extension = file.getFileExtension();
    if (extension != ".vgm" && extension != ".vgz")
    {
        result.error = "not a VGM file (the name must end in .vgm or .vgz)";
        return result;
    }
    if (file.isDirectory())
    {
        result.error = "is a folder, not a file";
        return result;
    }
    if (! file.existsAsFile())
    {
        result.error = "file not found";
        return result;
    }

    juce::FileInputStream fileStream (file);
    if (fileStream.failedToOpen())
    {
        result.error = "cannot be read: " + fileStream.getStatus().getErrorMessage();
        return result;
    }

    juce::MemoryBlock content;
    if (! readAllLimited (fileStream, content))
    {
        result.error = tooLarge;
        return result;
    }
    return decodeVGMBytes (content.getData(), content.getSize(), file, chipRate, rateScale);
}

VGMLoadResult decodeVGMBytes (const void* bytes, size_t size, const juce::File& file, double chipRate, double rateScale)
{
    VGMLoadResult result;
    const auto* magic = static_cast<const uint8_t*> (bytes);
    juce::MemoryBlock unpacked;
    if (size >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
    {
        juce::MemoryInputStream packed (bytes, size, false);
        juce::GZIPDecompressorInputStream unzipped (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
        if (! readAllLimited (unzipped, unpacked))
        {
            result.error = tooLarge;
            return result;
        }
        bytes = unpacked.getData();
        size = unpacked.getSize();
    }

    auto model = std::make_unique<VGMFile>();
    model->file = file;
    juce::MemoryInputStream input (bytes, size, false);
    uint32_t dataOffset = 0, gd3Offset = 0;
    model->ReadHeader (input, dataOffset, gd3Offset);
    model->dataOffset = dataOffset;
    model->gd3Offset = gd3Offset;
    model->ReadData (input, dataOffset);
    model->ReadGD3 (input, gd3Offset);

    result.stream = std::make_unique<VGMStream> (std::move (model), chipRate, rateScale);
    return result;
}

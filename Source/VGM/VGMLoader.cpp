#include "VGMLoader.h"

#include "VGM/GzipStream.h"
#include "VGM/RegularFile.h"

#include <new>

namespace
{
const char* const tooLarge = "too large: more than 128 MiB of song data";

// Hands on the bytes of another stream up to a limit, and notes whether the
// source holds more than that. The reader then never takes in more than the
// limit, whatever a header field or a gzip stream claims.
class LimitedInputStream : public juce::InputStream
{
public:
    LimitedInputStream (juce::InputStream& s, int64_t max) : source (s), limit (max) {}

    bool exceeded = false;

    juce::int64 getTotalLength() override
    {
        const auto total = source.getTotalLength();
        return total < 0 ? total : std::min<juce::int64> (total, limit);
    }

    bool isExhausted() override { return source.getPosition() >= limit || source.isExhausted(); }

    int read (void* destination, int maxBytes) override
    {
        const auto room = limit - source.getPosition();
        if (room <= 0)
        {
            // One byte more than the limit tells a song that ends exactly
            // there from one that goes on.
            char probe;
            if (source.read (&probe, 1) == 1)
                exceeded = true;
            return 0;
        }
        return source.read (destination, (int) std::min<juce::int64> (maxBytes, room));
    }

    juce::int64 getPosition() override { return source.getPosition(); }

    // A position past the limit is refused rather than reached: in a gzip
    // stream, reaching it would mean unpacking everything before it.
    bool setPosition (juce::int64 position) override { return position <= limit && source.setPosition (position); }

private:
    juce::InputStream& source;
    const int64_t limit;
};

VGMLoadResult refused (const juce::String& cause)
{
    VGMLoadResult result;
    result.error = cause;
    return result;
}

// Reads a VGM file from `raw`, unpacking it first when it is gzip data.
VGMLoadResult readVGM (juce::InputStream& raw, const juce::File& file, double chipRate, double rateScale)
{
    try
    {
        uint8_t magic[2] = {};
        const bool gzip = raw.read (magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
        raw.setPosition (0);
        if (! gzip && raw.getTotalLength() > maxVGMContentBytes)
            return refused (tooLarge);

        std::unique_ptr<GzipStream> unzipped;
        if (gzip)
            unzipped = std::make_unique<GzipStream> (raw);
        LimitedInputStream limited (gzip ? *unzipped : raw, maxVGMContentBytes);
        // The tags are read two bytes at a time: a buffer spares a system
        // call or an unpacking step for each.
        juce::BufferedInputStream input (&limited, 65536, false);

        auto model = std::make_unique<VGMFile>();
        model->file = file;
        uint32_t dataOffset = 0, gd3Offset = 0;
        model->ReadHeader (input, dataOffset, gd3Offset);
        // Random bytes, an empty file or a gzip stream broken before the
        // header: nothing here is a song, and playing it would only be silence.
        if (! model->hasVgmIdent)
            return refused ("not a VGM file");
        model->dataOffset = dataOffset;
        model->gd3Offset = gd3Offset;
        model->ReadData (input, dataOffset);
        model->ReadGD3 (input, gd3Offset);
        if (limited.exceeded)
            return refused (tooLarge);

        VGMLoadResult result;
        result.stream = std::make_unique<VGMStream> (std::move (model), chipRate, rateScale);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return refused ("not enough memory to open it");
    }
    catch (const std::length_error&)
    {
        return refused ("not enough memory to open it");
    }
}
} // namespace

bool isVGMFileName (const juce::String& path)
{
    return path.endsWithIgnoreCase (".vgm") || path.endsWithIgnoreCase (".vgz");
}

VGMLoadResult loadVGMStream (const juce::File& file, double chipRate, double rateScale)
{
    if (! isVGMFileName (file.getFileName()))
        return refused ("not a VGM file (the name must end in .vgm or .vgz)");

    juce::String error;
    const auto fileStream = RegularFile::open (file, error);
    if (fileStream == nullptr)
        return refused (error);
    return readVGM (*fileStream, file, chipRate, rateScale);
}

VGMLoadResult decodeVGMStream (juce::InputStream& input, const juce::File& file, double chipRate, double rateScale)
{
    return readVGM (input, file, chipRate, rateScale);
}

VGMLoadResult decodeVGMBytes (const void* bytes, size_t size, const juce::File& file, double chipRate, double rateScale)
{
    juce::MemoryInputStream input (bytes, size, false);
    return readVGM (input, file, chipRate, rateScale);
}

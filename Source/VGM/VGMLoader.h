#pragma once

#include "VGMStream.h"

#include <juce_core/juce_core.h>

#include <memory>

// The outcome of reading a file: a decoded stream, or a short reason why the
// file was refused (then stream is null).
struct VGMLoadResult
{
    std::unique_ptr<VGMStream> stream;
    juce::String error;

    bool ok() const { return stream != nullptr; }
};

// Largest song content we accept, after decompression. A song holds about
// twice its PCM data in memory (the type-0 bank and the blocks apart), so
// this keeps one open song well under 1 GiB; real songs are a few MiB.
constexpr int64_t maxVGMContentBytes = 128 * 1024 * 1024;

// Whether the name ends in ".vgm" or ".vgz", in any letter case.
bool isVGMFileName (const juce::String& path);

// Reads a ".vgm" or ".vgz" regular file (any letter case; a FIFO, a device or
// a socket is refused without being read) and decodes it for the
// given chip rate and VGM rate scale. gzip data is recognised by its magic
// bytes, whatever the extension says. A file is refused, with the cause,
// when it cannot be read, has another extension, does not begin with "Vgm "
// (after gunzip), holds too much, or does not fit in memory. Anything else
// that is malformed still decodes to whatever it holds.
VGMLoadResult loadVGMStream (const juce::File& file, double chipRate, double rateScale);

// The same from a stream that starts at the song's first byte (plain or gzip
// VGM data); file only names the song.
VGMLoadResult decodeVGMStream (juce::InputStream& input, const juce::File& file, double chipRate, double rateScale);

// The same from bytes already in memory (plain or gzip VGM data), with the
// same refusals but for the name; file only names the song.
VGMLoadResult decodeVGMBytes (const void* bytes, size_t size, const juce::File& file, double chipRate, double rateScale);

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

// Largest song content we accept, after decompression.
constexpr int64_t maxVGMContentBytes = 256 * 1024 * 1024;

// Reads a ".vgm" or ".vgz" file (extension matched exactly, letter case
// included) and decodes it for the given chip rate and VGM rate scale.
// gzip data is recognised by its magic bytes, whatever the extension says.
// A malformed file still decodes to whatever it holds; only a file that
// cannot be read at all, has another extension or is too large is refused.
VGMLoadResult loadVGMStream (const juce::File& file, double chipRate, double rateScale);

// The same from bytes already in memory (plain or gzip VGM data); file only
// names the song. Refuses nothing but gzip data that unpacks past the limit.
VGMLoadResult decodeVGMBytes (const void* bytes, size_t size, const juce::File& file, double chipRate, double rateScale);

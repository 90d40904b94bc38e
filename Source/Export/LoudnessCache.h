#pragma once

#include "Export/Loudness.h"

#include <juce_core/juce_core.h>

#include <optional>

// Loudness figures kept between runs, one small text file per measured
// track or list, so that a list opened again is not rendered again. The key
// says what was measured (the song's content and every setting that changes
// its sound); a file that cannot be read back as figures counts as missing.
// The folder holds at most `maxEntries` files: past that the oldest go.
//
// Several threads may use one folder; a file is written whole under a
// temporary name first, so a reader never sees half of one.
class LoudnessCache
{
public:
    static constexpr int maxEntries = 4096;

    explicit LoudnessCache (juce::File folder);

    // $XDG_CACHE_HOME/corvane/loudness, or ~/.cache/corvane/loudness when
    // that is not set to an absolute path.
    static juce::File defaultFolder();

    std::optional<LoudnessResult> find (const juce::String& key) const;
    void store (const juce::String& key, const LoudnessResult& figures) const;

    const juce::File& folder() const { return where; }

private:
    juce::File entry (const juce::String& key) const;
    void trim() const;

    juce::File where;
};

// Builds a cache key: a 64-bit FNV-1a hash of everything added, with the
// count of bytes, written in hex.
class LoudnessKey
{
public:
    void add (const void* data, size_t size);
    void add (const juce::String& text);
    // Adds the whole stream (at most `limit` bytes); false when it held more.
    bool addStream (juce::InputStream& in, int64_t limit);
    juce::String text() const;

private:
    uint64_t hash = 14695981039346656037ull;
    uint64_t bytes = 0;
};

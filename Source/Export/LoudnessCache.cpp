/*
 * Keeps loudness figures as small text files, one per key, and builds those keys. find accepts an
 * entry only when its header line, its key line and four numbers all match and the numbers pass
 * plausible(). store writes the same three lines under a temporary name that then replaces the
 * entry whole, and after each successful write trim() deletes the least recently modified files
 * past maxEntries. LoudnessKey folds bytes into a running hash and a byte count, which text()
 * joins in hex.
 */
#include "Export/LoudnessCache.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
constexpr const char* header = "corvane-loudness 1";
constexpr const char* suffix = ".loudness";

// The bounds every stored and every read entry must meet; NaN, infinities or values outside them
// are neither written nor returned, while the -70 LUFS silence floor itself passes.
bool plausible (const LoudnessResult& r)
{
    return std::isfinite (r.integratedLufs) && r.integratedLufs >= -70.0 && r.integratedLufs <= 30.0
        && std::isfinite (r.rangeLu) && r.rangeLu >= 0.0 && r.rangeLu <= 100.0 && std::isfinite (r.truePeak)
        && r.truePeak >= 0.0 && r.truePeak <= 1000.0 && std::isfinite (r.samplePeak) && r.samplePeak >= 0.0
        && r.samplePeak <= 1000.0;
}

// Accepts only digits, signs, dots and exponent letters, which also keeps strtod from reading
// forms such as inf, nan or hex; a damaged line makes the entry count as missing rather than half
// read.
bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        return false;
    char* end = nullptr;
    const auto utf8 = t.toStdString();
    value = std::strtod (utf8.c_str(), &end);
    // strtod must consume the whole token: for "1.2.3" it stops at the second dot and the check
    // fails.
    return end == utf8.c_str() + utf8.size();
}
} // namespace

LoudnessCache::LoudnessCache (juce::File folder) : where (std::move (folder)) {}

juce::File LoudnessCache::defaultFolder()
{
    // A relative XDG_CACHE_HOME is ignored and the home-folder default is used.
    const char* xdg = std::getenv ("XDG_CACHE_HOME");
    juce::File base;
    if (xdg != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (xdg)))
        base = juce::File (juce::String::fromUTF8 (xdg));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("corvane").getChildFile ("loudness");
}

juce::File LoudnessCache::entry (const juce::String& key) const
{
    // Only lowercase letters, digits and hyphens survive, so a key cannot name a path outside the
    // folder; keys that differ only in other characters share one file.
    return where.getChildFile (key.retainCharacters ("0123456789abcdefghijklmnopqrstuvwxyz-") + suffix);
}

std::optional<LoudnessResult> LoudnessCache::find (const juce::String& key) const
{
    const auto file = entry (key);
    // An entry is a few dozen bytes; anything much larger is not one.
    if (! file.existsAsFile() || file.getSize() > 1024)
        return std::nullopt;
    const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
    // The second line holds the full key, so keys whose filtered file names collide are not
    // mistaken for each other.
    if (lines.size() < 3 || lines[0] != header || lines[1] != key)
        return std::nullopt;
    const auto numbers = juce::StringArray::fromTokens (lines[2], " ", "");
    LoudnessResult r;
    if (numbers.size() != 4 || ! parseNumber (numbers[0], r.integratedLufs) || ! parseNumber (numbers[1], r.rangeLu)
        || ! parseNumber (numbers[2], r.truePeak) || ! parseNumber (numbers[3], r.samplePeak) || ! plausible (r))
        return std::nullopt;
    return r;
}

void LoudnessCache::store (const juce::String& key, const LoudnessResult& r) const
{
    if (! plausible (r))
        return;
    // Several scan workers store at once, and each may find the folder (or
    // one of its parents) made by another between its look and its own
    // attempt: the standard library counts a folder that is there as made.
    std::error_code error;
    std::filesystem::create_directories (where.getFullPathName().toStdString(), error);
    // The error code is ignored; success is judged by whether the folder exists afterwards.
    if (! where.isDirectory())
        return;
    char numbers[160];
    // 17 significant digits let each double read back as exactly the same value.
    std::snprintf (numbers, sizeof numbers, "%.17g %.17g %.17g %.17g", r.integratedLufs, r.rangeLu, r.truePeak, r.samplePeak);
    const auto text = juce::String (header) + "\n" + key + "\n" + juce::String (numbers) + "\n";
    juce::TemporaryFile temporary (entry (key), juce::TemporaryFile::useHiddenFile);
    // The folder is trimmed only after an entry was actually written.
    if (temporary.getFile().replaceWithText (text) && temporary.overwriteTargetFileWithTemporary())
        trim();
}

void LoudnessCache::trim() const
{
    // Non-recursive, and only files with the suffix count, so other files in the folder are never
    // deleted.
    auto files = where.findChildFiles (juce::File::findFiles, false, juce::String ("*") + suffix);
    if (files.size() <= maxEntries)
        return;
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });
    // With 4100 entries, the 4 oldest by modification time are deleted.
    for (int i = 0; i < files.size() - maxEntries; ++i)
        files.getReference (i).deleteFile();
}

void LoudnessKey::add (const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        // FNV-1a order: xor the byte in first, then multiply; the byte count covers everything
        // added, including string ends and stream lengths.
        hash ^= b[i];
        hash *= 1099511628211ull;
    }
    bytes += size;
}

void LoudnessKey::add (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    add (utf8.data(), utf8.size() + 1); // with its end, so "ab"+"c" differs from "a"+"bc"
}

bool LoudnessKey::addStream (juce::InputStream& in, int64_t limit)
{
    char buffer[65536];
    int64_t total = 0;
    for (;;)
    {
        const int got = in.read (buffer, (int) sizeof buffer);
        if (got <= 0)
        {
            // Its length ends it, so that what is added next cannot be
            // taken for a part of it.
            add (&total, sizeof total);
            return true;
        }
        total += got;
        // Chunks read before the limit was passed are already in the hash, so a key that returned
        // false holds part of the stream.
        if (total > limit)
            return false;
        add (buffer, (size_t) got);
    }
}

juce::String LoudnessKey::text() const
{
    // The hash is padded to 16 hex digits and the count is not: 300 bytes gives "-12c".
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + "-" + juce::String::toHexString ((juce::int64) bytes);
}

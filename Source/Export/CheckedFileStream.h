#pragma once

#include <juce_core/juce_core.h>

// A buffered file output stream that remembers its first failure (the file
// could not be created, a write or a seek failed, the disk is full) in a
// place that outlives it.
//
// An audio format writer owns its stream and writes the file's final header
// while it is destroyed, so a failure there could not be seen afterwards in
// the stream itself; the owner keeps `failure` and reads it once the writer
// is gone.
class CheckedFileStream : public juce::OutputStream
{
public:
    static constexpr size_t bufferSize = 16384;

    // `name` is what a failure message calls the file (a temporary file is
    // named after the file it will become).
    CheckedFileStream (const juce::File& file, const juce::String& name, juce::Result& failure);
    ~CheckedFileStream() override;

    bool openedOk() const { return inner.openedOk(); }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    // Records the first failure only: later ones are its consequences.
    void check (bool ok);

    juce::FileOutputStream inner;
    juce::File folder;
    juce::String name;
    juce::Result& failure;
};

#include "Export/CheckedFileStream.h"

CheckedFileStream::CheckedFileStream (const juce::File& file, const juce::String& nameToReport, juce::Result& failureToSet)
    : inner (file, bufferSize), folder (file.getParentDirectory()), name (nameToReport), failure (failureToSet)
{
    check (inner.openedOk());
}

CheckedFileStream::~CheckedFileStream()
{
    flush();
}

void CheckedFileStream::flush()
{
    inner.flush();
    check (true);
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    const bool ok = inner.setPosition (newPosition);
    check (ok);
    return ok;
}

juce::int64 CheckedFileStream::getPosition()
{
    return inner.getPosition();
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    const bool ok = inner.write (data, numBytes);
    check (ok);
    return ok;
}

void CheckedFileStream::check (bool ok)
{
    if (failure.failed())
        return;
    // The stream keeps the system's error text once a call failed.
    if (inner.getStatus().failed())
        failure = juce::Result::fail ("cannot write " + name + ": " + inner.getStatus().getErrorMessage());
    else if (! ok)
        // A write the system took only part of sets no error of its own; on
        // a full disk that is how the first failure shows.
        failure = juce::Result::fail ("cannot write " + name + ": "
                                      + (folder.getBytesFreeOnVolume() < (juce::int64) bufferSize ? "no space left on the device"
                                                                                                   : "the data was only partly written"));
}

#pragma once

#include <juce_core/juce_core.h>

#include <zlib.h>

// Unpacks gzip data as gunzip does: a file of several gzip members, one
// after the other (what `cat a.gz b.gz` makes), reads as all of them in
// turn. Bytes after the last member that do not start another one are
// ignored, as is a member cut short (what it holds so far is read).
//
// A position before the current one is reached by unpacking again from the
// start, one after it by unpacking up to it.
class GzipStream : public juce::InputStream
{
public:
    explicit GzipStream (juce::InputStream& source);
    ~GzipStream() override;

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return finished; }
    juce::int64 getPosition() override { return position; }
    int read (void* destination, int maxBytes) override;
    bool setPosition (juce::int64 newPosition) override;

private:
    // Moves the unread input to the buffer's start and tops it up; false
    // when no byte is left.
    bool refill();
    // After a member's end: whether another member follows.
    bool nextMemberFollows();
    void restart();

    juce::InputStream& source;
    const juce::int64 sourceStart;
    z_stream z {};
    bool ready = false;
    bool finished = false;
    juce::int64 position = 0;
    unsigned char input[32768];
};

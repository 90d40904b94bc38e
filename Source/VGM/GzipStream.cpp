/*
 * Inflates gzip data read from a wrapped juce::InputStream using zlib and a 32 KiB input buffer.
 * read drives inflate and refills the buffer from the source whenever it runs dry. At each
 * member's end, nextMemberFollows checks for the gzip magic bytes and resets zlib so the next
 * member continues the same output. A backward seek replays everything from the source's starting
 * position, and a forward seek unpacks and discards bytes.
 */
#include "VGM/GzipStream.h"

#include <cstring>

namespace
{
// Adding 16 to the 15-bit (32 KiB) window makes zlib expect a gzip header and trailer rather than
// a zlib one.
constexpr int gzipWindowBits = 15 + 16; // the largest window, gzip framing
} // namespace

GzipStream::GzipStream (juce::InputStream& s) : source (s), sourceStart (s.getPosition())
{
    ready = inflateInit2 (&z, gzipWindowBits) == Z_OK;
    // A failed init leaves the stream finished, so read returns 0 and the destructor skips
    // inflateEnd.
    finished = ! ready;
}

GzipStream::~GzipStream()
{
    if (ready)
        inflateEnd (&z);
}

bool GzipStream::refill()
{
    // The unread tail can overlap the buffer's start, hence memmove rather than memcpy.
    if (z.avail_in > 0 && z.next_in != input)
        std::memmove (input, z.next_in, z.avail_in);
    z.next_in = input;
    const int room = (int) sizeof input - (int) z.avail_in;
    const int got = room > 0 ? source.read (input + z.avail_in, room) : 0;
    if (got > 0)
        z.avail_in += (uInt) got;
    return z.avail_in > 0;
}

bool GzipStream::nextMemberFollows()
{
    if (z.avail_in < 2)
        refill();
    // 0x1F 0x8B opens every gzip member; any other trailing bytes end the stream.
    if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B)
        return false;
    return inflateReset (&z) == Z_OK;
}

int GzipStream::read (void* destination, int maxBytes)
{
    if (finished || maxBytes <= 0)
        return 0;
    z.next_out = static_cast<Bytef*> (destination);
    z.avail_out = (uInt) maxBytes;
    while (z.avail_out > 0 && ! finished)
    {
        if (z.avail_in == 0 && ! refill())
        {
            finished = true; // cut short: keep what came out
            break;
        }
        const int status = inflate (&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
        {
            if (! nextMemberFollows())
                finished = true;
        }
        else if (status != Z_OK)
        {
            // Damaged data: what came out before it stands.
            finished = true;
        }
    }
    const int produced = maxBytes - (int) z.avail_out;
    position += produced;
    return produced;
}

void GzipStream::restart()
{
    source.setPosition (sourceStart);
    z.avail_in = 0;
    z.next_in = input;
    finished = ! ready || inflateReset (&z) != Z_OK;
    position = 0;
}

bool GzipStream::setPosition (juce::int64 newPosition)
{
    // There is no going back in inflated data: the target is reached by unpacking again from the
    // start.
    if (newPosition < position)
        restart();
    char skipped[16384];
    while (position < newPosition && ! finished)
        if (read (skipped, (int) std::min<juce::int64> ((juce::int64) sizeof skipped, newPosition - position)) <= 0)
            break;
    return true;
}

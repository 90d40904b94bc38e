#include "VGM/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String kindProblem (mode_t mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISDIR (mode))
        return "is a folder, not a file";
    if (S_ISFIFO (mode))
        return "is a FIFO, not a regular file";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "is a device, not a regular file";
    if (S_ISSOCK (mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

juce::String systemProblem (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "file not found";
    return "cannot be read: " + juce::String (std::strerror (error));
}

// The descriptor's bytes, read with plain system calls. A read that a signal
// interrupts is repeated.
class DescriptorStream : public juce::InputStream
{
public:
    DescriptorStream (int descriptor, int64_t size) : fd (descriptor), length (size) {}
    ~DescriptorStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;
        for (;;)
        {
            const auto got = ::read (fd, destination, (size_t) maxBytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return 0;
            position += got;
            return (int) got;
        }
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

private:
    const int fd;
    const int64_t length;
    int64_t position = 0;
};
} // namespace

namespace RegularFile
{
juce::String problem (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return systemProblem (errno);
    return kindProblem (info.st_mode);
}

std::unique_ptr<juce::InputStream> open (const juce::File& file, juce::String& error)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It has no effect on the reads of a regular file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        // A socket cannot be opened at all: say what it is rather than why
        // the open failed.
        const int openError = errno;
        error = problem (file);
        if (error.isEmpty())
            error = systemProblem (openError);
        return nullptr;
    }
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        error = S_ISREG (info.st_mode) ? systemProblem (errno) : kindProblem (info.st_mode);
        ::close (fd);
        return nullptr;
    }
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    error.clear();
    return std::make_unique<DescriptorStream> (fd, (int64_t) info.st_size);
}

bool read (const juce::File& file, int64_t limit, const juce::String& tooLarge, juce::MemoryBlock& out, juce::String& error)
{
    out.reset();
    auto in = open (file, error);
    if (in == nullptr)
        return false;
    if (in->getTotalLength() > limit)
    {
        error = tooLarge;
        return false;
    }
    // The size is only a hint: the file may grow while it is read, so the
    // limit is checked on the bytes that arrive.
    bool tooBig = false;
    {
        juce::MemoryOutputStream sink (out, false);
        char buffer[65536];
        for (;;)
        {
            const int got = in->read (buffer, (int) sizeof buffer);
            if (got <= 0)
                break;
            if ((int64_t) sink.getDataSize() + got > limit)
            {
                tooBig = true;
                break;
            }
            sink.write (buffer, (size_t) got);
        }
    }
    if (! tooBig)
        return true;
    out.reset();
    error = tooLarge;
    return false;
}
} // namespace RegularFile

/*
 * Lets a new launch pass its command line to a running instance over a Unix-domain stream socket
 * on Linux; elsewhere sending fails and nothing listens. sendToRunningInstance connects to an
 * abstract address built from the name and the user id, writes the text and closes, which marks
 * its end. Listener owns a thread that binds that address, accepts connections from the same user,
 * reads each one until it closes and posts the text to the message thread. Binding fails while
 * another process holds the address, so isListening tells whether this process receives.
 */
#include "InstanceHandover.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#endif

namespace InstanceHandover
{
juce::String joinArguments (int argc, const char* const* argv)
{
    juce::StringArray arguments;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        // An argument with a space that is not already quoted gets double quotes, so My Song.vgm
        // is sent as "My Song.vgm".
        arguments.add (argument.containsChar (' ') && ! argument.isQuotedString() ? argument.quoted ('"')
                                                                                  : argument);
    }
    return arguments.joinIntoString (" ");
}

#if JUCE_LINUX
namespace
{
    constexpr int maxCommandLineBytes = 64 * 1024;
    constexpr int pollIntervalMs = 100;
    constexpr int readTimeoutMs = 1000;

    // An abstract socket address (leading zero byte): it lives only as long as
    // the socket, so a crashed player leaves nothing behind. The user id keeps
    // two users' players apart.
    socklen_t socketAddress (const juce::String& name, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto text = (name + "-" + juce::String ((int) getuid())).toStdString();
        // Leaves one byte of sun_path for the leading zero.
        const size_t length = std::min (text.size(), sizeof (address.sun_path) - 1);
        std::memcpy (address.sun_path + 1, text.data(), length);
        // An abstract address is exactly this many bytes, with no terminator, so sender and
        // listener must build it the same way.
        return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
    }

    bool fromSameUser (int connection)
    {
        ucred peer {};
        socklen_t size = sizeof (peer);
        // SO_PEERCRED reports the connecting process's user; any other user, or a failed query, is
        // refused.
        return getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
    }

    // Reads until the sender closes, for at most readTimeoutMs and
    // maxCommandLineBytes.
    juce::String readAll (int connection)
    {
        juce::MemoryBlock received;
        char chunk[4096];
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;
        // The size is checked before each read, so the text can pass the cap by less than one
        // chunk.
        while ((int) received.getSize() < maxCommandLineBytes)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                break;
            pollfd waiting { connection, POLLIN, 0 };
            // Waits only for the time left; a timeout or an error ends the read.
            if (poll (&waiting, 1, (int) (deadline - now)) <= 0)
                break;
            const auto got = read (connection, chunk, sizeof (chunk));
            // Zero means the sender has closed: the message is complete.
            if (got <= 0)
                break;
            received.append (chunk, (size_t) got);
        }
        return juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
    }
} // namespace

bool sendToRunningInstance (const juce::String& name, const juce::String& commandLine)
{
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const auto length = socketAddress (name, address);
    if (connect (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0)
    {
        close (fd);
        return false;
    }
    const std::string bytes = commandLine.toStdString();
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        const auto n = send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += (size_t) n;
    }
    close (fd);
    // Success means only that a listener accepted the connection.
    return true;
}

struct Listener::Thread : juce::Thread
{
    Thread (const juce::String& name, std::function<void (const juce::String&)> callback)
        : juce::Thread ("instanceHandover"),
          onReceived (std::make_shared<std::function<void (const juce::String&)>> (std::move (callback)))
    {
        fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_un address;
        const auto length = socketAddress (name, address);
        if (bind (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0 || listen (fd, 4) != 0)
        {
            close (fd);
            fd = -1;
        }
    }

    ~Thread() override
    {
        // Allows two poll intervals plus one full read for run to notice the request and return.
        stopThread (2 * pollIntervalMs + readTimeoutMs);
        if (fd >= 0)
            close (fd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd waiting { fd, POLLIN, 0 };
            // The timeout lets the loop check threadShouldExit every 100 ms.
            if (poll (&waiting, 1, pollIntervalMs) <= 0)
                continue;
            const int connection = accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            if (fromSameUser (connection))
                deliver (readAll (connection));
            close (connection);
        }
    }

    // Posts to the message thread; a message that arrives after the
    // listener is gone is dropped.
    void deliver (const juce::String& commandLine)
    {
        // Only the thread holds the shared callback, so once the listener destroys it the lock
        // fails and late messages are dropped.
        std::weak_ptr<std::function<void (const juce::String&)>> target = onReceived;
        juce::MessageManager::callAsync ([target, commandLine]
                                         {
            if (auto callback = target.lock())
                (*callback) (commandLine); });
    }

    int fd = -1;
    std::shared_ptr<std::function<void (const juce::String&)>> onReceived;
};

Listener::Listener (const juce::String& name, std::function<void (const juce::String&)> onReceived)
    : thread (std::make_unique<Thread> (name, std::move (onReceived)))
{
    // The thread runs only when the address was bound.
    if (thread->fd >= 0)
        thread->startThread();
}

Listener::~Listener() = default;

bool Listener::isListening() const
{
    return thread->fd >= 0;
}

#else

// Without Linux sockets no running instance can be reached.
bool sendToRunningInstance (const juce::String&, const juce::String&)
{
    return false;
}

struct Listener::Thread
{
};

Listener::Listener (const juce::String&, std::function<void (const juce::String&)>) {}
Listener::~Listener() = default;
bool Listener::isListening() const
{
    return false;
}

#endif
} // namespace InstanceHandover

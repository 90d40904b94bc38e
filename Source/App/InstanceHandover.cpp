#include "App/InstanceHandover.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#endif

namespace InstanceHandover
{
juce::String joinArguments (int argc, const char* const* argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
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
    // What the player answers once it has a whole command line.
    constexpr char answer[] = "ok\n";
    constexpr size_t answerLength = sizeof (answer) - 1;

    // An abstract socket address (leading zero byte): it lives only as long as
    // the socket, so a crashed player leaves nothing behind. The user id keeps
    // two users' players apart.
    socklen_t socketAddress (const juce::String& name, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto text = socketName (name).toStdString();
        const size_t length = std::min (text.size(), sizeof (address.sun_path) - 1);
        std::memcpy (address.sun_path + 1, text.data(), length);
        return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
    }

    bool fromSameUser (int connection)
    {
        ucred peer {};
        socklen_t size = sizeof (peer);
        return getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
    }

    // Reads until the sender has sent everything (it shuts its side), for at
    // most readTimeoutMs. Returns false when the sender did not finish in time
    // or sent more than maxCommandLineBytes.
    bool readAll (int connection, juce::String& commandLine)
    {
        juce::MemoryBlock received;
        char chunk[4096];
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;
            pollfd waiting { connection, POLLIN, 0 };
            if (poll (&waiting, 1, (int) (deadline - now)) <= 0)
                return false;
            const auto got = read (connection, chunk, sizeof (chunk));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            received.append (chunk, (size_t) got);
            if ((int) received.getSize() > maxCommandLineBytes)
                return false;
        }
        commandLine = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
        return true;
    }

    bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = send (fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    const char* const closedWithoutTaking = "it closed the connection without taking the command line";

    juce::String notAnswered (int timeoutMs)
    {
        return "it did not answer within " + juce::String (timeoutMs) + " ms";
    }

    // Waits up to `timeoutMs` for the player's answer.
    Sent awaitAnswer (int fd, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        std::string got;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd waiting { fd, POLLIN, 0 };
            if (now >= deadline || poll (&waiting, 1, (int) (deadline - now)) <= 0)
                return { Sent::Outcome::failed, notAnswered (timeoutMs) };
            char chunk[16];
            const auto n = read (fd, chunk, sizeof (chunk));
            if (n <= 0)
                return { Sent::Outcome::failed, closedWithoutTaking };
            got.append (chunk, (size_t) n);
            if (got.size() >= answerLength)
                break;
        }
        if (got.compare (0, answerLength, answer) != 0)
            return { Sent::Outcome::failed, "it gave an answer this launch does not understand" };
        return { Sent::Outcome::delivered, {} };
    }
} // namespace

juce::String socketName (const juce::String& name)
{
    return name + "-" + juce::String ((int) getuid());
}

Sent sendToRunningInstance (const juce::String& name, const juce::String& commandLine, int answerTimeoutMs)
{
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return { Sent::Outcome::noneListening, {} };
    // A player that listens but never accepts must not hold this launch up:
    // connecting and sending give up after the same time as the answer.
    const timeval limit { answerTimeoutMs / 1000, (answerTimeoutMs % 1000) * 1000 };
    setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

    sockaddr_un address;
    const auto length = socketAddress (name, address);
    if (connect (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0)
    {
        const int error = errno;
        close (fd);
        // Nothing bound to the name: no player runs.
        if (error == ECONNREFUSED || error == ENOENT)
            return { Sent::Outcome::noneListening, {} };
        if (error == EAGAIN)
            return { Sent::Outcome::failed, "it did not accept the connection" };
        return { Sent::Outcome::failed, juce::String (std::strerror (error)) };
    }

    const std::string bytes = commandLine.toStdString();
    Sent result;
    if (sendAll (fd, bytes.data(), bytes.size()) && shutdown (fd, SHUT_WR) == 0)
        result = awaitAnswer (fd, answerTimeoutMs);
    else if (errno == EPIPE || errno == ECONNRESET)
        result = { Sent::Outcome::failed, closedWithoutTaking };
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        result = { Sent::Outcome::failed, notAnswered (answerTimeoutMs) };
    else
        result = { Sent::Outcome::failed, juce::String (std::strerror (errno)) };
    close (fd);
    return result;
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
        stopThread (2 * pollIntervalMs + readTimeoutMs);
        if (fd >= 0)
            close (fd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd waiting { fd, POLLIN, 0 };
            if (poll (&waiting, 1, pollIntervalMs) <= 0)
                continue;
            const int connection = accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // A command line is passed on only when the sender is still there
            // to hear that it was: one that gave up waiting (this player was
            // stopped or busy) said so to its user, and the line is dropped.
            juce::String commandLine;
            if (fromSameUser (connection) && readAll (connection, commandLine)
                && sendAll (connection, answer, answerLength))
                deliver (commandLine);
            close (connection);
        }
    }

    // Posts to the message thread; a message that arrives after the
    // listener is gone is dropped.
    void deliver (const juce::String& commandLine)
    {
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
    if (thread->fd >= 0)
        thread->startThread();
}

Listener::~Listener() = default;

bool Listener::isListening() const
{
    return thread->fd >= 0;
}

#else

Sent sendToRunningInstance (const juce::String&, const juce::String&, int)
{
    return {};
}

juce::String socketName (const juce::String&)
{
    return {};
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

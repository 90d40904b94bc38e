#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Hands the command line of a second launch to the player that is already
// running, so that it can open what is named there (one or several songs,
// folders, playlists or packs).
//
// The framework's own single-instance lock keeps a second copy from starting,
// but on Linux it has no way to pass the command line on. This fills that
// gap: the running player listens on a local socket of the user's (an
// abstract Unix socket, so no file is left behind), and a second launch
// writes its command line there before the framework starts, then exits.
// The player answers "ok" once it has the whole line, and passes it on only
// if the sender is still there to read that answer. Connections from other
// users are refused. On other systems nothing listens and nothing is sent.
namespace InstanceHandover
{
// The framework's form of a command line: the arguments after the program
// name joined by single spaces, an argument with a space in it wrapped in
// double quotes.
juce::String joinArguments (int argc, const char* const* argv);

struct Sent
{
    enum class Outcome
    {
        delivered,     // the running player has the command line
        noneListening, // no player listens: this launch may become the player
        failed         // a player listens but did not take the line
    };
    Outcome outcome = Outcome::noneListening;
    juce::String reason; // why it failed, in words
};

// How long a launch waits for the running player's answer.
constexpr int defaultAnswerTimeoutMs = 3000;

// Sends the command line to the player listening under `name` and waits up to
// `answerTimeoutMs` for its answer.
Sent sendToRunningInstance (const juce::String& name, const juce::String& commandLine,
                            int answerTimeoutMs = defaultAnswerTimeoutMs);

// The socket name a player listens on for `name` (on Linux an abstract
// socket's name, without its leading zero byte); empty on other systems.
juce::String socketName (const juce::String& name);

// Listens under `name` while it exists. Each command line received is passed
// to `onReceived` on the message thread.
class Listener
{
public:
    Listener (const juce::String& name, std::function<void (const juce::String&)> onReceived);
    ~Listener();

    // Whether the socket could be opened (false when another process already
    // listens under the name, or on systems without local sockets).
    bool isListening() const;

private:
    struct Thread;
    std::unique_ptr<Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (Listener)
};
} // namespace InstanceHandover

// A later launch hands its command line to the running player over a local
// socket; the running player receives it on the message thread and answers.
// A launch learns whether the player took the line, and why not.

#include "App/InstanceHandover.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

namespace
{
using Outcome = InstanceHandover::Sent::Outcome;

// Joins the clock in milliseconds with a random number below 1000000, so each test and each loop
// case listens under a name that no other case or concurrent run is using.
juce::String uniqueName()
{
    return "corvane-test-" + juce::String (juce::Time::currentTimeMillis()) + "-"
           + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
}

} // namespace

TEST (InstanceHandover, JoinsArgumentsAsTheFrameworkDoes)
{
    // Element 0 is the program name and is left out. An argument with a space gets quotes, an
    // already quoted one is passed on as it stands, and argc 1 gives an empty line.
    const char* argv[] = { "Corvane", "--ym-level=0.5", "/music/my song.vgz", "\"/already quoted\"" };
    EXPECT_EQ (InstanceHandover::joinArguments (4, argv),
               "--ym-level=0.5 \"/music/my song.vgz\" \"/already quoted\"");
    EXPECT_EQ (InstanceHandover::joinArguments (1, argv), "");
}

TEST (InstanceHandover, RunningListenerReceivesEachCommandLineOnTheMessageThread)
{
    REQUIRE_DISPLAY();
    const auto name = uniqueName();
    // With no listener under the name, a launch gets noneListening rather than failed.
    EXPECT_EQ (InstanceHandover::sendToRunningInstance (name, "/nobody/listens.vgm").outcome, Outcome::noneListening);

    juce::StringArray received;
    bool onMessageThread = true;
    // The flag starts true and stays true only if every call of the callback ran on the message
    // thread.
    InstanceHandover::Listener listener (name, [&] (const juce::String& line)
                                         {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.add (line); });
    ASSERT_TRUE (listener.isListening());

    // A second player cannot listen under the same name.
    InstanceHandover::Listener second (name, [] (const juce::String&) {});
    EXPECT_FALSE (second.isListening());

    const juce::String first = "\"/music/my song.vgz\"";
    // Non-ASCII UTF-8 text and a colon must arrive unchanged.
    const juce::String other = juce::String::fromUTF8 ("/music/\xc3\xa9t\xc3\xa9: live.vgm");
    EXPECT_EQ (InstanceHandover::sendToRunningInstance (name, first).outcome, Outcome::delivered);
    EXPECT_EQ (InstanceHandover::sendToRunningInstance (name, other).outcome, Outcome::delivered);
    // A send returns once the player has answered, but the callback runs later from the message
    // queue. So the test pumps messages until both lines are in. contains is used because the
    // order of arrival is not checked.
    ASSERT_TRUE (LcdTest::pumpUntil ([&]
                            { return received.size() == 2; }));
    EXPECT_TRUE (received.contains (first));
    EXPECT_TRUE (received.contains (other));
    EXPECT_TRUE (onMessageThread);
}

TEST (InstanceHandover, NothingIsDeliveredAfterTheListenerIsGone)
{
    REQUIRE_DISPLAY();
    const auto name = uniqueName();
    int calls = 0;
    {
        InstanceHandover::Listener listener (name, [&] (const juce::String&)
                                             { ++calls; });
        ASSERT_EQ (InstanceHandover::sendToRunningInstance (name, "/a.vgm").outcome, Outcome::delivered);
        // Give the listener's thread time to read and post before it goes.
        juce::Thread::sleep (300);
    }
    // The listener was destroyed while its posted call may still have been queued. Dispatching
    // afterwards shows that such a call never reaches the callback.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0);
    // Once the listener is gone, its name is free and a launch finds nobody there.
    EXPECT_EQ (InstanceHandover::sendToRunningInstance (name, "/a.vgm").outcome, Outcome::noneListening);
}

namespace
{
// A socket under a player's name that does not behave as a player: it never
// accepts, or it accepts and hangs up, or it answers something else.
class StrangeListener
{
public:
    enum class Behaviour
    {
        neverAccepts,
        hangsUp,
        answersNonsense
    };

    StrangeListener (const juce::String& name, Behaviour behaviour)
    {
        fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto text = InstanceHandover::socketName (name).toStdString();
        // Abstract socket address: sun_path[0] stays zero from the value-initialised struct and
        // the name follows it. The length counts only the bytes used, with no terminator. A
        // 20-byte name gives offsetof plus 21.
        std::memcpy (address.sun_path + 1, text.data(), text.size());
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + text.size());
        // This is true only when both bind and listen succeed. The test stops if it is false.
        listening = bind (fd, reinterpret_cast<const sockaddr*> (&address), length) == 0 && listen (fd, 4) == 0;
        // With neverAccepts no thread is started. The connection waits unaccepted in the backlog
        // of 4, so the launch's wait for an answer runs out.
        if (listening && behaviour != Behaviour::neverAccepts)
            worker = std::thread ([this, behaviour]
                                  {
                const int connection = accept (fd, nullptr, nullptr);
                if (connection < 0)
                    return;
                if (behaviour == Behaviour::answersNonsense)
                {
                    char chunk[256];
                    // Reads until read returns 0 or an error, which means the launch's data has
                    // ended. Only then does it send the reply the launch cannot understand.
                    while (read (connection, chunk, sizeof (chunk)) > 0) {}
                    (void) ! write (connection, "no\n", 3);
                }
                // With hangsUp this runs straight after accept, so nothing is read or answered.
                close (connection); });
    }

    ~StrangeListener()
    {
        // Shutting down the listening socket wakes a worker still blocked in accept, so join
        // returns even if no launch ever connected.
        shutdown (fd, SHUT_RDWR);
        if (worker.joinable())
            worker.join();
        close (fd);
    }

    bool listening = false;

private:
    int fd = -1;
    std::thread worker;
};
} // namespace

TEST (InstanceHandover, ALaunchLearnsWhyARunningPlayerDidNotTakeItsCommandLine)
{
    struct Case
    {
        StrangeListener::Behaviour behaviour;
        const char* reason;
    };
    const Case cases[] = {
        { StrangeListener::Behaviour::neverAccepts, "it did not answer within 300 ms" },
        { StrangeListener::Behaviour::hangsUp, "it closed the connection without taking the command line" },
        { StrangeListener::Behaviour::answersNonsense, "it gave an answer this launch does not understand" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto name = uniqueName();
        StrangeListener strange (name, c.behaviour);
        ASSERT_TRUE (strange.listening);
        // The 300 is the wait limit in milliseconds that the first reason quotes.
        const auto sent = InstanceHandover::sendToRunningInstance (name, "/music/song.vgm", 300);
        EXPECT_EQ (sent.outcome, Outcome::failed);
        EXPECT_EQ (sent.reason, c.reason);
    }
}

// A launch that gave up waiting has told its user the line was not taken; a
// player that gets to it late (it was stopped or busy) drops it.
TEST (InstanceHandover, ACommandLineWhoseSenderIsGoneIsDropped)
{
    REQUIRE_DISPLAY();
    const auto name = uniqueName();
    juce::StringArray received;
    InstanceHandover::Listener listener (name, [&] (const juce::String& line)
                                         { received.add (line); });
    ASSERT_TRUE (listener.isListening());

    // A raw client plays a launch that has given up: it connects, writes a line, and closes
    // without waiting for an answer.
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto text = InstanceHandover::socketName (name).toStdString();
    std::memcpy (address.sun_path + 1, text.data(), text.size());
    ASSERT_EQ (connect (fd, reinterpret_cast<const sockaddr*> (&address),
                        (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + text.size())),
               0);
    // 12 is the byte length of "/gave/up.vgm".
    ASSERT_EQ (write (fd, "/gave/up.vgm", 12), 12);
    close (fd);

    // This line is delivered, so the listener keeps working after the dropped one.
    EXPECT_EQ (InstanceHandover::sendToRunningInstance (name, "/still/here.vgm").outcome, Outcome::delivered);
    ASSERT_TRUE (LcdTest::pumpUntil ([&]
                            { return received.contains ("/still/here.vgm"); }));
    // The extra dispatch time lets any late callback for the dropped line run before the test
    // checks that only the second line arrived.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (received, juce::StringArray ("/still/here.vgm"));
}

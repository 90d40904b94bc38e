// A later launch hands its command line to the running player over a local
// socket; the running player receives it on the message thread.

#include "InstanceHandover.h"
#include "GuiTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{
juce::String uniqueName()
{
    return "corvane-test-" + juce::String (juce::Time::currentTimeMillis()) + "-"
           + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
}

// Runs the message loop until `done` holds or a second has passed.
template <typename Condition>
bool pumpUntil (Condition done)
{
    for (int i = 0; i < 100 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
} // namespace

TEST (InstanceHandover, JoinsArgumentsAsTheFrameworkDoes)
{
    const char* argv[] = { "Corvane", "--ym-level=0.5", "/music/my song.vgz", "\"/already quoted\"" };
    EXPECT_EQ (InstanceHandover::joinArguments (4, argv),
               "--ym-level=0.5 \"/music/my song.vgz\" \"/already quoted\"");
    EXPECT_EQ (InstanceHandover::joinArguments (1, argv), "");
}

TEST (InstanceHandover, RunningListenerReceivesEachCommandLineOnTheMessageThread)
{
    REQUIRE_DISPLAY();
    const auto name = uniqueName();
    EXPECT_FALSE (InstanceHandover::sendToRunningInstance (name, "/nobody/listens.vgm"));

    juce::StringArray received;
    bool onMessageThread = true;
    InstanceHandover::Listener listener (name, [&] (const juce::String& line)
                                         {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.add (line); });
    ASSERT_TRUE (listener.isListening());

    // A second player cannot listen under the same name.
    InstanceHandover::Listener second (name, [] (const juce::String&) {});
    EXPECT_FALSE (second.isListening());

    const juce::String first = "\"/music/my song.vgz\"";
    const juce::String other = juce::String::fromUTF8 ("/music/\xc3\xa9t\xc3\xa9: live.vgm");
    EXPECT_TRUE (InstanceHandover::sendToRunningInstance (name, first));
    EXPECT_TRUE (InstanceHandover::sendToRunningInstance (name, other));
    ASSERT_TRUE (pumpUntil ([&]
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
        ASSERT_TRUE (InstanceHandover::sendToRunningInstance (name, "/a.vgm"));
        // Give the listener's thread time to read and post before it goes.
        juce::Thread::sleep (300);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (InstanceHandover::sendToRunningInstance (name, "/a.vgm"));
}

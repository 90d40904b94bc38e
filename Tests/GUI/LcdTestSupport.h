#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for the LCD component tests: synthetic mouse events, running the
// message loop so that posted messages arrive, and painting to an image.
namespace LcdTest
{
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { x, y }, now, 1, false);
}

// Delivers what has been posted to the message thread for `ms` milliseconds.
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Delivers what is posted until `done` holds or `timeoutMs` milliseconds have
// passed (a message may come late on a busy machine or under a sanitizer);
// whether `done` holds in the end.
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 1000)
{
    for (int waited = 0; waited < timeoutMs && ! done(); waited += 10)
        pump (10);
    return done();
}

// The component and its children painted on a transparent image.
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline bool isWhite (juce::Colour c)
{
    return c.getAlpha() == 255 && c.getRed() == 255 && c.getGreen() == 255 && c.getBlue() == 255;
}

inline bool isClear (juce::Colour c)
{
    return c.getAlpha() == 0;
}

// Records the action messages a broadcaster sends.
struct MessageLog : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};
} // namespace LcdTest

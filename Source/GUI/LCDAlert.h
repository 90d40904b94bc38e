#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A message box over the LCD that hides itself after a delay and then
// broadcasts its dismiss message (when it has one). Clicking it hides it at
// once, but the delay still runs and the dismiss message is still sent when
// it ends. Hidden until its owner shows it.
class LCDAlert : public juce::Component,
                 public juce::Timer,
                 public juce::ActionBroadcaster
{
public:
    LCDAlert();

    // Sets the texts, makes the alert visible and (re)starts the delay.
    void show (const juce::String& message, const juce::String& messageOnDismiss, int delayMs);

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    juce::Font font;
    juce::String text;
    juce::String dismissMessage; // empty: nothing is sent

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LCDAlert)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button in the LCD style: a white outline with white text when off,
// a white block with dark blue text when on or held down. The text is shown
// in capitals; it is also the component's name.
class LCDButton : public juce::Button
{
public:
    explicit LCDButton (const juce::String& text);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void resized() override {}

    juce::Font font;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LCDButton)
};

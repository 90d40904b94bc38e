#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The export progress bar: an outline, a white fill over the part done, and
// the percentage drawn white over the empty part and dark blue over the fill.
// It paints no background of its own. The owner writes `progress` and
// repaints.
class LCDProgressBar : public juce::Component
{
public:
    LCDProgressBar();

    // The percentage shown: progress × 100 with two decimals, then "%".
    juce::String getLabel() const;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    juce::Font font;
    float progress = 0.0f; // fraction done; drawn as is, even outside 0..1
    juce::String text;     // never drawn: the owner keeps a string here

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LCDProgressBar)
};

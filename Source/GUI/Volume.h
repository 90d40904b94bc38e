#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The LCD's level wedge: a right-angled triangle outline (right angle at the
// bottom-right corner) filled from the bottom-left corner in proportion to
// `level`. The owner writes `level` and repaints.
class Volume : public juce::Component
{
public:
    Volume() = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    float level = 0.0f; // 0 empty, 1 full

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Volume)
};

#pragma once

#include "GUI/SkinImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob drawn as one frame of a film strip: 127 equal frames stacked
// vertically, frame 0 (the minimum) at the top. Dragged vertically; no text
// box. The owner sets the range, the value and the double-click reset.
// The frame is drawn from the strip's resolution that suits the screen.
class FilmStripKnob : public juce::Slider
{
public:
    FilmStripKnob (const SkinImage& filmStrip, unsigned int frameWidth, unsigned int frameHeight);

    // The frame that shows the current value: the value's proportion of the
    // range times the last frame index, truncated, so the last frame appears
    // only at the maximum. An empty range shows frame 0.
    int currentFrame() const;

    void paint (juce::Graphics& g) override;

    const juce::Image filmStrip; // at 1x
    const SkinImage filmStripPictures; // at every resolution it was drawn at
    const unsigned int numFrames = 127;
    const unsigned int frameWidth, frameHeight;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripKnob)
};

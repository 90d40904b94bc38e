#pragma once

#include "GUI/SkinImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A picture button cut from a two-frame film strip: frame 0 (top) is drawn
// normally and while hovered, frame 1 while held down or toggled on. The
// picture keeps its own size and sits centred in the button's bounds.
// Clicking toggles the button unless the owner turns that off.
//
// The framework's picture button holds the 1x frames and draws them at one
// device pixel per panel pixel; on a finer screen the same frame is drawn
// from the strip's finer picture, at the same place and size in panel pixels.
class FilmStripButton : public juce::ImageButton
{
public:
    FilmStripButton (const SkinImage& filmStrip, unsigned int frameWidth, unsigned int frameHeight);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    SkinImage normalFrame, pressedFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripButton)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A picture button cut from a two-frame film strip: frame 0 (top) is drawn
// normally and while hovered, frame 1 while held down or toggled on. The
// picture keeps its own size and sits centred in the button's bounds.
// Clicking toggles the button unless the owner turns that off.
class FilmStripButton : public juce::ImageButton
{
public:
    FilmStripButton (const juce::Image& filmStrip, unsigned int frameWidth, unsigned int frameHeight);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripButton)
};

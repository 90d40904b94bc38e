#pragma once

#include <juce_graphics/juce_graphics.h>

// The LCD's look, shared by the display and its widgets: white on the panel
// picture, dark blue ink for text drawn on a white fill, and the two embedded
// typefaces.
namespace LCDStyle
{
inline const juce::Colour foreground = juce::Colours::white;
inline const juce::Colour ink { 0xFF1D346Bu };

// The pixel LCD typeface at height 13, horizontal scale 1.
juce::Font lcdFont();
// The monospaced screen typeface of the track-title line, at height 14.
juce::Font titleFont();

// Readies `g` to draw one line of a page's list: a chosen line is filled
// white and its text drawn in ink; any other line's text is white.
void beginLine (juce::Graphics& g, juce::Rectangle<int> line, bool chosen);
} // namespace LCDStyle

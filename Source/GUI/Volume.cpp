/*
 * Draws the wedge outline, with thicker bottom and right edges, and fills a similar triangle
 * scaled by `level` from the bottom-left corner.
 */
#include "GUI/Volume.h"

#include "GUI/LCDStyle.h"

void Volume::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (LCDStyle::foreground);

    g.drawLine (0.0f, h, w, h, 2.0f);
    g.drawLine (w, h, w, 0.0f, 2.0f);
    g.drawLine (w, 0.0f, 0.0f, h, 1.0f);

    juce::Path wedge;
    // Level 0.5 fills a triangle half as wide and half as tall.
    wedge.addTriangle (0.0f, h, w * level, h, w * level, h - h * level);
    g.fillPath (wedge);
}

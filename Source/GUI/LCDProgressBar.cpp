#include "GUI/LCDProgressBar.h"

#include "GUI/LCDStyle.h"

LCDProgressBar::LCDProgressBar()
    : font (LCDStyle::lcdFont())
{
}

juce::String LCDProgressBar::getLabel() const
{
    const float percent = progress * 100.0f;
    return juce::String::formatted ("%3.2f", (double) percent) + "%";
}

void LCDProgressBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto labelArea = bounds.translated (0.0f, -1.0f);
    const auto label = getLabel();

    g.setColour (LCDStyle::foreground);
    g.drawRect (bounds, 1.0f);
    g.setFont (font);
    g.drawText (label, labelArea, juce::Justification::centredTop, true);

    // The part done: a white fill with the same label in ink on top, so a
    // glyph that the fill edge crosses is split between the two colourings.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (0, 0, (int) ((float) getWidth() * progress), getHeight());
    g.fillAll (LCDStyle::foreground);
    g.setColour (LCDStyle::ink);
    g.drawText (label, labelArea, juce::Justification::centredTop, true);
}

#include "GUI/LCDButton.h"

#include "GUI/LCDStyle.h"

LCDButton::LCDButton (const juce::String& text)
    : juce::Button (text), font (LCDStyle::lcdFont())
{
}

void LCDButton::paintButton (juce::Graphics& g, bool /*shouldDrawButtonAsHighlighted*/, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (LCDStyle::foreground);

    auto textColour = LCDStyle::foreground;
    if (shouldDrawButtonAsDown || getToggleState())
    {
        g.fillRect (bounds);
        textColour = LCDStyle::ink;
    }
    else
    {
        g.drawRect (bounds, 1.0f);
    }

    // Top-aligned one pixel above the bounds: the LCD typeface at height 13
    // then sits centred in the 13-pixel-high buttons of the export page.
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (getButtonText().toUpperCase(), bounds.translated (0.0f, -1.0f), juce::Justification::centredTop, true);
}

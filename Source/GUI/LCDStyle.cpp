/*
 * Builds the LCD's fonts from typefaces embedded in the binary, and readies a graphics context to
 * draw one list line.
 */
#include "GUI/LCDStyle.h"

#include "BinaryData.h"

namespace
{
// Typefaces are decoded from the embedded font data once and shared.
juce::Typeface::Ptr embeddedTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

juce::Font LCDStyle::lcdFont()
{
    // The typeface is decoded on the first call only; each call returns a new Font that shares it.
    static const auto typeface = embeddedTypeface (BinaryData::VT323Regular_ttf, BinaryData::VT323Regular_ttfSize);
    return juce::Font (typeface).withHeight (13.0f).withHorizontalScale (1.0f);
}

juce::Font LCDStyle::titleFont()
{
    static const auto typeface = embeddedTypeface (BinaryData::IBM3270Regular_ttf, BinaryData::IBM3270Regular_ttfSize);
    return juce::Font (typeface).withHeight (14.0f);
}

void LCDStyle::beginLine (juce::Graphics& g, juce::Rectangle<int> line, bool chosen)
{
    if (chosen)
    {
        g.setColour (foreground);
        g.fillRect (line);
    }
    // This sets the colour for the text that follows; a line that is not chosen gets no fill, so
    // the panel shows through.
    g.setColour (chosen ? ink : foreground);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's look-and-feel: the framework's V2 look, except that picture
// buttons stretch their picture over the area they are given and draw the
// overlay colour only where the picture is opaque.
class CustomLookAndFeel : public juce::LookAndFeel_V2
{
public:
    CustomLookAndFeel() = default;

    void drawImageButton (juce::Graphics& g,
                          juce::Image* image,
                          int imageX,
                          int imageY,
                          int imageW,
                          int imageH,
                          const juce::Colour& overlayColour,
                          float imageOpacity,
                          juce::ImageButton& button) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};

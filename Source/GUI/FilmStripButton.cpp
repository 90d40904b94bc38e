#include "GUI/FilmStripButton.h"

FilmStripButton::FilmStripButton (const juce::Image& strip, unsigned int width, unsigned int height)
{
    const auto w = (int) width, h = (int) height;
    // A frame that reaches past the picture's edge is cut at the edge.
    auto frame = [&strip, w, h] (int index)
    {
        if (! strip.isValid())
            return juce::Image();
        const auto area = juce::Rectangle<int> (0, index * h, w, h).getIntersection (strip.getBounds());
        return area.isEmpty() ? juce::Image() : strip.getClippedImage (area);
    };
    const auto normal = frame (0);
    const auto pressed = frame (1);

    setClickingTogglesState (true);
    setImages (true,
               false,
               true,
               normal,
               1.0f,
               juce::Colours::transparentBlack,
               normal,
               1.0f,
               juce::Colours::transparentBlack,
               pressed,
               1.0f,
               juce::Colours::transparentBlack,
               0.0f);
}

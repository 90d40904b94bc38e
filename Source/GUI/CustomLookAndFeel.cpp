/*
 * Draws picture buttons: the image is stretched over the given area, painted at the button's
 * opacity unless the overlay colour is opaque, then tinted by the overlay colour only where the
 * image's pixels are not transparent.
 */
#include "GUI/CustomLookAndFeel.h"

void CustomLookAndFeel::drawImageButton (juce::Graphics& g,
                                         juce::Image* image,
                                         int imageX,
                                         int imageY,
                                         int imageW,
                                         int imageH,
                                         const juce::Colour& overlayColour,
                                         float imageOpacity,
                                         juce::ImageButton&)
{
    if (image == nullptr)
        return;
    const bool drawable = image->isValid() && ! g.isClipEmpty();
    // Stretch to fit ignores the aspect ratio: a 17 × 11 image given 34 × 11 is scaled by 2 across
    // and 1 down.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (image->getBounds().toFloat(),
                                                   juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());

    if (! overlayColour.isOpaque())
    {
        g.setOpacity (imageOpacity);
        if (drawable)
            g.drawImageTransformed (*image, transform, false);
    }

    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        if (drawable)
        {
            juce::Graphics::ScopedSaveState state (g);
            // Clipping to the image keeps the fill to its non-transparent pixels; the saved state
            // restores the clip afterwards.
            g.reduceClipRegion (*image, transform);
            g.fillRect (g.getClipBounds());
        }
    }
}

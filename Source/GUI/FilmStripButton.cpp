#include "GUI/FilmStripButton.h"

FilmStripButton::FilmStripButton (const SkinImage& strip, unsigned int width, unsigned int height)
{
    const auto w = (int) width, h = (int) height;
    // A frame that reaches past the picture's edge is cut at the edge.
    normalFrame = strip.getClippedImage ({ 0, 0, w, h });
    pressedFrame = strip.getClippedImage ({ 0, h, w, h });
    const auto normal = normalFrame.getImage();
    const auto pressed = pressedFrame.getImage();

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

void FilmStripButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The framework's choice: the pressed frame while held down or toggled
    // on (the normal one when there is none), otherwise the normal frame.
    const auto& frame = (isDown() || getToggleState()) && pressedFrame.isValid() ? pressedFrame : normalFrame;
    const int resolution = frame.resolutionFor (SkinImage::deviceScaleOf (g));
    auto picture = frame.atResolution (resolution);
    if (resolution == 1 || ! picture.isValid())
    {
        juce::ImageButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // Placed as the framework places the 1x frame: at its own size in panel
    // pixels, centred. The look-and-feel stretches the picture over that
    // area, which maps the finer picture pixel to pixel.
    const auto& oneX = frame.getImage();
    getLookAndFeel().drawImageButton (g,
                                      &picture,
                                      (getWidth() - oneX.getWidth()) / 2,
                                      (getHeight() - oneX.getHeight()) / 2,
                                      oneX.getWidth(),
                                      oneX.getHeight(),
                                      juce::Colours::transparentBlack,
                                      1.0f,
                                      *this);
}

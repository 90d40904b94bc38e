/*
 * Draws a rotary slider as the film-strip frame that matches its value: the frame comes from the
 * value's place in the range and is drawn through the strip's multi-resolution pictures.
 */
#include "GUI/FilmStripKnob.h"

FilmStripKnob::FilmStripKnob (const SkinImage& strip, unsigned int width, unsigned int height)
    : filmStrip (strip.getImage()), filmStripPictures (strip), frameWidth (width), frameHeight (height)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

int FilmStripKnob::currentFrame() const
{
    const double span = getMaximum() - getMinimum();
    if (! (span > 0.0))
        return 0;
    const double proportion = (getValue() - getMinimum()) / span;
    // For example, with 127 frames and a value of 50 in 0..100, this gives 126 × 0.5 = 63.
    return (int) ((double) (numFrames - 1) * proportion);
}

void FilmStripKnob::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid())
        return;
    const int frame = currentFrame();
    filmStripPictures.draw (g, getLocalBounds(), { 0, frame * (int) frameHeight, (int) frameWidth, (int) frameHeight });
}

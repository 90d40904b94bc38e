// The skinned controls' frame arithmetic: which knob frame shows a value,
// which part of a strip a button draws, and where the look-and-feel puts it.

#include "GuiTestSupport.h"

#include "GUI/CustomLookAndFeel.h"
#include "GUI/FilmStripButton.h"
#include "GUI/FilmStripKnob.h"

#include <gtest/gtest.h>

namespace
{
// A strip whose frame i is filled with the grey level i, so a painted pixel
// tells which frame was drawn.
juce::Image numberedStrip (int frames, int width, int height)
{
    juce::Image strip (juce::Image::ARGB, width, frames * height, true);
    juce::Graphics g (strip);
    for (int i = 0; i < frames; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, (juce::uint8) i, (juce::uint8) i));
        g.fillRect (0, i * height, width, height);
    }
    return strip;
}

int paintedFrame (juce::Component& c)
{
    juce::Image canvas (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (canvas);
    c.paintEntireComponent (g, false);
    return canvas.getPixelAt (c.getWidth() / 2, c.getHeight() / 2).getRed();
}
} // namespace

TEST (FilmStripKnob, FrameIsTheTruncatedProportionOfTheLastFrame)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        double minimum, maximum, value;
        int frame;
    };
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 0 },
        { 0.0, 1.0, 0.5, 63 },
        { 0.0, 1.0, 0.999, 125 },
        { 0.0, 1.0, 1.0, 126 },
        { 0.0, 1.0, 0.0079, 0 },
        { 0.0, 1.0, 0.008, 1 },
        { 0.5, 1.5, 1.0, 63 },
        { 0.5, 1.5, 0.5, 0 },
        { 0.5, 1.5, 1.5, 126 },
        { 0.5, 1.5, 1.49, 124 },
    };
    FilmStripKnob knob (numberedStrip (127, 4, 3), 4u, 3u);
    knob.setSize (8, 6); // frames are scaled to the knob's bounds
    for (const auto& c : cases)
    {
        knob.setRange (c.minimum, c.maximum);
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.currentFrame(), c.frame) << c.value;
        EXPECT_EQ (paintedFrame (knob), c.frame) << c.value;
    }
    EXPECT_EQ (knob.numFrames, 127u);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (FilmStripKnob, InvalidStripDrawsNothing)
{
    REQUIRE_DISPLAY();
    FilmStripKnob knob (juce::Image(), 4u, 3u);
    knob.setSize (4, 3);
    EXPECT_EQ (paintedFrame (knob), 0);
}

TEST (FilmStripButton, NormalAndPressedImagesAreTheTwoFrames)
{
    REQUIRE_DISPLAY();
    // A 42 x 90 picture taken as 41 x 45 frames: the left 41 columns.
    const auto strip = numberedStrip (2, 42, 45);
    FilmStripButton button (strip, 41u, 45u);
    EXPECT_EQ (button.getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 41, 45));
    EXPECT_EQ (button.getDownImage().getBounds(), juce::Rectangle<int> (0, 0, 41, 45));
    EXPECT_EQ (button.getOverImage().getPixelAt (20, 20).getRed(), 0);
    EXPECT_EQ (button.getDownImage().getPixelAt (20, 20).getRed(), 1);
    EXPECT_EQ (button.getBounds().getWidth(), 41); // sized to the frame
    EXPECT_TRUE (button.getClickingTogglesState());

    // A frame that reaches past the picture is cut at its edge.
    FilmStripButton tall (numberedStrip (2, 17, 11).getClippedImage ({ 0, 0, 17, 18 }), 17u, 11u);
    EXPECT_EQ (tall.getDownImage().getBounds(), juce::Rectangle<int> (0, 0, 17, 7));
}

TEST (FilmStripButton, DrawsTheLitFrameWhileToggledOnCentredAtItsOwnSize)
{
    REQUIRE_DISPLAY();
    CustomLookAndFeel look;
    // Frame 0 grey 200, frame 1 grey 100, on a 31-pixel picture.
    juce::Image strip (juce::Image::ARGB, 31, 90, true);
    {
        juce::Graphics g (strip);
        g.fillAll (juce::Colour (100, 100, 100));
        g.setColour (juce::Colour (200, 200, 200));
        g.fillRect (0, 0, 31, 45);
    }
    FilmStripButton button (strip, 31u, 45u);
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 42, 45);

    auto paint = [&button]
    {
        juce::Image canvas (juce::Image::ARGB, 42, 45, true);
        juce::Graphics g (canvas);
        button.paintEntireComponent (g, false);
        return canvas;
    };
    auto off = paint();
    // (42 - 31) / 2 = 5 columns left and 6 right stay empty.
    EXPECT_EQ (off.getPixelAt (4, 20).getAlpha(), 0);
    EXPECT_EQ (off.getPixelAt (5, 20).getRed(), 200);
    EXPECT_EQ (off.getPixelAt (35, 20).getRed(), 200);
    EXPECT_EQ (off.getPixelAt (36, 20).getAlpha(), 0);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paint().getPixelAt (20, 20).getRed(), 100);
    button.setLookAndFeel (nullptr);
}

TEST (CustomLookAndFeel, StretchesTheImageAndOverlaysOnlyWhereOpaque)
{
    REQUIRE_DISPLAY();
    CustomLookAndFeel look;
    juce::ImageButton dummy;
    juce::Image picture (juce::Image::ARGB, 2, 2, true);
    picture.setPixelAt (0, 0, juce::Colours::red);
    picture.setPixelAt (1, 1, juce::Colours::red);

    juce::Image canvas (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (canvas);
        look.drawImageButton (g, &picture, 0, 0, 20, 20, juce::Colours::transparentBlack, 1.0f, dummy);
    }
    EXPECT_EQ (canvas.getPixelAt (4, 4).getRed(), 255); // top-left quarter
    EXPECT_EQ (canvas.getPixelAt (15, 15).getRed(), 255); // bottom-right quarter
    EXPECT_EQ (canvas.getPixelAt (15, 4).getAlpha(), 0);

    // An opaque overlay colour replaces the picture where it is opaque.
    juce::Image overlaid (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (overlaid);
        look.drawImageButton (g, &picture, 0, 0, 20, 20, juce::Colours::blue, 1.0f, dummy);
    }
    EXPECT_EQ (overlaid.getPixelAt (4, 4).getBlue(), 255);
    EXPECT_EQ (overlaid.getPixelAt (4, 4).getRed(), 0);
    EXPECT_EQ (overlaid.getPixelAt (15, 4).getAlpha(), 0);
}

// Skin pictures at several resolutions: which resolution a screen gets, that
// a region is the same region at every resolution, and that drawing maps the
// finer picture pixel for pixel into the same panel-pixel rectangle.

#include "GUI/SkinImage.h"
#include "GuiTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
// An embedded file decoded on its own, without SkinImage.
juce::Image embeddedPicture (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (fileName == BinaryData::originalFilenames[i])
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            return juce::ImageFileFormat::loadFrom (data, (size_t) size);
        }
    return {};
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// What g draws into a canvas of `size` panel pixels at `scale` device pixels
// per panel pixel.
template <typename Draw>
juce::Image paintAt (juce::Rectangle<int> size, int scale, Draw&& draw)
{
    juce::Image canvas (juce::Image::ARGB, size.getWidth() * scale, size.getHeight() * scale, true);
    juce::Graphics g (canvas);
    if (scale != 1)
        g.addTransform (juce::AffineTransform::scale ((float) scale));
    draw (g);
    return canvas;
}
} // namespace

TEST (SkinImage, ResolutionIsTheSmallestDrawnOneThatIsFineEnough)
{
    REQUIRE_DISPLAY();
    const auto embedded = SkinImage::embedded ("mute_fm1.png");
    const SkinImage plain (juce::Image (juce::Image::ARGB, 4, 4, true));
    const std::pair<float, int> cases[] = {
        { 0.5f, 1 }, { 1.0f, 1 }, { 1.005f, 1 }, { 1.25f, 2 }, { 1.5f, 2 }, { 2.0f, 2 },
        { 2.004f, 2 }, { 2.5f, 3 }, { 3.0f, 3 }, { 4.0f, 3 },
    };
    for (const auto& [scale, resolution] : cases)
    {
        EXPECT_EQ (embedded.resolutionFor (scale), resolution) << scale;
        EXPECT_EQ (plain.resolutionFor (scale), 1) << scale;
    }
    EXPECT_FALSE (plain.atResolution (2).isValid());
    EXPECT_FALSE (SkinImage::embedded ("no_such_picture.png").isValid());
}

TEST (SkinImage, ARegionIsTheSameRegionAtEveryResolution)
{
    REQUIRE_DISPLAY();
    // The lit frame of a 16 x 22 mute picture, asked for as a 17 x 18 frame:
    // cut at the picture's edge to 16 x 11.
    const auto lit = SkinImage::embedded ("mute_fm1.png").getClippedImage ({ 0, 11, 17, 18 });
    ASSERT_TRUE (lit.isValid());
    EXPECT_EQ (lit.getImage().getBounds(), juce::Rectangle<int> (0, 0, 16, 11));
    EXPECT_TRUE (samePixels (lit.atResolution (1), embeddedPicture ("mute_fm1.png").getClippedImage ({ 0, 11, 16, 11 })));
    EXPECT_TRUE (samePixels (lit.atResolution (2), embeddedPicture ("mute_fm1@2x.png").getClippedImage ({ 0, 22, 32, 22 })));
    EXPECT_TRUE (samePixels (lit.atResolution (3), embeddedPicture ("mute_fm1@3x.png").getClippedImage ({ 0, 33, 48, 33 })));

    // A region of a region.
    const auto corner = lit.getClippedImage ({ 8, 5, 8, 6 });
    EXPECT_TRUE (samePixels (corner.atResolution (3), embeddedPicture ("mute_fm1@3x.png").getClippedImage ({ 24, 48, 24, 18 })));
}

TEST (SkinImage, DrawingMapsTheFinerPicturePixelForPixel)
{
    REQUIRE_DISPLAY();
    const auto skin = SkinImage::embedded ("scope_psg1.png");
    const juce::Rectangle<int> canvas (0, 0, 40, 30);
    // Columns 10-39 and rows 2-21 of the picture, drawn at (5, 4).
    const juce::Rectangle<int> source (10, 2, 30, 20), destination (5, 4, 30, 20);

    // At 1x exactly what drawing the plain picture does.
    const auto plain = paintAt (canvas, 1, [&] (juce::Graphics& g)
    {
        g.drawImage (skin.getImage(), 5, 4, 30, 20, 10, 2, 30, 20);
    });
    EXPECT_TRUE (samePixels (paintAt (canvas, 1, [&] (juce::Graphics& g) { skin.draw (g, destination, source); }), plain));

    for (int k : { 2, 3 })
    {
        const auto painted = paintAt (canvas, k, [&] (juce::Graphics& g) { skin.draw (g, destination, source); });
        const auto art = embeddedPicture ("scope_psg1@" + juce::String (k) + "x.png");
        EXPECT_TRUE (samePixels (painted.getClippedImage (destination * k), art.getClippedImage (source * k))) << k;
        // Nothing outside the destination.
        EXPECT_EQ (painted.getPixelAt (destination.getX() * k - 1, destination.getY() * k).getAlpha(), 0) << k;
        EXPECT_EQ (painted.getPixelAt (destination.getRight() * k, destination.getBottom() * k - 1).getAlpha(), 0) << k;
    }

    // A picture drawn at 1x only is drawn from its 1x pixels on a finer screen.
    const SkinImage onlyOneX (skin.getImage());
    const auto enlarged = paintAt (canvas, 2, [&] (juce::Graphics& g)
    {
        g.drawImage (skin.getImage(), 5, 4, 30, 20, 10, 2, 30, 20);
    });
    EXPECT_TRUE (samePixels (paintAt (canvas, 2, [&] (juce::Graphics& g) { onlyOneX.draw (g, destination, source); }), enlarged));
}

TEST (SkinImage, EnlargedPixelArtRepeatsEachPixelAsABlock)
{
    REQUIRE_DISPLAY();
    juce::Image picture (juce::Image::ARGB, 3, 2, true);
    const juce::Colour colours[2][3] = {
        { juce::Colours::red, juce::Colours::green, juce::Colours::blue },
        { juce::Colours::white, juce::Colour (0x80102030), juce::Colours::transparentBlack },
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixelAt (x, y, colours[y][x]);

    // Columns 1 and 2 (the area reaches past the right edge and is cut there).
    const auto large = SkinImage::enlargePixels (picture, { 1, 0, 5, 2 }, 3);
    ASSERT_EQ (large.getBounds(), juce::Rectangle<int> (0, 0, 6, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ (large.getPixelAt (x, y), picture.getPixelAt (1 + x / 3, y / 3)) << x << ", " << y;
    EXPECT_FALSE (SkinImage::enlargePixels (picture, { 5, 5, 2, 2 }, 2).isValid());
}

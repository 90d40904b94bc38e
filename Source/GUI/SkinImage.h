#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// One picture of the panel's skin at every resolution the art generator drew
// it at: one, two and three device pixels per panel pixel (embedded as
// NAME.png, NAME@2x.png and NAME@3x.png, the larger ones exactly 2 and 3
// times the size of the first).
//
// Controls keep laying out and drawing in panel pixels. At paint time they
// ask which resolution suits the device pixels of the graphics context and
// draw that picture into the same panel-pixel rectangle, so on a screen with
// two device pixels per panel pixel every device pixel comes from the 2x art
// rather than from an enlarged 1x picture. At one device pixel per panel
// pixel the 1x picture is drawn exactly as a plain juce::Image would be.
//
// The 1x picture is decoded when the SkinImage is made; a larger one when it
// is first drawn, and then kept. Copies share the decoded pictures. Message
// thread only.
class SkinImage
{
public:
    SkinImage() = default;

    // A picture that exists at 1x only (made in code, or by a test). Not
    // explicit: wherever a control takes a SkinImage, a plain image will do.
    SkinImage (const juce::Image& picture);

    // The embedded picture `fileName` (its name in the assets folder, e.g.
    // "panel.png") with its @2x and @3x pictures where those are embedded.
    // An unknown name or data that does not decode gives an invalid picture.
    static SkinImage embedded (const juce::String& fileName);

    bool isValid() const noexcept { return image.isValid(); }

    // The 1x picture.
    const juce::Image& getImage() const noexcept { return image; }

    // The region `area` (in 1x pixels, cut at the picture's edge) at every
    // resolution.
    SkinImage getClippedImage (juce::Rectangle<int> area) const;

    // The resolution to draw from at `deviceScale` device pixels per panel
    // pixel: the smallest one drawn that is at least that fine, or else the
    // finest there is. 1 up to 1.0, 2 above that up to 2.0, 3 above that.
    int resolutionFor (float deviceScale) const;

    // The picture at resolution 1, 2 or 3; invalid when it was not drawn at
    // that resolution (or its file did not decode to the expected size).
    juce::Image atResolution (int resolution) const;

    // Draws the region `source` (in 1x pixels) into `destination` (in panel
    // pixels), from the resolution that suits g.
    void draw (juce::Graphics& g, juce::Rectangle<int> destination, juce::Rectangle<int> source) const;

    // The whole picture at its own size in panel pixels, its top-left corner
    // at (x, y).
    void drawAt (juce::Graphics& g, int x, int y) const;

    // Device pixels per panel pixel of a context: 1 on a plain image, 2 in a
    // window on a desktop scaled by 2 or in a snapshot taken at scale 2.
    static float deviceScaleOf (juce::Graphics& g);

    // The region `area` of a picture (cut at its edge) with every pixel
    // repeated `factor` times across and down: pixel art made larger with
    // nothing blurred or shifted.
    static juce::Image enlargePixels (const juce::Image& picture, juce::Rectangle<int> area, int factor);

    static constexpr int finestResolution = 3;

private:
    // The embedded data of one picture and what has been decoded of it.
    struct Sources;

    std::shared_ptr<Sources> sources;
    juce::Image image;          // the 1x picture (of `area`)
    juce::Rectangle<int> area;  // where `image` lies in the whole 1x picture
    // The region at resolutions 2 and 3, once cut out.
    mutable std::array<juce::Image, finestResolution - 1> finer;
};

/*
 * Loads embedded skin pictures and draws each one from whichever of its 1x, 2x or 3x art suits the
 * graphics context's device scale. embedded decodes the 1x file at once and only records where the
 * @2x and @3x data lie; Sources, shared by every copy and every region cut from the picture,
 * decodes a finer file the first time it is asked for. A region keeps its offset in the whole 1x
 * picture (area), so its finer picture is cut from the whole finer one at area times the
 * resolution and kept in that object's finer array. draw falls back to the 1x picture whenever no
 * suitable finer picture exists.
 */
#include "GUI/SkinImage.h"

#include "BinaryData.h"

#include <cmath>
#include <cstring>

namespace
{
// The embedded file of that name (as it was in the assets folder), or null.
const char* embeddedFile (const juce::String& fileName, int& size)
{
    // Matches the name the file had before embedding, then fetches the data by the resource name
    // at the same index.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (fileName == BinaryData::originalFilenames[i])
            return BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
    size = 0;
    return nullptr;
}

// "panel.png" at resolution 2 is "panel@2x.png".
juce::String fileNameAt (const juce::String& fileName, int resolution)
{
    if (resolution == 1)
        return fileName;
    const auto suffix = "@" + juce::String (resolution) + "x";
    if (! fileName.containsChar ('.'))
        return fileName + suffix;
    return fileName.upToLastOccurrenceOf (".", false, false) + suffix + fileName.fromLastOccurrenceOf (".", true, false);
}
} // namespace

struct SkinImage::Sources
{
    juce::Rectangle<int> wholeBounds; // of the whole 1x picture
    // Index 0 holds resolution 2 and index 1 resolution 3, hence the size finestResolution - 1.
    std::array<const char*, finestResolution - 1> data {};
    std::array<int, finestResolution - 1> size {};
    std::array<juce::Image, finestResolution - 1> decoded {};
    // Set once a decode was attempted, so a file that fails or has the wrong size is not decoded
    // again at every paint.
    std::array<bool, finestResolution - 1> tried {};

    bool has (int resolution) const { return data[(size_t) resolution - 2] != nullptr; }

    // The whole picture at resolution 2 or 3, decoded on first use. A file
    // that does not decode to exactly `resolution` times the 1x size is not
    // used, so a stray file can never shift the art against the layout.
    juce::Image whole (int resolution)
    {
        const auto i = (size_t) resolution - 2;
        if (! tried[i] && data[i] != nullptr)
        {
            tried[i] = true;
            auto picture = juce::ImageCache::getFromMemory (data[i], size[i]);
            // A 1x picture of 100 by 40 needs a 2x file that decodes to exactly 200 by 80.
            if (picture.getBounds() == wholeBounds * resolution)
                decoded[i] = picture;
        }
        return decoded[i];
    }
};

SkinImage::SkinImage (const juce::Image& picture)
    : image (picture), area (picture.getBounds())
{
}

SkinImage SkinImage::embedded (const juce::String& fileName)
{
    int size = 0;
    const char* data = embeddedFile (fileName, size);
    if (data == nullptr)
        return {};
    SkinImage skin (juce::ImageCache::getFromMemory (data, size));
    if (! skin.isValid())
        return {};

    auto sources = std::make_shared<Sources>();
    sources->wholeBounds = skin.image.getBounds();
    bool anyFiner = false;
    for (int resolution = 2; resolution <= finestResolution; ++resolution)
    {
        const auto i = (size_t) resolution - 2;
        sources->data[i] = embeddedFile (fileNameAt (fileName, resolution), sources->size[i]);
        anyFiner = anyFiner || sources->data[i] != nullptr;
    }
    // Without any finer file sources stays null, so resolutionFor answers 1 and only the 1x
    // picture is drawn.
    if (anyFiner)
        skin.sources = sources;
    return skin;
}

SkinImage SkinImage::getClippedImage (juce::Rectangle<int> region) const
{
    const auto inside = region.getIntersection (image.getBounds());
    if (inside.isEmpty())
        return {};
    SkinImage part (image.getClippedImage (inside));
    part.sources = sources;
    // area is relative to the whole 1x picture, so a region of a region adds its parent's offset:
    // (5, 5) cut from a part at (10, 0) gets area at (15, 5).
    part.area = inside + area.getPosition();
    return part;
}

int SkinImage::resolutionFor (float deviceScale) const
{
    // Tolerates the rounding of a scale that was meant to be whole.
    constexpr float tolerance = 0.01f;
    // At 1.01 or below the 1x picture is used even when finer files exist.
    if (sources == nullptr || deviceScale <= 1.0f + tolerance)
        return 1;
    int finest = 1;
    for (int resolution = 2; resolution <= finestResolution; ++resolution)
    {
        if (! sources->has (resolution))
            continue;
        finest = resolution;
        // Stops at the first available resolution at least as fine as the scale: at 1.5 with both
        // files it gives 2; at 2.5 with only the 2x file it gives 2, the finest there is.
        if (deviceScale <= (float) resolution + tolerance)
            break;
    }
    return finest;
}

juce::Image SkinImage::atResolution (int resolution) const
{
    if (resolution == 1)
        return image;
    if (sources == nullptr || resolution < 2 || resolution > finestResolution || ! image.isValid())
        return {};
    // The cut is kept in the mutable finer array, so atResolution stays const and each SkinImage
    // cuts its region once per resolution after the whole picture has decoded.
    auto& cut = finer[(size_t) resolution - 2];
    if (! cut.isValid())
    {
        const auto whole = sources->whole (resolution);
        if (whole.isValid())
            cut = whole.getClippedImage (area * resolution);
    }
    return cut;
}

void SkinImage::draw (juce::Graphics& g, juce::Rectangle<int> destination, juce::Rectangle<int> source) const
{
    const float deviceScale = deviceScaleOf (g);
    const int resolution = resolutionFor (deviceScale);
    const auto picture = atResolution (resolution);
    // A missing or rejected finer picture falls back to the 1x picture, scaled by the context as a
    // plain image would be.
    if (resolution == 1 || ! picture.isValid())
    {
        g.drawImage (image,
                     destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                     source.getX(), source.getY(), source.getWidth(), source.getHeight());
        return;
    }

    // At the resolution the picture was drawn for it maps pixel to pixel;
    // between resolutions the finer picture is reduced smoothly.
    juce::Graphics::ScopedSaveState state (g);
    // Only a scale between whole resolutions, such as 1.5 drawn from 2x art, gets medium
    // resampling; the saved state gives the caller back its own quality afterwards.
    if (std::abs (deviceScale - (float) resolution) > 0.01f)
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    // The source is given in 1x pixels, so it is scaled to reach the same art in the finer
    // picture.
    const auto finerSource = source * resolution;
    g.drawImage (picture,
                 destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 finerSource.getX(), finerSource.getY(), finerSource.getWidth(), finerSource.getHeight());
}

void SkinImage::drawAt (juce::Graphics& g, int x, int y) const
{
    // At 1x the plain unscaled draw is kept; otherwise the image's own bounds serve as both the
    // destination size and the 1x source.
    if (resolutionFor (deviceScaleOf (g)) == 1)
    {
        g.drawImageAt (image, x, y);
        return;
    }
    draw (g, image.getBounds().withPosition (x, y), image.getBounds());
}

float SkinImage::deviceScaleOf (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

juce::Image SkinImage::enlargePixels (const juce::Image& picture, juce::Rectangle<int> area, int factor)
{
    const auto inside = area.getIntersection (picture.getBounds());
    // A region wholly outside the picture or a factor below 1 gives an invalid image.
    if (inside.isEmpty() || factor < 1)
        return {};
    // Converted to ARGB so that source and target pixels share one stride, which the per-pixel
    // copy below relies on.
    const auto part = picture.getClippedImage (inside).convertedToFormat (juce::Image::ARGB);
    juce::Image large (juce::Image::ARGB, inside.getWidth() * factor, inside.getHeight() * factor, false);
    const juce::Image::BitmapData from (part, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (large, juce::Image::BitmapData::writeOnly);
    // Each target pixel copies source pixel (x / factor, y / factor): with factor 3, target
    // columns 0 to 2 all come from column 0.
    for (int y = 0; y < to.height; ++y)
        for (int x = 0; x < to.width; ++x)
            std::memcpy (to.getPixelPointer (x, y), from.getPixelPointer (x / factor, y / factor), (size_t) to.pixelStride);
    return large;
}

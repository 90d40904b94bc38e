#include "GUI/AudioScopeComponent.h"

#include "Export/Exporter.h"

#include <algorithm>

AudioScopeComponent::AudioScopeComponent()
    : juce::AudioVisualiserComponent (1)
{
    setBufferSize (ringEntries);
    // No repaint timer: the panel's refresh calls repaintIfChanged.
    setRepaintRate (0);
    // A new ring is all zeros, as after a long silence.
    equalRun = flatRun();
}

int AudioScopeComponent::flatRun() const noexcept
{
    // The visualiser keeps the newest entry aside until the next one comes,
    // so the ring is flat once one entry more than it holds has been equal.
    return (ringEntries + 1) * std::max (1, getSamplesPerBlock());
}

void AudioScopeComponent::pushSamples (const float* samples, int count) noexcept
{
    if (count <= 0)
        return;

    // An entry is written once the sample after it comes: the one gathered
    // so far goes into the ring and the new sample starts the next.
    const int perEntry = getSamplesPerBlock();
    int index = writeIndex;
    int owed = samplesOwed;
    auto range = gathering;
    auto write = [&] (juce::Range<float> entry)
    {
        if (++index == ringEntries)
            index = 0;
        lows[(size_t) index].store (entry.getStart(), std::memory_order_relaxed);
        highs[(size_t) index].store (entry.getEnd(), std::memory_order_relaxed);
    };
    if (perEntry == 1 && owed <= 1)
    {
        // One sample per entry, as on the panel, with no entry half
        // gathered: the first sample closes the entry gathered so far and
        // each later one the entry of the sample before it. The entries of
        // the loop below, without its count and range per sample (the
        // audio thread pushes ten channels of half a million samples a
        // second).
        write (range);
        for (int i = 1; i < count; ++i)
            write (juce::Range<float> (samples[i - 1], samples[i - 1]));
        owed = 1;
        range = juce::Range<float> (samples[count - 1], samples[count - 1]);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const float sample = samples[i];
            if (--owed <= 0)
            {
                write (range);
                owed = perEntry;
                range = juce::Range<float> (sample, sample);
            }
            else
            {
                range = range.getUnionWith (sample);
            }
        }
    }
    writeIndex = index;
    samplesOwed = owed;
    gathering = range;
    newest.store (index, std::memory_order_release);

    // The run of equal samples up to the newest starts at the last sample
    // that differs from the one before it (the first sample is compared with
    // the last one pushed before); found once per push, looking back from
    // the end, rather than counted sample by sample.
    const int flat = flatRun();
    const bool wasFlat = equalRun >= flat;
    int runStart = count - 1;
    while (runStart > 0 && ! (samples[runStart] != samples[runStart - 1]))
        --runStart;
    const bool allEqual = runStart == 0 && ! (samples[0] != lastSample);
    if (allEqual)
    {
        equalRun = std::min (flat, equalRun + count);
    }
    else
    {
        lastSample = samples[runStart];
        equalRun = std::min (flat, count - runStart);
    }

    if (! (wasFlat && allEqual))
        changed.store (true, std::memory_order_release);
}

void AudioScopeComponent::pushSample (const float* samplesForEachChannel, int numChannels) noexcept
{
    if (numChannels > 0)
        pushSamples (samplesForEachChannel, 1);
}

void AudioScopeComponent::clear() noexcept
{
    for (size_t i = 0; i < ringEntries; ++i)
    {
        lows[i].store (0.0f, std::memory_order_relaxed);
        highs[i].store (0.0f, std::memory_order_relaxed);
    }
    gathering = {};
    samplesOwed = 0;
    lastSample = 0.0f;
    equalRun = flatRun();
    changed.store (true, std::memory_order_release);
}

void AudioScopeComponent::setColours (juce::Colour background, juce::Colour waveform) noexcept
{
    backgroundColour = background;
    waveformColour = waveform;
    repaint();
}

bool AudioScopeComponent::repaintIfChanged()
{
    if (! changed.exchange (false, std::memory_order_acquire))
        return false;
    repaint();
    return true;
}

bool AudioScopeComponent::hidesWhatIsBehind() const
{
    if (! backgroundImage.isValid() || backgroundImage.getWidth() < getWidth()
        || backgroundImage.getHeight() < getHeight())
        return false;
    if (! backgroundImage.hasAlphaChannel())
        return true;
    const juce::Image::BitmapData pixels (backgroundImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < getHeight(); ++y)
        for (int x = 0; x < getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0xFF)
                return false;
    return true;
}

void AudioScopeComponent::updateOpacity()
{
    // An opaque component spares the framework painting what lies behind it
    // whenever it repaints: without this, every scope repaint (ten scopes, 25
    // times a second while playing) had the main panel draw its background
    // under the scope first, as much work again as the scope itself. The
    // pixels are the same, since the picture covers all of it. Where the
    // scope's edges fall between device pixels (a fractional window scale),
    // the framework still paints the panel under those edge pixels.
    setOpaque (hidesWhatIsBehind());
}

void AudioScopeComponent::resized()
{
    updateOpacity();
}

void AudioScopeComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (waveformColour);
    const int newestEntry = newest.load (std::memory_order_acquire);
    for (size_t i = 0; i < ringEntries; ++i)
        shown[i] = { lows[i].load (std::memory_order_relaxed), highs[i].load (std::memory_order_relaxed) };
    paintChannel (g, getLocalBounds().toFloat(), shown.data(), ringEntries, newestEntry);
}

void AudioScopeComponent::paintChannel (juce::Graphics& g,
                                        juce::Rectangle<float> area,
                                        const juce::Range<float>* levels,
                                        int numLevels,
                                        int nextSample)
{
    // The pictures are pixel art: no smoothing when they are drawn.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    if (backgroundImage.isValid())
    {
        if (backgroundPictures.getImage() == backgroundImage)
            backgroundPictures.drawAt (g, 0, 0);
        else
            g.drawImageAt (backgroundImage, 0, 0);
    }

    if (numLevels <= 0)
        return;

    // Path y = -1 maps to the top of the inset area, +1 to its bottom, and
    // x = numLevels to its right edge.
    const auto transform = juce::AffineTransform::fromTargetPoints (0.0f, -1.0f, area.getX() + 3.0f, area.getY() + 1.0f,
                                                                    0.0f, 1.0f, area.getX() + 3.0f, area.getBottom() - 3.0f,
                                                                    (float) numLevels, -1.0f, area.getRight() - 3.0f, area.getY() + 1.0f);

    // From the newest entry round the ring, as the visualiser hands it. Only
    // the upper end of each range is used; with one sample per entry it is
    // the sample itself.
    //
    // Equal samples in a row make a horizontal edge, and a horizontal edge
    // adds nothing to the filled shape: only the two ends of such a run go
    // into the path. The rasteriser then has fewer points to walk (a square
    // wave or a held level is mostly runs) and fills the very same pixels.
    // That holds while a point's height on screen depends on its height in
    // the path alone, which the transform above gives (it does not tilt).
    const bool runsMayShrink = transform.mat10 == 0.0f;
    auto height = [&] (int i) { return -2.0f * levels[(nextSample + i) % numLevels].getEnd(); };
    waveform.clear();
    waveform.preallocateSpace (3 * numLevels + 12);
    waveform.startNewSubPath (0.0f, 0.0f);
    float previous = 0.0f, y = height (0);
    for (int i = 0; i < numLevels; ++i)
    {
        const float next = i + 1 < numLevels ? height (i + 1) : 0.0f;
        const bool insideRun = runsMayShrink && i > 0 && i + 1 < numLevels && y == previous && y == next;
        if (! insideRun)
            waveform.lineTo ((float) i, y);
        previous = y;
        y = next;
    }
    waveform.lineTo ((float) (numLevels - 1), 0.0f);
    waveform.closeSubPath();

    g.fillPath (waveform, transform);
}

void AudioScopeComponent::mouseDrag (const juce::MouseEvent&)
{
    const auto path = getDragFilePath();
    if (path.isNotEmpty())
        startExternalFileDrag (path);
}

juce::String AudioScopeComponent::getDragFilePath() const
{
    if (patchBaseName.isEmpty() || patchFiles == nullptr)
        return {};
    switch (patchFiles->format)
    {
        case Exporter::repatchFormat:
            return patchBaseName + ".repatch";
        case Exporter::dmpFormat:
            return patchBaseName + ".dmp";
        default:
            return {};
    }
}

void AudioScopeComponent::startExternalFileDrag (const juce::String& path)
{
    juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (path), false, nullptr, nullptr);
}

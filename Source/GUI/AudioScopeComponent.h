#pragma once

#include "GUI/SkinImage.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

// The oscilloscope of one mixer channel, and for the six FM channels the
// handle by which the channel's current patch file is dragged out of the
// program.
//
// The audio thread pushes one sample per chip cycle through pushSamples,
// which writes the visualiser's ring (the framework's push only writes the
// ring and its atomic index, so it neither locks nor allocates) and notes
// whether the ring can look different from before. Painting, dragging and
// setting patchBaseName happen on the message thread.
//
// The scope does not repaint on a timer of its own: the panel's refresh asks
// it every 40 ms (repaintIfChanged), and it repaints only when its ring has
// changed since, so a silent or steady channel costs nothing to show.
//
// The owning strip sets the visualiser up (one channel, one input sample per
// ring entry, transparent background, waveform colour) and gives it the
// background picture.
class AudioScopeComponent : public juce::AudioVisualiserComponent,
                            public juce::DragAndDropContainer
{
public:
    AudioScopeComponent();

    // Entries in the ring: the last 1024 samples are shown.
    static constexpr int ringEntries = 1024;

    // Audio thread: pushes `count` samples of the channel into the ring and
    // marks the scope changed unless the ring already held nothing but this
    // block's one repeated value.
    void pushSamples (const float* samples, int count) noexcept;

    // Message thread: repaints the scope if the ring changed since the last
    // call, and says whether it did.
    bool repaintIfChanged();

    // Draws the background picture, then the ring as a filled waveform at
    // twice its height against the centre line of the area inset by 3 pixels
    // left, right and below and 1 pixel above; ±0.5 reaches the inset edges.
    void paintChannel (juce::Graphics& g,
                       juce::Rectangle<float> area,
                       const juce::Range<float>* levels,
                       int numLevels,
                       int nextSample) override;

    // Starts an external drag of the patch file written at the last pause,
    // in the format chosen on the display; does nothing before the first
    // pause.
    void mouseDrag (const juce::MouseEvent& event) override;

    // The file a drag offers now: patchBaseName with the extension of the
    // exporter's format, or an empty string when there is nothing to offer
    // (no pause yet, or a format that is neither of the two).
    juce::String getDragFilePath() const;

    juce::Image backgroundImage;
    // backgroundImage at every resolution it was drawn at. Drawn instead of
    // it, from the resolution that suits the screen, while its 1x picture is
    // the one in backgroundImage.
    SkinImage backgroundPictures;
    // Base path of this channel's patch files, without extension; set by the
    // transport at each pause, empty before the first one and for PSG scopes.
    juce::String patchBaseName;

protected:
    // Hands one file to the desktop's drag and drop, copy only.
    virtual void startExternalFileDrag (const juce::String& path);

private:
    // Kept between paints so that a repaint reuses its storage.
    juce::Path waveform;

    // Samples in a row that leave the ring flat.
    int flatRun() const noexcept;

    // Audio thread only: the last sample pushed, and how many samples in a
    // row, up to the newest, have had that value (counted up to a little
    // more than the ring needs to be flat).
    float lastSample = 0.0f;
    int equalRun = 0;
    // Set by the audio thread, taken by the message thread.
    std::atomic<bool> changed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScopeComponent)
};

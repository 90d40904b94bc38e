#pragma once

#include "GUI/SkinImage.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

class Exporter;

// The oscilloscope of one mixer channel, and for the six FM channels the
// handle by which the channel's current patch file is dragged out of the
// program.
//
// The audio thread pushes one sample per chip cycle through pushSamples,
// which writes the scope's ring and notes whether the ring can look
// different from before; it neither locks nor allocates. Painting, dragging
// and setting patchBaseName happen on the message thread.
//
// The ring is the scope's own, kept entry for entry as the framework's
// visualiser keeps its ring (the newest entry held aside until the next
// sample comes, the same ranges when several samples make one entry), so it
// draws the same picture. The framework's push updates two atomic counters
// per sample, which at ten channels of half a million samples a second was
// the largest cost of the audio thread; this one stores plain entries and
// publishes where it got to once per push. The framework's own ring stays
// empty: its push functions are hidden here so that nothing fills it.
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
    // The visualiser's own names for a push, kept for callers that push one
    // sample (the scope has one channel, so only the first value counts).
    void pushSample (const float* samplesForEachChannel, int numChannels) noexcept;
    void pushBuffer (const float* const*, int, int) = delete;
    void pushBuffer (const juce::AudioBuffer<float>&) = delete;
    void pushBuffer (const juce::AudioSourceChannelInfo&) = delete;
    // Empties the ring (every entry zero), as the visualiser's clear does.
    // Not while the audio thread pushes.
    void clear() noexcept;

    // The colours the ring is painted with: the background filled first, then
    // the waveform.
    void setColours (juce::Colour background, juce::Colour waveform) noexcept;

    // Message thread: repaints the scope if the ring changed since the last
    // call, and says whether it did.
    bool repaintIfChanged();

    // Fills the background colour and paints the ring through paintChannel,
    // as the visualiser paints its own.
    void paint (juce::Graphics& g) override;

    // Tells the framework whether the scope hides what lies behind it (see
    // hidesWhatIsBehind). Done at each resize; call it after giving the
    // scope another background picture.
    void resized() override;
    void updateOpacity();

    // Whether the background picture covers the whole scope with opaque
    // pixels, so that nothing behind the scope can show through it.
    bool hidesWhatIsBehind() const;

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
    // The patch exporter whose format a drag offers (the mixer hands it to
    // the FM scopes); without it nothing is offered.
    const Exporter* patchFiles = nullptr;

protected:
    // Hands one file to the desktop's drag and drop, copy only.
    virtual void startExternalFileDrag (const juce::String& path);

private:
    // Kept between paints so that a repaint reuses its storage.
    juce::Path waveform;

    // Samples in a row that leave the ring flat.
    int flatRun() const noexcept;

    // The ring: the low and high ends of each entry's range, written by the
    // audio thread and read by paint; `newest` is the index of the entry
    // written last, published after the entries it covers.
    std::array<std::atomic<float>, ringEntries> lows {}, highs {};
    std::atomic<int> newest { 0 };
    // Audio thread only: where the next entry goes, the samples still owed to
    // the entry being gathered, and that entry's range so far.
    int writeIndex = 0;
    int samplesOwed = 0;
    juce::Range<float> gathering;
    // Message thread: the ring as paint hands it to paintChannel.
    std::array<juce::Range<float>, ringEntries> shown;
    juce::Colour backgroundColour { 0xFF000000 }, waveformColour { 0xFFFFFFFF };

    // Audio thread only: the last sample pushed, and how many samples in a
    // row, up to the newest, have had that value (counted up to a little
    // more than the ring needs to be flat).
    float lastSample = 0.0f;
    int equalRun = 0;
    // Set by the audio thread, taken by the message thread.
    std::atomic<bool> changed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScopeComponent)
};

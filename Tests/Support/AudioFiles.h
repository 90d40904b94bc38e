#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

// An audio file read back whole: its header facts and its samples as floats.
struct DecodedAudio
{
    bool ok = false;
    juce::String formatName;
    double sampleRate = 0;
    unsigned bitsPerSample = 0;
    unsigned channels = 0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> samples;

    float at (int channel, juce::int64 frame) const { return samples.getSample (channel, (int) frame); }

    // Largest absolute sample of a channel between two frames.
    float peak (int channel, juce::int64 from, juce::int64 to) const
    {
        from = std::max<juce::int64> (from, 0);
        to = std::min (to, frames);
        return to > from ? samples.getMagnitude (channel, (int) from, (int) (to - from)) : 0.0f;
    }

    // Difference between the largest and the smallest sample of a channel
    // between two frames.
    float spread (int channel, juce::int64 from, juce::int64 to) const
    {
        from = std::max<juce::int64> (from, 0);
        to = std::min (to, frames);
        if (to <= from)
            return 0.0f;
        const auto range = samples.findMinMax (channel, (int) from, (int) (to - from));
        return range.getLength();
    }
};

// With `decode` false only the header facts are read. The framework's FLAC
// reader shifts negative samples left (undefined behaviour that the
// sanitizer build stops at), so tests decode only WAV and AIFF files.
inline DecodedAudio readAudioFile (const juce::File& file, bool decode = true)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    DecodedAudio a;
    if (reader == nullptr)
        return a;
    a.ok = true;
    a.formatName = reader->getFormatName();
    a.sampleRate = reader->sampleRate;
    a.bitsPerSample = reader->bitsPerSample;
    a.channels = reader->numChannels;
    a.frames = reader->lengthInSamples;
    if (! decode)
        return a;
    a.samples.setSize ((int) a.channels, (int) a.frames);
    reader->read (&a.samples, 0, (int) a.frames, 0, true, true);
    return a;
}

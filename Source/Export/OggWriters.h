#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Audio writers for the two Ogg formats, with the interface of the
// framework's writers so the render loop feeds them like any other. Both
// take float samples, write no tags (the tag writer adds them to the
// finished file) and give their Ogg stream a fixed serial number, so the same
// render gives the same bytes on every machine.
//
// On success the writer owns `stream`; on failure (nullptr) the stream stays
// with the caller.

// Ogg Opus through libopusenc: stereo at 48000 Hz (the rate Opus codes at;
// other rates are refused), `kbps` kilobits per second, variable rate.
std::unique_ptr<juce::AudioFormatWriter> createOpusWriter (std::unique_ptr<juce::OutputStream>& stream, double sampleRate,
                                                           int kbps);

// Ogg Vorbis through libvorbisenc: stereo, variable rate at `quality` 0 to
// 10 (the scale of the Vorbis tools: 3 is about 112 kb/s, 5 about 160).
std::unique_ptr<juce::AudioFormatWriter> createVorbisWriter (std::unique_ptr<juce::OutputStream>& stream, double sampleRate,
                                                             int quality);

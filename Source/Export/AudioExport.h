#pragma once

#include "Export/RenderLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// File extension of an export format: ".wav", ".aif", ".flac", ".opus" or ".ogg".
juce::String audioFileExtension (int format);

// The files an export writes into `folder`, named after the song file
// without its extension: the mix ("song.wav"), or the ten stems in stem order
// ("song - YM1.wav" .. "song - YM6.wav", "song - SN1.wav" .. "song - SN4.wav").
juce::Array<juce::File> audioExportFiles (const AudioExportOptions& options, const juce::File& song, const juce::File& folder);

// The format's writer on `stream`: stereo, the options' rate and depth, no
// metadata, quality option 0 (for Opus and Vorbis: the options' bit rate or
// quality; they code floats and ignore the depth). On success the writer owns the stream; on
// failure the stream stays with the caller.
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const AudioExportOptions& options,
                                                            std::unique_ptr<juce::OutputStream>& stream);

// Renders the song open in `engine` (made by prepareExport) into the files
// of audioExportFiles. Each file is written to a hidden temporary file in
// the same folder; only when every file of the export is complete do they
// take their names, as a set (FileReplacement::replaceAll): the ten stems
// are all new or all as they were. An older file of the same name survives a
// cancel or a failure, and neither leaves a partial file behind.
RenderResult exportAudioFiles (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                               const juce::File& folder, RenderListener& listener);

// An export rendered into temporary files that have not taken their names
// yet, so that something can still be added to them (tags that need every
// track of an album). Destroying it deletes the files still pending.
struct PendingExport
{
    RenderResult result;
    juce::Array<juce::File> targets; // the names audioExportFiles gives
    std::vector<std::unique_ptr<juce::TemporaryFile>> files; // same order; finished when the result is ok

    // The finished files take their target names, as a set (as in exportAudioFiles).
    juce::Result replaceTargets();
};

// The first half of exportAudioFiles: the render into hidden temporary files
// beside the targets.
PendingExport renderAudioToTemporaries (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                                        const juce::File& folder, RenderListener& listener);

// The same render and encoding with the encoded data thrown away: an
// export's cost without the disk (for benchmarks).
RenderResult exportAudioToNowhere (Engine& engine, const AudioExportOptions& options, RenderListener& listener);

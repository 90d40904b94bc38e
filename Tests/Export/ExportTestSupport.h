#pragma once

#include "Export/AudioExport.h"
#include "Export/ExportSetup.h"
#include "Support/AudioFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// A PSG square wave on tone channel 1 (period 0x0FE, about 440 Hz) at full
// volume, for `samples` samples at 44100 Hz. Under the FM part's constant
// offset it swings by about 0.146 peak to peak at the default levels.
inline std::vector<uint8_t> toneSong (uint32_t samples)
{
    VgmBuilder v;
    v.psg (0x8E).psg (0x0F).psg (0x90).wait (samples);
    return v.build();
}

// The same tone through an intro and a looped section. The loop section
// rewrites the volume so that it holds an event to loop back to.
inline std::vector<uint8_t> loopedToneSong (uint32_t intro, uint32_t loop)
{
    VgmBuilder v;
    v.psg (0x8E).psg (0x0F).psg (0x90).wait (intro).loopHere().psg (0x90).wait (loop);
    return v.build();
}

// Settings under which one second of song is one second of audio.
inline EmulationSettings fileTempo()
{
    EmulationSettings s;
    s.vgmRate = 44100;
    return s;
}

// Ends a render as canceled after a number of batches.
struct CancelAfter : RenderListener
{
    explicit CancelAfter (int64_t n) : batches (n) {}
    void batchWritten (int64_t batch, int64_t) override { written = batch + 1; }
    bool shouldCancel() override { return written >= batches; }
    int64_t batches;
    int64_t written = 0;
};

inline RenderResult exportSong (const juce::File& song, const juce::File& folder, const AudioExportOptions& options,
                                const EmulationSettings& settings = fileTempo(), RenderListener* listener = nullptr)
{
    RenderListener quiet;
    auto prepared = prepareExport (song, settings);
    EXPECT_TRUE (prepared.ok()) << prepared.error;
    if (! prepared.ok())
        return {};
    return exportAudioFiles (*prepared.engine, options, song, folder, listener != nullptr ? *listener : quiet);
}

// Every name in a folder (hidden files included), sorted.
inline std::vector<std::string> folderContents (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.push_back (f.getFileName().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

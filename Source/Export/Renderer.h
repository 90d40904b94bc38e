#pragma once

#include "Export/ExportSetup.h"
#include "Export/RenderLoop.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// What the audio-export page is set to: what an export writes, and where.
struct ExportChoices
{
    int format = AudioExportOptions::wav; // wav, aiff or flac
    uint32_t sampleRate = 48000;          // 44100, 48000, 88200 or 96000
    uint32_t bitDepth = 16;               // 16 or 24
    bool multiTrack = false;              // ten stems instead of the mix
    juce::String folder;                  // empty: none chosen yet

    bool operator== (const ExportChoices& o) const
    {
        return format == o.format && sampleRate == o.sampleRate && bitDepth == o.bitDepth
            && multiTrack == o.multiTrack && folder == o.folder;
    }
    bool operator!= (const ExportChoices& o) const { return ! (*this == o); }
};

// The GUI's audio export: renders the live song to a file (or ten stems)
// faster than real time on the thread "renderThread", with a private Player,
// so an export never disturbs playback.
//
// Messages to its listeners (delivered on the message thread):
//   "progress:" followed by the fraction done ("%f"), after every batch;
//   then exactly one of "exportDone", "exportCanceled" or "exportFailed".
// Diagnostic lines go to `diagnostics` (the standard error stream): the
// song's path, "r.sampleRate"/"r.bitDepth" with the value, "neededBatches:"
// with the estimate, "batch #i out of n" per batch, the chips' lines, and
// the cause of a failure.
class Renderer : public juce::Thread, public juce::ActionBroadcaster
{
public:
    Renderer();
    // Stops a running export (as a cancel) and waits for its thread.
    ~Renderer() override;

    // Store the export's rate or depth, each after a diagnostic line.
    void setSampleRate (uint32_t rate);
    void setBitDepth (uint32_t bits);

    // Starts exporting the live player's song (message thread): writes the
    // song's path, reopens the song in the private player from its
    // beginning, copies the live emulation settings (not speed, pause or
    // mutes) and starts the thread with the options as they are now.
    // Ignored, returning false, while an export runs or when no song is
    // loaded; a song that cannot be reopened sends "exportFailed".
    bool startExport (const Player& live);

    // Asks a running export to stop; it answers "exportCanceled" after its
    // current batch.
    void cancelExport();

    // The page's choices as one value, and all of them set at once (without
    // the diagnostic lines of setSampleRate and setBitDepth).
    ExportChoices choices() const;
    void setChoices (const ExportChoices& c);

    Player player;
    // How startExport reads the live song again: empty reads the file the
    // song was opened from; a song kept elsewhere (a ZIP pack) sets its own.
    SongOpener songOpener;
    juce::String destinationFolder;
    int format = AudioExportOptions::wav;
    bool multiTrack = false;
    uint32_t sampleRate = 48000;
    uint32_t bitDepth = 16;

    // Where the diagnostic lines go.
    std::FILE* diagnostics = stderr;

private:
    void run() override;
    void diagnostic (const juce::String& line);

    // What the running export writes, fixed at its start.
    juce::File song;
    juce::File folder;
    AudioExportOptions options;
};

#pragma once

#include "Export/AlbumExport.h"
#include "Export/ExportSetup.h"
#include "Export/RenderLoop.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <vector>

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
// faster than real time on the thread "renderThread", each export on a fresh
// engine of its own, so an export never disturbs playback.
//
// It also exports a whole list of tracks as one album (AlbumExport): the
// folder "GAME (SYSTEM)" in the destination with "NN TITLE.ext" files carrying
// their tags, cover and loudness gains, a playlist and the cover picture. A
// track that cannot be read or written is left out and the others are
// finished.
//
// Messages to its listeners (delivered on the message thread):
//   "progress:" followed by the fraction done ("%f"), after every batch (for
//   a list: of the whole list);
//   then exactly one of "exportDone", "exportCanceled", "exportFailed"
//   (nothing written), or, for a list of which some tracks failed,
//   "exportPartlyDone:" followed by the number of failed tracks.
// Diagnostic lines go to `diagnostics` (the standard error stream): the
// song's path, "r.sampleRate"/"r.bitDepth" with the value, "neededBatches:"
// with the estimate, "batch #i out of n" per batch, the chips' lines, and
// the cause of a failure ("Audio export failed: " and, for a track of a
// list, its name before the cause).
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
    // song's path, reopens the song in a fresh engine from its beginning,
    // copies the live emulation settings (not speed, pause or mutes) and
    // starts the thread with the options as they are now.
    // Ignored, returning false, while an export runs or when no song is
    // loaded; a song that cannot be reopened sends "exportFailed".
    bool startExport (const PlayerControl& live);

    // One track of the list: how to read it again, its name in diagnostic
    // lines, and what the album makes of it (its root is the destination).
    struct ListTrack
    {
        SongOpener open;
        juce::String label;
        AlbumExport::Track album;
    };

    // The list open in the panel (message thread): what a whole-list export
    // renders. A running export keeps the list it started with.
    void setList (std::vector<ListTrack> tracks);
    // Whether there is a list of more than one track to export.
    bool hasList() const { return list.size() > 1; }

    // Starts exporting the whole list (message thread), with the live
    // player's emulation settings and the options as they are now. Ignored,
    // returning false, while an export runs, without a list, or with stems
    // chosen (an album holds one stereo file per track).
    bool startListExport (const PlayerControl& live);

    // Asks a running export to stop; it answers "exportCanceled" after its
    // current batch.
    void cancelExport();

    // The page's choices as one value, and all of them set at once (without
    // the diagnostic lines of setSampleRate and setBitDepth).
    ExportChoices choices() const;
    void setChoices (const ExportChoices& c);

    // How startExport reads the live song again: empty reads the file the
    // song was opened from; a song kept elsewhere (a ZIP pack) sets its own.
    SongOpener songOpener;
    juce::String destinationFolder;
    int format = AudioExportOptions::wav;
    bool multiTrack = false;
    uint32_t sampleRate = 48000;
    uint32_t bitDepth = 16;
    bool wholeList = false; // the export button exports the list rather than the current track

    // Where the diagnostic lines go.
    std::FILE* diagnostics = stderr;

private:
    void run() override;
    void runList();
    void diagnostic (const juce::String& line);
    void fixOptions();

    // What the running export writes, fixed at its start.
    juce::File song;
    juce::File folder;
    AudioExportOptions options;
    std::unique_ptr<Engine> engine;        // the one song's engine, made by startExport, used by the thread
    std::vector<ListTrack> list, running; // running: the list being exported, empty for one song
    EmulationSettings settings;            // the live settings a list's tracks are opened with
};

/*
 * Runs the GUI's audio exports on the renderer's own thread. startExport or startListExport fix
 * the options and the tracks on the message thread and start the thread; run then takes the
 * one-song path, or runList when a list was copied into `running`. RendererListener carries the
 * render loop's batches, cancel checks and chip lines to the renderer as "progress:" messages and
 * diagnostic lines. Each run ends with a single closing message. A one-song export renders the
 * engine startExport made, while a list opens a fresh engine for each track inside the loop.
 */
#include "Export/Renderer.h"

#include "Base/Diagnostics.h"
#include "Export/AudioExport.h"

namespace
{
// Turns the render loop's progress into the renderer's messages and lines.
class RendererListener : public RenderListener
{
public:
    // For track `track` of `tracks` (a list), the progress is that of the whole list.
    RendererListener (Renderer& r, std::FILE* out, size_t track = 0, size_t tracks = 1)
        : renderer (r), diagnostics (out), index ((double) track), count ((double) tracks)
    {
    }

    void renderStarted (int64_t neededBatches) override
    {
        Diagnostics::line ("neededBatches:" + std::to_string (neededBatches), diagnostics);
    }

    void batchStarted (int64_t batch, int64_t neededBatches) override
    {
        Diagnostics::line ("batch #" + std::to_string (batch) + " out of " + std::to_string (neededBatches), diagnostics);
    }

    void batchWritten (int64_t batch, int64_t neededBatches) override
    {
        // The whole list's progress is the finished tracks plus this track's share; for track 1 of
        // 4 at batch 50 of 100 it is (1 + 0.5) / 4 = 0.375. A zero estimate counts as done. The
        // render may run past its estimate, so the fraction can pass 1.
        const double fraction = neededBatches > 0 ? (double) batch / (double) neededBatches : 1.0;
        renderer.sendActionMessage ("progress:" + juce::String::formatted ("%f", (index + fraction) / count));
    }

    // The thread's exit flag, set by cancelExport and by the destructor, is what cancels the
    // render.
    bool shouldCancel() override { return renderer.threadShouldExit(); }

    void chipDiagnostic (const char* line) override
    {
        Diagnostics::line (line, diagnostics);
    }

private:
    Renderer& renderer;
    std::FILE* diagnostics;
    // Doubles, so the progress division above is not integer division.
    const double index, count;
};
} // namespace

Renderer::Renderer()
    : juce::Thread ("renderThread")
{
}

Renderer::~Renderer()
{
    // A running render stops after its current batch, since the loop asks shouldCancel after every
    // batch; -1 waits with no time limit.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void Renderer::setSampleRate (uint32_t rate)
{
    diagnostic ("r.sampleRate" + juce::String (rate));
    sampleRate = rate;
}

void Renderer::setBitDepth (uint32_t bits)
{
    diagnostic ("r.bitDepth" + juce::String (bits));
    bitDepth = bits;
}

ExportChoices Renderer::choices() const
{
    return { format, sampleRate, bitDepth, multiTrack, destinationFolder };
}

void Renderer::setChoices (const ExportChoices& c)
{
    format = c.format;
    sampleRate = c.sampleRate;
    bitDepth = c.bitDepth;
    multiTrack = c.multiTrack;
    destinationFolder = c.folder;
}

bool Renderer::startExport (const PlayerControl& live)
{
    // No loaded song means there is nothing to reopen.
    if (isThreadRunning() || live.song() == nullptr)
        return false;

    song = live.song()->file->file;
    diagnostic (song.getFullPathName());
    const auto settings = live.currentSettings();
    // A song kept elsewhere is read through its own opener; otherwise the file path is opened
    // again.
    auto prepared = songOpener != nullptr ? prepareExport (songOpener, settings) : prepareExport (song, settings);
    if (! prepared.ok())
    {
        diagnostic ("Audio export failed: " + prepared.error);
        sendActionMessage ("exportFailed");
        return false;
    }
    engine = std::move (prepared.engine);

    // The options are fixed before the thread starts, so it never sees later changes to the page's
    // fields. Clearing `running` makes run take the one-song path even after a list export.
    fixOptions();
    running.clear();
    startThread();
    return true;
}

// Copies the page's public fields into the private copies the thread reads. The loop count, fade
// and Ogg settings of `options` are left as they are.
void Renderer::fixOptions()
{
    folder = juce::File (destinationFolder);
    options.format = format;
    options.multiTrack = multiTrack;
    options.sampleRate = sampleRate;
    options.bitDepth = bitDepth;
}

void Renderer::setList (std::vector<ListTrack> tracks)
{
    list = std::move (tracks);
}

bool Renderer::startListExport (const PlayerControl& live)
{
    if (isThreadRunning() || ! hasList() || multiTrack)
        return false;
    fixOptions();
    settings = live.currentSettings();
    // The list is copied, so setList during the export does not touch it; every copy's album root
    // becomes the destination folder.
    running = list;
    for (auto& track : running)
        track.album.albumRoot = folder;
    startThread();
    return true;
}

void Renderer::cancelExport()
{
    signalThreadShouldExit();
}

void Renderer::run()
{
    if (! running.empty())
    {
        runList();
        return;
    }
    RendererListener listener (*this, diagnostics);
    const auto result = exportAudioFiles (*engine, options, song, folder, listener);
    // The engine is released as soon as the render ends, before the closing message.
    engine.reset();
    switch (result.outcome)
    {
        case RenderResult::Outcome::done: sendActionMessage ("exportDone"); break;
        case RenderResult::Outcome::canceled: sendActionMessage ("exportCanceled"); break;
        case RenderResult::Outcome::failed:
            diagnostic ("Audio export failed: " + result.error);
            sendActionMessage ("exportFailed");
            break;
    }
}

void Renderer::runList()
{
    std::vector<AlbumExport::Track> albumTracks;
    for (const auto& track : running)
        albumTracks.push_back (track.album);
    AlbumExport album ({ options, true, false }, std::move (albumTracks));

    // Indexed like `running`; an empty entry means the track did not fail, so an empty cause is
    // replaced to keep the failure counted.
    std::vector<juce::String> failures (running.size()); // the cause, for each track that failed
    const auto fail = [&failures] (size_t i, const juce::String& cause) {
        failures[i] = cause.isNotEmpty() ? cause : juce::String ("cannot be written");
    };
    for (size_t i = 0; i < running.size(); ++i)
    {
        // A cancel between tracks also returns at once, without finish.
        if (threadShouldExit())
        {
            sendActionMessage ("exportCanceled");
            return;
        }
        const auto& track = running[i];
        diagnostic (track.label);
        // Memory that runs out while a track is read or rendered fails that
        // track only.
        try
        {
            const auto prepared = prepareExport (track.open, settings);
            if (! prepared.ok())
            {
                fail (i, prepared.error);
                continue;
            }
            RendererListener listener (*this, diagnostics, i, running.size());
            // The temporary files lie in the destination until the album
            // folder is named after the songs' tags.
            const auto naming = folder.getChildFile (track.album.name + ".vgm");
            const auto result = album.render (i, *prepared.engine, naming, folder, listener);
            if (result.outcome == RenderResult::Outcome::canceled)
            {
                // The album's temporary files go with it: nothing is left.
                sendActionMessage ("exportCanceled");
                return;
            }
            if (result.outcome == RenderResult::Outcome::failed)
                fail (i, result.error);
        }
        catch (const std::bad_alloc&)
        {
            fail (i, "not enough memory");
        }
        catch (const std::length_error&)
        {
            fail (i, "not enough memory");
        }
    }
    // finish can report failures of tracks that rendered, by index; these may replace a cause
    // recorded in the loop.
    for (const auto& [index, cause] : album.finish())
        fail (index, cause);

    int failed = 0;
    for (size_t i = 0; i < running.size(); ++i)
        if (failures[i].isNotEmpty())
        {
            ++failed;
            diagnostic ("Audio export failed: " + running[i].label + ": " + failures[i]);
        }
    // With 5 tracks of which 2 failed the message is "exportPartlyDone:2"; with all 5 failed it is
    // "exportFailed".
    if (failed == 0)
        sendActionMessage ("exportDone");
    else if (failed == (int) running.size())
        sendActionMessage ("exportFailed");
    else
        sendActionMessage ("exportPartlyDone:" + juce::String (failed));
}

void Renderer::diagnostic (const juce::String& line)
{
    Diagnostics::line (line.toRawUTF8(), diagnostics);
}

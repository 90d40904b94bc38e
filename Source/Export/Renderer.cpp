#include "Export/Renderer.h"

#include "Base/Diagnostics.h"
#include "Export/AudioExport.h"

namespace
{
// Turns the render loop's progress into the renderer's messages and lines.
class RendererListener : public RenderListener
{
public:
    RendererListener (Renderer& r, std::FILE* out) : renderer (r), diagnostics (out) {}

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
        const double fraction = neededBatches > 0 ? (double) batch / (double) neededBatches : 1.0;
        renderer.sendActionMessage ("progress:" + juce::String::formatted ("%f", fraction));
    }

    bool shouldCancel() override { return renderer.threadShouldExit(); }

    void chipDiagnostic (const char* line) override
    {
        Diagnostics::line (line, diagnostics);
    }

private:
    Renderer& renderer;
    std::FILE* diagnostics;
};
} // namespace

Renderer::Renderer()
    : juce::Thread ("renderThread")
{
}

Renderer::~Renderer()
{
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

bool Renderer::startExport (const Player& live)
{
    if (isThreadRunning() || live.stream == nullptr)
        return false;

    song = live.stream->file->file;
    diagnostic (song.getFullPathName());
    const auto settings = live.currentSettings();
    const auto prepared = songOpener != nullptr ? prepareExport (player, songOpener, settings)
                                                : prepareExport (player, song, settings);
    if (prepared.failed())
    {
        diagnostic ("Audio export failed: " + prepared.getErrorMessage());
        sendActionMessage ("exportFailed");
        return false;
    }

    folder = juce::File (destinationFolder);
    options.format = format;
    options.multiTrack = multiTrack;
    options.sampleRate = sampleRate;
    options.bitDepth = bitDepth;
    startThread();
    return true;
}

void Renderer::cancelExport()
{
    signalThreadShouldExit();
}

void Renderer::run()
{
    RendererListener listener (*this, diagnostics);
    const auto result = exportAudioFiles (player, options, song, folder, listener);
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

void Renderer::diagnostic (const juce::String& line)
{
    Diagnostics::line (line.toRawUTF8(), diagnostics);
}

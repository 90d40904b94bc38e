/*
 * Renders a song into audio files of the chosen format: one mix file, or ten stems.
 * renderToTemporaries opens a hidden temporary file beside each target through a
 * CheckedFileStream, wraps each in the format's writer and passes the writers to renderSong;
 * destroying the writers completes the files, and the first stream failure overrides a finished
 * render's outcome. exportToFiles then gives the temporaries their names together through
 * PendingExport::replaceTargets, while renderAudioToTemporaries leaves that step to the caller.
 * exportToNowhere encodes into a stream that only counts bytes. The public entry points turn
 * std::bad_alloc into an ordinary failed result.
 */
#include "Export/AudioExport.h"

#include "Export/CheckedFileStream.h"
#include "Export/FileReplacement.h"
#include "Export/OggWriters.h"

#include <new>
#include <vector>

namespace
{
// Six YM stems plus four SN stems, the most files an export makes, so the fixed writer arrays fit
// both the mix and the multitrack case.
constexpr int maxOutputs = 10;

RenderResult failure (const AudioExportOptions& options, const juce::String& cause)
{
    RenderResult r;
    r.sampleRate = options.sampleRate;
    r.error = cause;
    return r;
}

RenderResult writerFailure (const AudioExportOptions& options)
{
    const char* names[] = { "WAV", "AIFF", "FLAC", "Ogg Opus", "Ogg Vorbis" };
    // The format number indexes the table directly; a value outside 0-4 is named "unknown format"
    // instead of being read past its end.
    const juce::String format = options.format >= 0 && options.format < 5 ? names[options.format] : "unknown format";
    // Opus and Vorbis code floats, so their message names no bit depth.
    const bool coded = options.format == AudioExportOptions::opus || options.format == AudioExportOptions::vorbis;
    return failure (options, "cannot encode " + (coded ? juce::String() : juce::String (options.bitDepth) + "-bit ") + format
                                 + " at " + juce::String (options.sampleRate) + " Hz");
}

// Counts the bytes it is given and keeps none of them.
class DiscardingStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        // Any position asked for is remembered, so a writer that seeks back to patch a header
        // reads back the position it set.
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t numBytes) override
    {
        // Advancing by the byte count makes getPosition report the encoded size, as a real file
        // would.
        position += (juce::int64) numBytes;
        return true;
    }

private:
    juce::int64 position = 0;
};

// One file of an export: its temporary stand-in, the stream's first failure
// and the writer.
struct OutputFile
{
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    // Starts ok; the CheckedFileStream writes its first failure here through a reference, and it
    // is read after the writer, which owns the stream, has been destroyed.
    juce::Result status { juce::Result::ok() };
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
} // namespace

juce::String audioFileExtension (int format)
{
    switch (format)
    {
        case AudioExportOptions::aiff: return ".aif";
        case AudioExportOptions::flac: return ".flac";
        case AudioExportOptions::opus: return ".opus";
        case AudioExportOptions::vorbis: return ".ogg";
        // Any format not named above, WAV included, gets ".wav".
        default: return ".wav";
    }
}

juce::Array<juce::File> audioExportFiles (const AudioExportOptions& options, const juce::File& song, const juce::File& folder)
{
    // "./" keeps a name that starts with '~' in the folder: getChildFile
    // alone would take it for a home folder.
    const auto base = "./" + song.getFileNameWithoutExtension();
    const auto extension = audioFileExtension (options.format);
    juce::Array<juce::File> files;
    if (! options.multiTrack)
    {
        files.add (folder.getChildFile (base + extension));
        return files;
    }
    // YM stems come before SN stems, and this order is the order of the writers handed to
    // renderSong.
    for (int stem = 1; stem <= 6; ++stem)
        files.add (folder.getChildFile (base + " - YM" + juce::String (stem) + extension));
    for (int stem = 1; stem <= 4; ++stem)
        files.add (folder.getChildFile (base + " - SN" + juce::String (stem) + extension));
    return files;
}

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const AudioExportOptions& options,
                                                            std::unique_ptr<juce::OutputStream>& stream)
{
    const juce::StringPairArray noMetadata;
    const auto rate = (double) options.sampleRate;
    const auto bits = (int) options.bitDepth;
    juce::AudioFormatWriter* writer = nullptr;
    switch (options.format)
    {
        case AudioExportOptions::wav:
            // WAV takes a channel set and the others a channel count; both are stereo.
            writer = juce::WavAudioFormat().createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), bits, noMetadata, 0);
            break;
        case AudioExportOptions::aiff:
            writer = juce::AiffAudioFormat().createWriterFor (stream.get(), rate, 2, bits, noMetadata, 0);
            break;
        case AudioExportOptions::flac:
            writer = juce::FlacAudioFormat().createWriterFor (stream.get(), rate, 2, bits, noMetadata, 0);
            break;
        // The Ogg writers take the stream by reference and settle its ownership themselves, so the
        // release below is skipped for them.
        case AudioExportOptions::opus: return createOpusWriter (stream, rate, options.opusKbps);
        case AudioExportOptions::vorbis: return createVorbisWriter (stream, rate, options.vorbisQuality);
        default: break;
    }
    // Releasing only on success hands the stream to the writer, which deletes it; on failure the
    // caller's pointer still owns and frees it.
    if (writer != nullptr)
        stream.release();
    return std::unique_ptr<juce::AudioFormatWriter> (writer);
}

namespace
{
PendingExport renderToTemporaries (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                                   const juce::File& folder, RenderListener& listener)
{
    PendingExport pending;
    pending.targets = audioExportFiles (options, song, folder);
    const auto& targets = pending.targets;
    // The streams keep a reference to their file's status: no reallocation.
    std::vector<OutputFile> outputs ((size_t) targets.size());
    // Entries past the export's file count stay null.
    juce::AudioFormatWriter* writers[maxOutputs] = {};

    for (size_t k = 0; k < outputs.size(); ++k)
    {
        OutputFile& out = outputs[k];
        out.target = targets[(int) k];
        // The temporary is a hidden file in the target's own folder, so taking the target's name
        // later is a rename inside one folder.
        out.temporary = std::make_unique<juce::TemporaryFile> (out.target, juce::TemporaryFile::useHiddenFile);
        // Failures are reported under the target's path, not the hidden temporary's name, and
        // recorded in out.status.
        auto file = std::make_unique<CheckedFileStream> (out.temporary->getFile(), out.target.getFullPathName(), out.status);
        // An early return destroys outputs, and each TemporaryFile deletes its file, so no partial
        // file remains.
        if (! file->openedOk())
        {
            pending.result = failure (options, out.status.getErrorMessage());
            return pending;
        }
        // Moved into a base-class pointer because createAudioWriter takes ownership only when it
        // succeeds.
        std::unique_ptr<juce::OutputStream> stream = std::move (file);
        out.writer = createAudioWriter (options, stream);
        if (out.writer == nullptr)
        {
            pending.result = writerFailure (options);
            return pending;
        }
        writers[k] = out.writer.get();
    }

    auto result = renderSong (engine, options, writers, listener);

    // Destroying a writer completes its file (header, last frames). A stream
    // that failed, then or before, names the cause better than the loop.
    for (auto& out : outputs)
        out.writer.reset();
    // A canceled render keeps its canceled outcome even when a stream failed.
    if (result.outcome != RenderResult::Outcome::canceled)
        for (auto& out : outputs)
            if (out.status.failed())
            {
                result.outcome = RenderResult::Outcome::failed;
                result.error = out.status.getErrorMessage();
                break;
            }
    pending.result = result;
    // Only a fully successful render moves its temporaries into pending; otherwise they are
    // destroyed with outputs and their files deleted.
    if (result.ok())
        for (auto& out : outputs)
            pending.files.push_back (std::move (out.temporary));
    return pending;
}

RenderResult exportToFiles (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                            const juce::File& folder, RenderListener& listener)
{
    auto pending = renderToTemporaries (engine, options, song, folder, listener);
    if (! pending.result.ok())
        return pending.result;
    // Runs only once every file is complete; a failure here replaces the render's successful
    // result.
    const auto replaced = pending.replaceTargets();
    if (replaced.failed())
        return failure (options, replaced.getErrorMessage());
    return pending.result;
}

RenderResult exportToNowhere (Engine& engine, const AudioExportOptions& options, RenderListener& listener)
{
    // owned keeps the writers, and through them their discarding streams, alive for the whole
    // render.
    std::unique_ptr<juce::AudioFormatWriter> owned[maxOutputs];
    juce::AudioFormatWriter* writers[maxOutputs] = {};
    for (int k = 0; k < options.numOutputs(); ++k)
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<DiscardingStream>();
        owned[k] = createAudioWriter (options, stream);
        if (owned[k] == nullptr)
            return writerFailure (options);
        writers[k] = owned[k].get();
    }
    return renderSong (engine, options, writers, listener);
}
} // namespace

juce::Result PendingExport::replaceTargets()
{
    // The files take their names as a set: the ten stems of one export never
    // stand beside stems of an older one.
    juce::Array<juce::File> finished;
    // Pushed in the same order as targets, so the two arrays pair file with name.
    for (auto& f : files)
        finished.add (f->getFile());
    return FileReplacement::replaceAll (finished, targets);
}

PendingExport renderAudioToTemporaries (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                                        const juce::File& folder, RenderListener& listener)
{
    try
    {
        return renderToTemporaries (engine, options, song, folder, listener);
    }
    catch (const std::bad_alloc&)
    {
        // The temporary files made before the allocation failed are destroyed during unwinding, so
        // this result carries none.
        PendingExport pending;
        pending.result = failure (options, "not enough memory");
        return pending;
    }
}

// Running out of memory fails the export like any other cause; the
// temporary files are gone by the time the failure is returned.
RenderResult exportAudioFiles (Engine& engine, const AudioExportOptions& options, const juce::File& song,
                               const juce::File& folder, RenderListener& listener)
{
    try
    {
        return exportToFiles (engine, options, song, folder, listener);
    }
    catch (const std::bad_alloc&)
    {
        return failure (options, "not enough memory");
    }
}

RenderResult exportAudioToNowhere (Engine& engine, const AudioExportOptions& options, RenderListener& listener)
{
    try
    {
        // An allocation failure during the render or the encoding becomes a failed result, as in
        // exportAudioFiles.
        return exportToNowhere (engine, options, listener);
    }
    catch (const std::bad_alloc&)
    {
        return failure (options, "not enough memory");
    }
}

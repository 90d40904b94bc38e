/*
 * Renders every planned track on up to `jobs` worker threads while the main thread draws progress.
 * RenderCommand::run goes in a set order. prepareTasks plans the tracks and makes one Task each,
 * plus an AlbumExport with --tags. Signal handlers are installed, and measureForNormalizing sets
 * each task's gain before any thread starts. Workers then claim tasks through an atomic counter,
 * and the main thread redraws the board every 200 ms until all of them have signalled. After that
 * come album finishing and the summary. Each worker writes only the task it claimed; the progress
 * fields are atomics so the board can read them at any time.
 */
#include "RenderCommand.h"

#include "Console.h"
#include "LoudnessCommand.h"
#include "TrackInputs.h"

#include "Export/AlbumExport.h"
#include "Export/AudioExport.h"
#include "Export/ExportSetup.h"
#include "Library/CoverArt.h"
#include "Library/SafeNames.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Set by the signal handler. It is read by the workers, by the listener's cancel and by the main
// thread.
std::atomic<bool> interrupted { false };
std::atomic<int> interruptSignal { 0 }; // the first signal that asked to stop

extern "C" void onInterrupt (int signal)
{
    int none = 0;
    // The exchange succeeds only while the value is still 0, so a later signal never overwrites
    // the first.
    interruptSignal.compare_exchange_strong (none, signal);
    interrupted.store (true);
}

// Ctrl-C or a termination request discards the files being written (the
// render loop's cancel, checked every batch of 64 frames) instead of leaving
// temporary files behind, and the exit status is 128 plus the signal's
// number, as a shell reports a process the signal ended. A second signal
// ends the program at once.
void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // The reset applies only to the signal that was delivered: SIGINT followed by SIGTERM runs
    // this handler twice, and the first signal stays recorded.
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

std::string clockText (double seconds)
{
    // Truncates to whole seconds: 125.7 gives "2:05".
    const auto s = (long long) seconds;
    char text[32];
    std::snprintf (text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// Always passes three doubles; the pattern uses as many as it names. Output past 127 characters is
// cut off.
std::string format (const char* pattern, double a, double b = 0, double c = 0)
{
    char text[128];
    std::snprintf (text, sizeof text, pattern, a, b, c);
    return text;
}

// One track and what became of it.
struct Task
{
    // This index is what AlbumExport's render and finish use to refer to the track.
    size_t index = 0; // in the run's list
    std::string name; // as given on the command line, or the track's path in a list
    bool skipped = false; // left alone: its output exists and --no-overwrite was given
    SongSource source;
    juce::File folder;
    juce::String outputName; // the files' name without extension

    // Written by the worker and read by progressLines on the main thread, so these are atomics.
    std::atomic<bool> running { false };
    std::atomic<int64_t> neededBatches { 0 };
    std::atomic<int64_t> batchesDone { 0 };
    // Written before running is set, so a reader that sees running true also sees this start time.
    Clock::time_point start;

    // Written by the worker; read by summarise after the threads are joined, and rewritten by
    // finishAlbums.
    RenderResult result;
    double wallSeconds = 0;

    double gain = 1.0;          // --normalize: the factor on the output level
    juce::String measureError;  // --normalize: why the track could not be measured
};

class TaskListener : public RenderListener
{
public:
    TaskListener (Task& t, Console& c, bool v) : task (t), console (c), verbose (v) {}

    // A batch is 64 frames; this count is the denominator of the progress fraction.
    void renderStarted (int64_t needed) override
    {
        task.neededBatches = needed;
        if (verbose)
            console.line (task.name + ": neededBatches:" + std::to_string (needed));
    }

    // batch counts from zero, so batch + 1 is the number done. Relaxed order is enough because
    // only the display reads it.
    void batchWritten (int64_t batch, int64_t) override { task.batchesDone.store (batch + 1, std::memory_order_relaxed); }

    bool shouldCancel() override { return interrupted.load (std::memory_order_relaxed); }

    void chipDiagnostic (const char* line) override
    {
        if (verbose)
            console.line (task.name + ": " + line);
    }

private:
    Task& task;
    Console& console;
    const bool verbose;
};

class RenderCommand
{
public:
    explicit RenderCommand (const CliOptions& o)
        : options (o),
          bench (o.mode == CliOptions::Mode::bench),
          console (! o.quiet && Console::errorStreamIsTerminal())
    {
    }

    int run()
    {
        // This fails only when --out-dir cannot be created; planning problems do not stop the run.
        if (! prepareTasks())
            return 1;
        // Installed after planning, so a signal during planning still ends the program by its
        // default action.
        catchInterrupts();

        const auto started = Clock::now();
        measureForNormalizing();
        // With no tasks no thread starts, and showProgressUntilDone returns at once since 0
        // workers have finished.
        const size_t workers = std::min<size_t> ((size_t) options.jobs, tasks.size());
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back ([this] { work(); });
        showProgressUntilDone (workers);
        for (auto& t : threads)
            t.join();
        // The board is cleared before album finishing so that its lines print below it.
        console.clearBoard();
        finishAlbums();

        // The wall time includes the measuring pass.
        return summarise (std::chrono::duration<double> (Clock::now() - started).count());
    }

private:
    bool prepareTasks()
    {
        juce::File commonFolder;
        if (! options.outDir.empty())
        {
            commonFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.outDir.c_str()));
            // A benchmark writes nothing, so the folder is left uncreated.
            if (! bench)
            {
                const auto made = commonFolder.createDirectory();
                if (made.failed())
                {
                    console.line ("corvane-render: cannot create " + commonFolder.getFullPathName().toStdString() + ": "
                                  + made.getErrorMessage().toStdString());
                    return false;
                }
            }
        }

        // Album folders are named after the songs' tags, once they are rendered.
        const bool albums = options.album && ! bench;
        // No folders are created for a benchmark or with --album. outputFiles gives nothing for a
        // benchmark, so every benchmark track keeps its base name.
        auto planned = planCommandLine (
            options, [this] (const juce::File& folder, const juce::String& name) { return outputFiles (folder, name); },
            ! bench && ! albums);
        for (const auto& line : planned.problems)
            console.line ("corvane-render: " + line);
        // These problems are added to the failed count in the summary.
        unlisted = (int) planned.problems.size();

        std::vector<AlbumExport::Track> albumTracks;
        for (auto& track : planned.tracks)
        {
            // With albums each track goes to --out-dir or beside its input, replacing any per-list
            // folder that was planned.
            if (albums)
                track.folder = commonFolder != juce::File() ? commonFolder : track.input.getParentDirectory();
            if (options.tags && ! bench)
            {
                const auto source = track.source;
                // The argument is passed only with --album. The cover is read through a callback
                // capped at maxCoverBytes.
                albumTracks.push_back ({ source.baseName(), options.album ? juce::String (track.argument) : juce::String(),
                                         track.input.getFileNameWithoutExtension(), track.folder, CoverArt::placeOf (source),
                                         [source] { return CoverArt::readBytes (source, AlbumExport::maxCoverBytes); } });
            }
            // Task holds atomics, so it can be neither copied nor moved; owning pointers keep each
            // task in place while the threads hold references.
            auto task = std::make_unique<Task>();
            task->index = tasks.size();
            task->name = track.name;
            task->source = track.source;
            task->folder = track.folder;
            task->outputName = track.outputName;
            tasks.push_back (std::move (task));
        }
        // When this is set, render goes through AlbumExport instead of exportAudioFiles.
        if (! albumTracks.empty())
            albumExport = std::make_unique<AlbumExport> (AlbumExportSettings { options.audio, options.album, options.japaneseTags },
                                                         std::move (albumTracks));
        return true;
    }

    // --normalize: every track is measured as it will be rendered before
    // any is written, since an album's gain needs all of them. A track that
    // cannot be measured fails with the cause and writes nothing.
    void measureForNormalizing()
    {
        if (options.normalize == CliOptions::Normalize::off || bench)
            return;
        std::vector<SongSource> sources;
        for (const auto& task : tasks)
            sources.push_back (task->source);
        // Measuring runs on the main thread before any worker starts and stops early when
        // interrupted.
        auto measured = measureTracks (options, sources, [] { return interrupted.load (std::memory_order_relaxed); });
        // One gain per source, in task order, for both track and album mode.
        const auto found = normalizingGains (options.normalize, measured);
        for (size_t i = 0; i < tasks.size(); ++i)
        {
            tasks[i]->gain = found[i];
            // A canceled measurement sets no error; that task is later canceled by renderOne,
            // which sees the interrupt.
            if (! measured[i].ok() && ! measured[i].canceled)
                tasks[i]->measureError = measured[i].error;
        }
    }

    // Tags, names and album folders, once every track is rendered; a track
    // that fails here is reported like a failed render.
    void finishAlbums()
    {
        // An interrupted run skips tagging, naming and playlists.
        if (albumExport == nullptr || interrupted)
            return;
        // Each pair names a task and why finishing it failed. The task's result is turned into a
        // failure so that summarise counts it.
        for (const auto& [index, cause] : albumExport->finish())
        {
            Task& task = *tasks[index];
            task.result.outcome = RenderResult::Outcome::failed;
            task.result.error = cause;
            report (task);
        }
    }

    // The files a track of that name writes into folder. The exporter names
    // its files after a song file, so a file of that name stands in for it.
    juce::Array<juce::File> outputFiles (const juce::File& folder, const juce::String& name) const
    {
        // A benchmark writes nothing, so it neither claims names nor trips --no-overwrite.
        return bench ? juce::Array<juce::File>() : audioExportFiles (options.audio, namingFile (folder, name), folder);
    }

    static juce::File namingFile (const juce::File& folder, const juce::String& name) { return childFile (folder, name + ".vgm"); }

    void work()
    {
        for (;;)
        {
            // Each index goes to exactly one worker, and tasks start in the run's order.
            const size_t index = next.fetch_add (1);
            if (index >= tasks.size())
                break;
            Task& task = *tasks[index];
            task.start = Clock::now();
            task.running = true;
            renderOne (task);
            task.wallSeconds = std::chrono::duration<double> (Clock::now() - task.start).count();
            task.running = false;
            report (task);
            if (console.showsBoard())
                console.drawBoard (progressLines());
        }
        {
            // The count is raised under the lock that showProgressUntilDone waits with, so its
            // check cannot miss the last worker.
            const std::lock_guard<std::mutex> lock (doneMutex);
            ++finishedWorkers;
        }
        doneSignal.notify_all();
    }

    void renderOne (Task& task)
    {
        // A task claimed after an interrupt is canceled without loading, and summarise counts it
        // as interrupted.
        if (interrupted)
        {
            task.result.outcome = RenderResult::Outcome::canceled;
            return;
        }
        // A single existing output file is enough to skip the track.
        if (options.noOverwrite && ! bench)
            for (const auto& f : outputFiles (task.folder, task.outputName))
                if (f.exists())
                {
                    task.skipped = true;
                    task.result.error = f.getFullPathName() + " exists; skipped (--no-overwrite)";
                    return;
                }
        // Memory that runs out while a song is read, unpacked or rendered
        // fails this track only; the other jobs go on.
        try
        {
            render (task);
        }
        catch (const std::bad_alloc&)
        {
            // The result is reset first, dropping whatever a partial render had stored.
            task.result = {};
            task.result.error = "not enough memory";
        }
        catch (const std::length_error&)
        {
            task.result = {};
            task.result.error = "not enough memory";
        }
    }

    void render (Task& task)
    {
        if (options.verbose)
            console.line (task.source.identity().toStdString());
        // A track whose measurement failed writes nothing and reports the measuring error.
        if (task.measureError.isNotEmpty())
        {
            task.result.error = task.measureError;
            return;
        }
        // The normalizing gain goes on the output level, the last scale
        // before the file: without --normalize it is 1 and the level is
        // passed on untouched.
        auto settings = options.settings;
        if (task.gain != 1.0)
            settings.mainLevel = (float) (settings.mainLevel * task.gain);
        const auto& source = task.source;
        const auto prepared = prepareExport (
            [&source] (double chipRate, double rateScale) { return source.load (chipRate, rateScale); }, settings);
        if (! prepared.ok())
        {
            task.result.error = prepared.error;
            return;
        }
        Engine& engine = *prepared.engine;
        const VGMStream* song = engine.control().song();
        // This is only a warning; the render goes on with empty tags.
        if (! options.quiet && song != nullptr && song->file->gd3State == VGMFile::GD3State::invalid)
            console.line ("corvane-render: " + task.name + ": warning: invalid GD3 ID (its tags are left empty)");

        TaskListener listener (task, console, options.verbose);
        // A benchmark renders and discards; with --tags the AlbumExport writes and tags; otherwise
        // plain files are written beside namingFile.
        if (bench)
            task.result = exportAudioToNowhere (engine, options.audio, listener);
        else if (albumExport != nullptr)
            task.result = albumExport->render (task.index, engine, namingFile (task.folder, task.outputName), task.folder, listener);
        else
            task.result = exportAudioFiles (engine, options.audio, namingFile (task.folder, task.outputName), task.folder, listener);
    }

    void report (const Task& task)
    {
        const auto& r = task.result;
        // A skip is quiet with --quiet, while a failure is printed always.
        if (task.skipped)
        {
            if (! options.quiet)
                console.line ("corvane-render: " + task.name + ": " + r.error.toStdString());
        }
        else if (r.outcome == RenderResult::Outcome::failed)
            console.line ("corvane-render: " + task.name + ": " + r.error.toStdString());
        else if (r.ok() && bench)
            console.result (task.name + ": " + speedText (r.seconds(), task.wallSeconds));
        else if (r.ok() && options.verbose)
            console.line (task.name + ": done, " + speedText (r.seconds(), task.wallSeconds));
    }

    static std::string speedText (double audioSeconds, double wallSeconds)
    {
        // The floor of 1e-9 s avoids dividing by zero. For example, 120 s of audio in 4 s reads
        // "30.0x".
        return format ("%.1fx real time (%.1f s of audio in %.2f s)", audioSeconds / std::max (wallSeconds, 1e-9), audioSeconds,
                       wallSeconds);
    }

    void showProgressUntilDone (size_t workers)
    {
        std::unique_lock<std::mutex> lock (doneMutex);
        // The loop wakes on a worker's notify or after 200 ms, whichever comes first, and rechecks
        // under the lock.
        while (finishedWorkers < workers)
        {
            doneSignal.wait_for (lock, std::chrono::milliseconds (200));
            if (console.showsBoard())
                console.drawBoard (progressLines());
        }
    }

    std::vector<std::string> progressLines() const
    {
        std::vector<std::string> lines;
        const auto now = Clock::now();
        for (const auto& task : tasks)
        {
            // Only tasks being rendered appear; finished and waiting ones are left off the board.
            if (! task->running)
                continue;
            const double elapsed = std::chrono::duration<double> (now - task->start).count();
            const auto done = task->batchesDone.load (std::memory_order_relaxed);
            const auto needed = task->neededBatches.load (std::memory_order_relaxed);
            // Until renderStarted sets the needed count, the fraction shows 0%; it is capped at
            // 100%.
            const double fraction = needed > 0 ? std::min (1.0, (double) done / (double) needed) : 0.0;
            // Batches of 64 frames: 1000 batches at 44100 Hz is about 1.45 s of audio.
            const double audio = (double) done * 64.0 / options.audio.sampleRate;
            lines.push_back (format ("%3.0f%%  ", fraction * 100.0) + clockText (elapsed)
                             + format ("  %6.1fx  ", elapsed > 0 ? audio / elapsed : 0.0) + task->name);
        }
        return lines;
    }

    int summarise (double wallSeconds)
    {
        int done = 0, failed = 0, skipped = 0;
        double audioSeconds = 0;
        for (const auto& task : tasks)
        {
            if (task->skipped)
                ++skipped;
            else if (task->result.ok())
            {
                ++done;
                audioSeconds += task->result.seconds();
            }
            else if (task->result.outcome == RenderResult::Outcome::failed)
                ++failed;
        }
        // Whatever is neither done, failed nor skipped was stopped, such as a canceled task.
        const int stopped = (int) tasks.size() - done - failed - skipped;
        // Added after stopped is taken, so planning problems do not lower the interrupted count.
        failed += unlisted;

        if (! options.quiet)
        {
            std::string line = "corvane-render: " + std::to_string (done) + (done == 1 ? " file " : " files ")
                               + (bench ? "benchmarked" : "rendered");
            if (skipped > 0)
                line += ", " + std::to_string (skipped) + " skipped";
            if (failed > 0)
                line += ", " + std::to_string (failed) + " failed";
            if (stopped > 0)
                line += ", " + std::to_string (stopped) + " interrupted";
            line += ": " + clockText (audioSeconds) + " of audio in " + format ("%.1f s", wallSeconds)
                    + format (" (%.1fx real time)", audioSeconds / std::max (wallSeconds, 1e-9));
            console.line (line);
        }
        if (interrupted)
            return 128 + interruptSignal.load();
        return failed > 0 ? 1 : 0;
    }

    const CliOptions& options;
    const bool bench;
    Console console;
    std::vector<std::unique_ptr<Task>> tasks;
    std::unique_ptr<AlbumExport> albumExport; // --tags and --album
    int unlisted = 0; // entries skipped and inputs without a song, each said in a line
    // The index of the next unclaimed task, shared by the workers.
    std::atomic<size_t> next { 0 };

    std::mutex doneMutex;
    std::condition_variable doneSignal;
    // Guarded by doneMutex; when it reaches the worker count, the progress loop ends.
    size_t finishedWorkers = 0;
};
} // namespace

int runRenderCommand (const CliOptions& options)
{
    // The command lives for one run; its threads are joined before run returns.
    return RenderCommand (options).run();
}

#include "App/LoudnessScanner.h"

#include "Export/LoudnessScan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <sys/resource.h>
#include <thread>

namespace
{
// Everything besides the song that changes what is heard: every emulation
// setting, the loops and fade, and the rate the scan measures at.
juce::String fingerprintOf (const EmulationSettings& sound, uint32_t loops, double fadeSeconds)
{
    juce::String text = "rate=" + juce::String (LoudnessScanner::scanRate) + " loops=" + juce::String (loops)
                        + " fade=" + juce::String (fadeSeconds, 6);
    for (const auto& info : settingTable)
        text << " " << info.optionName << "=" << juce::String (sound.get (info.id), 9);
    return text;
}

SongOpener openerOf (const SongSource& source)
{
    return [source] (double chipRate, double rateScale) { return source.load (chipRate, rateScale); };
}
} // namespace

LoudnessScanner::LoudnessScanner (juce::File cacheFolder) : cache (std::move (cacheFolder)) {}

LoudnessScanner::~LoudnessScanner()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quitting = true;
        ++generation;
    }
    wake.notify_all();
    if (thread != nullptr)
        thread->join();
}

void LoudnessScanner::request (const std::vector<SongSource>& tracks, const EmulationSettings& sound,
                               const PlaybackSettings& playback)
{
    const auto clamped = playback.clamped();
    Request job;
    job.tracks = tracks;
    job.sound = sound;
    // The output level is the player's volume: it scales every track alike
    // and is turned often, so the tracks are measured at one fixed level and
    // the volume stays on top of the matched gain.
    job.sound.mainLevel = EmulationSettings().mainLevel;
    job.loops = (uint32_t) clamped.loops;
    job.fadeSeconds = clamped.fadeSeconds;
    job.fingerprint = fingerprintOf (job.sound, job.loops, job.fadeSeconds);
    juce::StringArray names;
    for (const auto& t : tracks)
        names.add (t.identity());

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (names == identities && job.fingerprint == pending.fingerprint && generation > 0)
            return;
        identities = names;
        pending = std::move (job);
        ++generation;
        trackFigures.assign (tracks.size(), std::nullopt);
        albumFigure.reset();
        done = tracks.empty();
        if (thread == nullptr)
            thread = std::make_unique<std::thread> ([this] { run(); });
    }
    wake.notify_all();
}

void LoudnessScanner::clear()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++generation;
        identities.clear();
        pending = {};
        trackFigures.clear();
        albumFigure.reset();
        done = true;
    }
    wake.notify_all();
}

double LoudnessScanner::gain (int index, LoudnessMode mode) const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (mode == LoudnessMode::off || index < 0 || (size_t) index >= trackFigures.size())
        return 1.0;
    const auto& figures = mode == LoudnessMode::album ? albumFigure : trackFigures[(size_t) index];
    return figures.has_value() ? LoudnessGain::factor (*figures) : 1.0;
}

bool LoudnessScanner::finished() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return done;
}

std::optional<LoudnessResult> LoudnessScanner::track (int index) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return index >= 0 && (size_t) index < trackFigures.size() ? trackFigures[(size_t) index] : std::nullopt;
}

std::optional<LoudnessResult> LoudnessScanner::album() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return albumFigure;
}

bool LoudnessScanner::stale (uint64_t g) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return g != generation || quitting;
}

void LoudnessScanner::run()
{
    // The scan gives way to everything else on the machine, the player's
    // sound above all.
    setpriority (PRIO_PROCESS, 0, 19);
    juce::Thread::setCurrentThreadName ("loudness scan");
    for (;;)
    {
        Request job;
        uint64_t taken = 0;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return quitting || generation != scanned; });
            if (quitting)
                return;
            job = pending;
            taken = scanned = generation;
        }
        scan (job, taken);
    }
}

void LoudnessScanner::publishTrack (uint64_t g, size_t index, const LoudnessResult& r)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (g == generation && index < trackFigures.size())
        trackFigures[index] = r;
}

void LoudnessScanner::forEachTrack (size_t count, uint64_t g, const std::function<void (size_t)>& work)
{
    // Tracks are handed out in list order, one at a time, to as many workers
    // as there are cores; each gives way to everything else on the machine.
    // A worker that sees the request is stale takes no further track, and
    // the running render stops within a batch through shouldCancel.
    std::atomic<size_t> next { 0 };
    auto worker = [&] {
        setpriority (PRIO_PROCESS, 0, 19);
        juce::Thread::setCurrentThreadName ("loudness scan");
        for (size_t i; ! stale (g) && (i = next.fetch_add (1)) < count;)
            work (i);
    };
    const size_t cores = std::max (1u, std::thread::hardware_concurrency());
    const size_t helpers = std::min (cores, count) > 1 ? std::min (cores, count) - 1 : 0;
    std::vector<std::thread> threads;
    for (size_t w = 0; w < helpers; ++w)
    {
        try
        {
            threads.emplace_back (worker);
        }
        catch (const std::system_error&)
        {
            break; // fewer workers: the ones there take every track
        }
    }
    worker();
    for (auto& t : threads)
        t.join();
}

void LoudnessScanner::scan (const Request& job, uint64_t g)
{
    const std::function<bool()> shouldCancel = [this, g] { return stale (g); };
    LoudnessScanOptions options;
    options.sampleRate = scanRate;
    options.loops = job.loops;
    options.fadeSeconds = job.fadeSeconds;

    const size_t count = job.tracks.size();
    std::vector<juce::String> keys (count);
    std::vector<std::unique_ptr<LoudnessMeter>> meters (count);
    std::vector<char> usable (count, 0); // not vector<bool>: the workers write neighbours at once
    LoudnessKey albumKey;
    albumKey.add (job.fingerprint);

    forEachTrack (count, g, [&] (size_t i) {
        juce::String error;
        const auto bytes = job.tracks[i].openBytes (error);
        LoudnessKey key;
        if (bytes == nullptr || ! key.addStream (*bytes, maxVGMContentBytes))
            return;
        key.add (job.fingerprint);
        keys[i] = key.text();

        if (const auto cached = cache.find (keys[i]))
        {
            usable[i] = 1;
            publishTrack (g, i, *cached);
            return;
        }
        auto measured = measureSongLoudness (openerOf (job.tracks[i]), job.sound, options, shouldCancel);
        if (! measured.ok())
            return;
        usable[i] = 1;
        cache.store (keys[i], measured.result);
        publishTrack (g, i, measured.result);
        meters[i] = std::move (measured.meter);
    });
    for (size_t i = 0; i < count; ++i)
        if (usable[i] != 0)
            albumKey.add (keys[i]);
    if (stale (g))
        return;

    // The album: its figure gates every track's blocks together, so each
    // track measured only from the cache is rendered once more.
    auto albumFigures = cache.find ("album-" + albumKey.text());
    if (! albumFigures.has_value())
    {
        forEachTrack (count, g, [&] (size_t i) {
            if (usable[i] == 0 || meters[i] != nullptr)
                return;
            auto measured = measureSongLoudness (openerOf (job.tracks[i]), job.sound, options, shouldCancel);
            if (measured.ok())
                meters[i] = std::move (measured.meter);
        });
        if (stale (g))
            return;
        std::vector<LoudnessMeter*> all;
        for (auto& m : meters)
            if (m != nullptr)
                all.push_back (m.get());
        if (! all.empty())
        {
            albumFigures = LoudnessMeter::combined (all);
            cache.store ("album-" + albumKey.text(), *albumFigures);
        }
    }

    const std::lock_guard<std::mutex> guard (lock);
    if (g != generation)
        return;
    albumFigure = albumFigures;
    done = true;
}

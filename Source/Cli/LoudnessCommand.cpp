/*
 * Measures the loudness of each listed song on worker threads, then turns the results into
 * normalizing gains or a printed report. measureTracks hands out song indices from a shared atomic
 * counter, so each worker claims the next unmeasured song and writes only its own slot of the
 * result vector. normalizingGains and runLoudnessCommand read those slots afterwards and combine
 * the meters of the songs that succeeded into one album figure. runLoudnessCommand prints the
 * track and album figures as a table or as one JSON object, and reports each failed track on the
 * diagnostics stream.
 */
#include "LoudnessCommand.h"

#include "Json.h"
#include "TrackInputs.h"

#include "Base/Diagnostics.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

namespace
{
// Takes the export's rate, loop count and fade, so the scan covers the same audio that an export
// with these options would write.
LoudnessScanOptions scanOptions (const CliOptions& options)
{
    LoudnessScanOptions scan;
    scan.sampleRate = options.audio.sampleRate;
    scan.loops = options.audio.loops;
    scan.fadeSeconds = options.audio.fadeSeconds;
    return scan;
}

// Decibels of a linear peak; -inf (no peak) is written as -70, the floor the
// loudness figures use for silence.
double peakDecibels (double linear)
{
    // For example, a linear peak of 0.5 gives 20·log10(0.5) ≈ -6.02 dB, while 0.0001 gives -80 and
    // is clamped to -70.
    return linear > 0.0 ? std::max (-70.0, 20.0 * std::log10 (linear)) : -70.0;
}

// Fixed-width columns that line up under the table header. Without the range (the album row), the
// LU column is five blanks, so the track name still starts in the same column.
std::string figures (const LoudnessResult& r, bool withRange)
{
    char text[96];
    if (withRange)
        std::snprintf (text, sizeof text, "%7.1f  %7.1f  %5.1f", r.integratedLufs, peakDecibels (r.truePeak), r.rangeLu);
    else
        std::snprintf (text, sizeof text, "%7.1f  %7.1f  %5s", r.integratedLufs, peakDecibels (r.truePeak), "");
    return text;
}

// Returns JSON members without braces, which the caller adds. The album object leaves out rangeLu
// but still carries gainDb.
std::string jsonFigures (const LoudnessResult& r, bool withRange)
{
    std::string text = "\"integratedLufs\":" + Json::number (r.integratedLufs) + ",\"truePeakDbtp\":"
                       + Json::number (peakDecibels (r.truePeak));
    if (withRange)
        text += ",\"rangeLu\":" + Json::number (r.rangeLu);
    return text + ",\"gainDb\":" + Json::number (LoudnessGain::decibels (r));
}
} // namespace

std::vector<SongLoudness> measureTracks (const CliOptions& options, const std::vector<SongSource>& sources,
                                         const std::function<bool()>& shouldCancel)
{
    // Sized up front so each worker can write measured[i] in place; no two workers ever get the
    // same index, so no lock is needed.
    std::vector<SongLoudness> measured (sources.size());
    std::atomic<size_t> next { 0 };
    const auto scan = scanOptions (options);
    auto work = [&] {
        // fetch_add returns the value before the increment, so each index from 0 to size-1 is
        // claimed by exactly one thread, and a thread stops once the counter is past the end.
        for (size_t i; (i = next.fetch_add (1)) < sources.size();)
        {
            const auto& source = sources[i];
            try
            {
                measured[i] = measureSongLoudness ([&source] (double chipRate, double rateScale) { return source.load (chipRate, rateScale); },
                                                   options.settings, scan, shouldCancel);
            }
            catch (const std::bad_alloc&)
            {
                // The slot is reset to its default before the error text is set, so only the error
                // is left in it.
                measured[i] = {};
                measured[i].error = "not enough memory";
            }
        }
    };
    // For example, jobs 8 with 3 sources gives 3 workers, and jobs 0 still gives 1. With no
    // sources this is 0: no thread is started and work() returns at once.
    const size_t workers = std::min<size_t> ((size_t) std::max (1, options.jobs), sources.size());
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back (work);
    // The calling thread is itself a worker, so only workers-1 extra threads are started. All of
    // them are joined before the result is returned.
    work();
    for (auto& t : threads)
        t.join();
    return measured;
}

std::vector<double> normalizingGains (CliOptions::Normalize mode, std::vector<SongLoudness>& measured)
{
    // A factor of 1.0 is the default. It is kept for failed tracks and, in off mode, for every
    // track.
    std::vector<double> gains (measured.size(), 1.0);
    if (mode == CliOptions::Normalize::off)
        return gains;
    std::vector<LoudnessMeter*> meters;
    for (auto& m : measured)
        if (m.ok())
            meters.push_back (m.meter.get());
    // Only successful meters are combined. The album figure is computed in track mode too, though
    // only album mode uses it.
    const auto album = LoudnessMeter::combined (meters);
    for (size_t i = 0; i < measured.size(); ++i)
        if (measured[i].ok())
            gains[i] = LoudnessGain::factor (mode == CliOptions::Normalize::album ? album : measured[i].result);
    return gains;
}

int runLoudnessCommand (const CliOptions& options)
{
    const auto listed = listCommandLine (options);
    for (const auto& line : listed.problems)
        Diagnostics::line ("corvane-render: " + line);
    // Listing problems already set exit status 1, even if every listed track is then measured.
    int status = listed.problems.empty() ? 0 : 1;

    std::vector<SongSource> sources;
    for (const auto& track : listed.tracks)
        sources.push_back (track.source);
    auto measured = measureTracks (options, sources, {});

    std::vector<LoudnessMeter*> meters;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        if (measured[i].ok())
            meters.push_back (measured[i].meter.get());
        else
        {
            Diagnostics::line ("corvane-render: " + listed.tracks[i].name + ": " + measured[i].error.toStdString());
            status = 1;
        }
    }
    const auto album = LoudnessMeter::combined (meters);

    if (options.json)
    {
        std::string text = "{\"tracks\":[";
        bool first = true;
        for (size_t i = 0; i < measured.size(); ++i)
        {
            if (! measured[i].ok())
                continue;
            text += (first ? "{\"path\":" : ",{\"path\":") + Json::quote (juce::String::fromUTF8 (listed.tracks[i].name.c_str())) + ","
                    + jsonFigures (measured[i].result, true) + "}";
            first = false;
        }
        text += "]";
        // With no measured track there is no album object, so a combination of zero meters is
        // never printed.
        if (! meters.empty())
            text += ",\"album\":{" + jsonFigures (album, false) + "}";
        std::cout << text << "}\n";
    }
    else
    {
        std::cout << "   LUFS     dBTP     LU  track\n";
        for (size_t i = 0; i < measured.size(); ++i)
            if (measured[i].ok())
                std::cout << figures (measured[i].result, true) << "  " << listed.tracks[i].name << "\n";
        if (! meters.empty())
            std::cout << figures (album, false) << "  (album)\n";
    }
    std::cout.flush();
    return status;
}

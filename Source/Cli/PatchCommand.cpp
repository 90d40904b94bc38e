/*
 * Builds a fresh engine for each track planned from the command line, seeks it to the --patches-at
 * time and writes the six FM channels' .dmp and .repatch files. runPatchCommand creates --out-dir
 * first, then has planCommandLine give each track a folder and a unique name, using patchFiles to
 * know which names are taken. It then calls writePatches once per track, one after another on the
 * calling thread. Planning problems are counted as failures along with tracks that fail, and any
 * failure gives exit status 1.
 */
#include "PatchCommand.h"

#include "Library/SafeNames.h"

#include "Console.h"
#include "TrackInputs.h"

#include "Export/ExportSetup.h"
#include "Export/Exporter.h"

#include <cmath>
#include <memory>

namespace
{
// The song position that `seconds` of playback from the beginning reach,
// going round the loop as often as needed; fails past the end of a song
// without a loop.
juce::Result songPosition (const VGMStream& song, double seconds, double& position)
{
    position = seconds;
    if (seconds < song.duration)
        return juce::Result::ok();
    if (! song.loops())
        return juce::Result::fail ("the song ends at " + juce::String (song.duration, 3) + " s");
    // Inside the loop the time wraps onto the loop: with an intro of 10 s, a loop of 30 s and a
    // duration of 40 s, 75 s gives 10 + fmod (65, 30) = 15, and exactly 40 s gives the loop's
    // start at 10.
    position = song.introDuration + std::fmod (seconds - song.introDuration, song.loopDuration);
    return juce::Result::ok();
}

juce::Result writePatches (const CliOptions& options, const CommandLineTrack& track)
{
    const auto& source = track.source;
    // The engine is built the same way as for an audio export, with the command line's emulation
    // settings.
    const auto prepared = prepareExport (
        [&source] (double chipRate, double rateScale) { return source.load (chipRate, rateScale); }, options.settings);
    if (! prepared.ok())
        return juce::Result::fail (prepared.error);

    double position = 0;
    auto& control = prepared.engine->control();
    auto& renderer = prepared.engine->renderer();
    // The time is song time; it is not bound by any export length or fade.
    const auto result = songPosition (*control.song(), options.patchesAt, position);
    if (result.failed())
        return result;
    // A seek applies every register write up to the position at once: the
    // renderer takes the seek, then one cycle of the song replays it.
    control.beginSeek (position);
    renderer.applyPendingChanges();
    renderer.processVGMStream();
    // The FM chip's registers now hold the state at the position, which is what the patch files
    // are taken from.
    return Exporter::writeChannelPatches (renderer.fm(), track.folder, track.outputName);
}
// The twelve files a song's patches are written to.
juce::Array<juce::File> patchFiles (const juce::File& folder, const juce::String& songName)
{
    // Six channels times two extensions; planCommandLine checks these names, so two songs with the
    // same base name get " (2)".
    juce::Array<juce::File> files;
    for (int channel = 0; channel < 6; ++channel)
        for (const char* extension : { ".dmp", ".repatch" })
            files.add (childFile (folder, Exporter::patchFileName (songName, channel) + extension));
    return files;
}
} // namespace

int runPatchCommand (const CliOptions& options)
{
    // This passes false where the render command passes whether the error stream is a terminal.
    Console console (false);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::File commonFolder;
    if (! options.outDir.empty())
    {
        commonFolder = cwd.getChildFile (juce::String::fromUTF8 (options.outDir.c_str()));
        // planCommandLine leaves --out-dir for the caller to create.
        const auto made = commonFolder.createDirectory();
        if (made.failed())
        {
            console.line ("corvane-render: cannot create " + commonFolder.getFullPathName().toStdString() + ": "
                          + made.getErrorMessage().toStdString());
            return 1;
        }
    }

    // With true, a playlist's or pack's folder is created here, and one that fails becomes a
    // problem line whose tracks are left out.
    const auto planned = planCommandLine (options, patchFiles, true);
    for (const auto& line : planned.problems)
        console.line ("corvane-render: " + line);
    // Planning problems count as failures from the start.
    int written = 0, failed = (int) planned.problems.size();
    for (const auto& track : planned.tracks)
    {
        const auto result = writePatches (options, track);
        if (result.wasOk())
        {
            ++written;
            if (options.verbose)
                console.line (track.name + ": patches written to " + track.folder.getFullPathName().toStdString());
        }
        else
        {
            ++failed;
            console.line ("corvane-render: " + track.name + ": " + result.getErrorMessage().toStdString());
        }
    }
    // The summary is left out with --quiet, but per-track errors are always printed.
    if (! options.quiet)
        console.line ("corvane-render: patches written for " + std::to_string (written) + (written == 1 ? " file" : " files")
                      + (failed > 0 ? ", " + std::to_string (failed) + " failed" : std::string()));
    return failed > 0 ? 1 : 0;
}

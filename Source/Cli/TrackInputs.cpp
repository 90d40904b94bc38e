#include "TrackInputs.h"

#include "Library/SafeNames.h"
#include "Library/TrackList.h"

#include <map>
#include <set>

namespace
{
juce::File argumentFile (const std::string& argument)
{
    const auto path = juce::String::fromUTF8 (argument.c_str());
    // "./" keeps a leading '~' part of a file name: the shell has expanded
    // every "~" it meant as a home folder before we see the argument.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path.startsWithChar ('/') ? path : "./" + path);
}

// The folder a playlist's or a pack's tracks go into: beside it, named after
// it without its extension. Always a new child of the list's folder: a name
// that would be empty, "." or ".." (a list named "...m3u" or "..zip") loses
// its leading dots, and failing that is named after the extension.
juce::File listOutputFolder (const juce::File& list)
{
    const auto fileName = list.getFileName();
    auto name = safeFileName (fileName.upToLastOccurrenceOf (".", false, false), {});
    if (name.isEmpty())
        name = safeFileName (fileName.trimCharactersAtStart ("."), "tracks");
    if (name == fileName)
        name += " (tracks)";
    return childFile (list.getParentDirectory(), name);
}

std::string text (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

CommandLineTracks listCommandLine (const CliOptions& options)
{
    CommandLineTracks result;
    for (const auto& argument : options.files)
    {
        const auto input = argumentFile (argument);
        const auto listed = listInput (input);
        for (const auto& line : listed.skipped)
            result.problems.push_back (argument + ": " + text (line));
        if (! listed.ok())
            result.problems.push_back (argument + ": " + text (listed.error));

        const bool fromList = listed.kind != ListedInput::Kind::song;
        for (const auto& source : listed.tracks)
        {
            CommandLineTrack track;
            track.name = fromList ? text (source.identity()) : argument;
            track.source = source;
            track.argument = argument;
            track.input = input;
            track.fromList = fromList;
            result.tracks.push_back (track);
        }
    }
    return result;
}

CommandLineTracks planCommandLine (const CliOptions& options, const OutputFiles& outputsOf, bool createFolders)
{
    auto listed = listCommandLine (options);
    const bool commonFolder = ! options.outDir.empty();
    const auto outDir = commonFolder ? argumentFile (options.outDir) : juce::File();

    CommandLineTracks planned;
    planned.problems = listed.problems;
    std::map<juce::String, juce::String> folderProblems; // folder path -> why it cannot be made
    std::set<juce::String> taken;                         // every file an earlier track writes
    // Per folder and name, the copy number to try first: the ones below it
    // are taken already, so a list naming one song many times numbers its
    // copies in one pass instead of trying "(2)", "(3)" ... from the start
    // for each.
    std::map<juce::String, int> nextCopy;

    for (auto& track : listed.tracks)
    {
        const bool ownFolder = track.fromList && ! track.input.isDirectory();
        if (commonFolder)
            track.folder = outDir;
        else if (ownFolder)
            track.folder = listOutputFolder (track.input);
        else
            track.folder = track.source.container().getParentDirectory();

        if (createFolders && ownFolder && ! commonFolder)
        {
            // Said once per folder; its tracks are left out.
            const auto key = track.folder.getFullPathName();
            if (folderProblems.find (key) == folderProblems.end())
            {
                const auto made = track.folder.createDirectory();
                folderProblems[key] = made.failed() ? "cannot create " + key + ": " + made.getErrorMessage() : juce::String();
                if (made.failed())
                    planned.problems.push_back (track.argument + ": " + text (folderProblems[key]));
            }
            if (folderProblems[key].isNotEmpty())
                continue;
        }

        const auto base = track.source.baseName();
        int& firstFree = nextCopy[track.folder.getFullPathName() + "/" + base];
        for (int copy = std::max (firstFree, 1);; ++copy)
        {
            track.outputName = copy == 1 ? base : base + " (" + juce::String (copy) + ")";
            const auto files = outputsOf (track.folder, track.outputName);
            bool free = true;
            for (const auto& f : files)
                free = free && taken.count (f.getFullPathName()) == 0;
            if (! free)
                continue;
            for (const auto& f : files)
                taken.insert (f.getFullPathName());
            firstFree = copy + 1;
            break;
        }
        planned.tracks.push_back (track);
    }
    return planned;
}

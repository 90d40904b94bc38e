#pragma once

#include "Options.h"

#include "Library/SongSource.h"

#include <functional>
#include <string>
#include <vector>

// The command line's inputs (song files, folders, playlists, ZIP packs)
// turned into one list of tracks, in the order given.
struct CommandLineTrack
{
    std::string name; // how messages name it: the argument, or the track's path
    SongSource source;
    std::string argument; // the argument it came from, as given
    juce::File input;     // and as a file
    bool fromList = false; // from a folder, playlist or pack
    juce::File folder;   // where its output goes
    juce::String outputName; // its output's name without extension, unique in the run
};

struct CommandLineTracks
{
    std::vector<CommandLineTrack> tracks;
    std::vector<std::string> problems; // one line each: skipped entries, inputs without a song
};

// Lists the tracks of every input. Problems are lines without the program's
// prefix.
CommandLineTracks listCommandLine (const CliOptions& options);

// The files one output name writes into a folder.
using OutputFiles = std::function<juce::Array<juce::File> (const juce::File& folder, const juce::String& outputName)>;

// Lists the tracks and gives each its output folder and name:
// - the folder: --out-dir when given; otherwise beside a song file given
//   on its own or found in a given folder, and for a playlist or a pack a
//   folder named after it beside it (created unless `createFolders` is
//   false; one that cannot be created is one problem, and its tracks are
//   left out); the caller creates --out-dir;
// - the name: the song's file name without its extension, followed by
//   " (2)", " (3)" ... when an earlier track of the run already writes one of
//   the same files.
CommandLineTracks planCommandLine (const CliOptions& options, const OutputFiles& outputsOf, bool createFolders);

#pragma once

#include "Engine/EmulationSettings.h"
#include "Export/RenderLoop.h"

#include <string>
#include <vector>

// Everything the command line asks for, checked.
struct CliOptions
{
    enum class Mode { render, info, bench, patches, loudness };
    // What an export's gain is matched to: nothing, each track's own
    // loudness, or the loudness of all the run's tracks together.
    enum class Normalize { off, track, album };

    Mode mode = Mode::render;
    std::vector<std::string> files;
    std::string outDir; // empty: beside each input
    AudioExportOptions audio; // with --loops and --fade
    int jobs = 1;
    double patchesAt = 0;
    bool noOverwrite = false;   // skip a track whose output file exists
    bool tags = false;          // tags, cover and loudness tags in every file (--tags, --album)
    bool album = false;         // GAME (SYSTEM)/NN TITLE.ext and a playlist per input
    bool japaneseTags = false;  // the GD3's Japanese names where present
    bool json = false;          // --loudness prints JSON instead of a table
    Normalize normalize = Normalize::off;
    bool quiet = false;
    bool verbose = false;
    EmulationSettings settings;
};

// The outcome of reading the command line: options to run with, or an
// answer to print at once (help or version, exit status 0) or a usage error
// (exit status 2).
struct CliParse
{
    enum class Action { run, print, usageError };

    Action action = Action::run;
    std::string text; // what to print, or the usage error
    CliOptions options;
};

CliParse parseCommandLine (int argc, const char* const* argv);

/*
 * Entry point of corvane-render. It parses the command line and answers help, version and usage
 * errors itself. It then passes the options to the command for the chosen mode. Info mode runs
 * here: each listed track becomes one JSON line on standard output. Listing problems, failures and
 * tag warnings go to Diagnostics, prefixed with the track's name.
 */
#include "InfoCommand.h"
#include "LoudnessCommand.h"
#include "Options.h"
#include "PatchCommand.h"
#include "RenderCommand.h"
#include "TrackInputs.h"

#include "Base/Diagnostics.h"
#include "VGM/GD3Warning.h"

#include <iostream>
#include <new>

namespace
{
int printInfo (const CliOptions& options)
{
    const auto listed = listCommandLine (options);
    for (const auto& line : listed.problems)
        Diagnostics::line ("corvane-render: " + line);
    // Problems found while listing the inputs make the exit status 1 even when every track is then
    // described.
    int status = listed.problems.empty() ? 0 : 1;
    for (const auto& track : listed.tracks)
    {
        InfoLine line;
        try
        {
            line = describeSong (track.source);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory fails only this track; the loop goes on with the next one.
            line = { false, "not enough memory" };
        }
        if (line.ok)
        {
            std::cout << line.text << "\n";
            // The tag warning goes with a successful line only, and --quiet suppresses it.
            if (line.invalidGD3 && ! options.quiet)
                Diagnostics::line ("corvane-render: " + track.name + ": warning: invalid GD3 ID (its tags are left empty)");
        }
        else
        {
            Diagnostics::line ("corvane-render: " + track.name + ": " + line.text);
            status = 1;
        }
    }
    std::cout.flush();
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto parsed = parseCommandLine (argc, argv);
    switch (parsed.action)
    {
        case CliParse::Action::print: std::cout << parsed.text; return 0;
        case CliParse::Action::usageError:
            Diagnostics::line ("corvane-render: " + parsed.text + "\nTry 'corvane-render --help'.");
            // Usage errors exit with 2, as the help text states.
            return 2;
        case CliParse::Action::run: break;
    }

    const auto& options = parsed.options;
    // Each run says a song's bad tags itself, with the song's name.
    printsGD3Warning = false;
    switch (options.mode)
    {
        case CliOptions::Mode::info: return printInfo (options);
        case CliOptions::Mode::patches: return runPatchCommand (options);
        case CliOptions::Mode::loudness: return runLoudnessCommand (options);
        case CliOptions::Mode::render:
        // Render and bench both reach runRenderCommand after the switch.
        case CliOptions::Mode::bench: break;
    }
    return runRenderCommand (options);
}

#include "InfoCommand.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* const usageText =
    "Usage: corvane-render [options] FILE...\n"
    "\n"
    "Reads VGM/VGZ files (Sega Mega Drive / Genesis music logs) with the Corvane engine.\n"
    "\n"
    "Options:\n"
    "  --info         print one line of JSON per file: path, version, totalSamples,\n"
    "                 durationText, hasLoop, loopSamples, introDuration, loopDuration,\n"
    "                 duration (seconds), dataOffset, eventCount, loopIndex, the tags\n"
    "                 trackName, gameName, systemName, author, releaseDate, convertedBy,\n"
    "                 notes, gd3 (\"ok\", \"missing\" or \"invalid\") and vgmIdent\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when a file failed, 2 for a usage error.\n";

int usageError (const std::string& message)
{
    std::cerr << "corvane-render: " << message << "\nTry 'corvane-render --help'.\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    bool info = false;
    std::vector<std::string> files;
    bool optionsDone = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-")
            files.push_back (arg);
        else if (arg == "--")
            optionsDone = true;
        else if (arg == "-h" || arg == "--help")
        {
            std::cout << usageText;
            return 0;
        }
        else if (arg == "--version")
        {
            std::cout << "corvane-render " << CORVANE_VERSION << "\n";
            return 0;
        }
        else if (arg == "--info")
            info = true;
        else
            return usageError ("unknown option '" + arg + "'");
    }

    if (files.empty())
        return usageError ("no input file given");
    if (! info)
        return usageError ("audio rendering is not available yet; use --info");

    int status = 0;
    for (const auto& name : files)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (name.c_str()));
        const auto line = describeVGMFile (file);
        if (line.ok)
        {
            std::cout << line.text << "\n";
        }
        else
        {
            std::cerr << "corvane-render: " << name << ": " << line.text << "\n";
            status = 1;
        }
    }
    std::cout.flush();
    return status;
}

#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
const char* const usageText =
    "Usage: corvane-render [options] INPUT...\n"
    "\n"
    "Renders VGM/VGZ files (Sega Mega Drive / Genesis music logs) to audio files with\n"
    "the Corvane engine: the song plays through its loop twice, then fades out over one\n"
    "second; a song without a loop stops at its end.\n"
    "\n"
    "Inputs (all together make one list of tracks, in the order given):\n"
    "  song.vgm, song.vgz     one song; its file goes beside it\n"
    "  FOLDER                 its .vgm/.vgz songs in natural name order (2 before 10), not\n"
    "                         its subfolders; the files go beside the songs\n"
    "  LIST.m3u, LIST.m3u8    the songs the playlist names; the files go into a folder LIST\n"
    "                         beside it\n"
    "  PACK.zip               the songs of the pack's playlist, or all its songs in natural\n"
    "                         order, read in place; the files go into a folder PACK beside it\n"
    "Each track's file is named after its song file without the extension; two tracks\n"
    "that would write the same file are numbered: \"song\", \"song (2)\", ... Names are\n"
    "made safe: a path separator or a control character becomes \"_\", bytes that are\n"
    "not UTF-8 become U+FFFD. A playlist entry that cannot be found is skipped with one\n"
    "line. Only regular files are read: a FIFO, a device or a socket is refused.\n"
    "\n"
    "Output:\n"
    "  -o, --out-dir DIR      write every track into DIR (created if missing)\n"
    "  -n, --no-overwrite     skip a track whose output file exists already, with one line;\n"
    "                         without it an existing file is replaced, once the new file\n"
    "                         is complete (a failed or interrupted render leaves it as it was)\n"
    "  -f, --format FORMAT    wav, aiff or flac (default wav)\n"
    "  -r, --rate HZ          44100, 48000, 88200 or 96000 (default 48000)\n"
    "  -b, --bits N           16 or 24 (default 16)\n"
    "      --stems            ten files per song, one per chip channel:\n"
    "                         \"NAME - YM1\" .. \"NAME - YM6\", \"NAME - SN1\" .. \"NAME - SN4\"\n"
    "      --loops N          loops to play before the fade, 1 to 100 (default 2)\n"
    "      --fade SECONDS     length of the fade-out, 0 to 60 (default 1)\n"
    "  -j, --jobs N           tracks rendered at once, 1 to 256 (default: the number of cores)\n"
    "\n"
    "Other modes:\n"
    "      --info             print one line of JSON per track: path, version, totalSamples,\n"
    "                         durationText (the header's length), hasLoop, loopSamples,\n"
    "                         introDuration, loopDuration, duration (seconds, from the\n"
    "                         song's waits), dataOffset, eventCount, loopIndex, the tags\n"
    "                         trackName, gameName, systemName, author, releaseDate, convertedBy,\n"
    "                         notes and gd3 (\"ok\", \"missing\" or \"invalid\")\n"
    "      --patches-at SECONDS\n"
    "                         play each song to that time and write the current instrument of\n"
    "                         each of the six FM channels as .dmp and .repatch files\n"
    "      --bench            render and encode without writing files; print the speed per\n"
    "                         file as a factor over real time\n"
    "\n"
    "Emulation (defaults: those of a freshly started player; ranges: the tweaks panel's):\n"
    "      --ym-level=X            FM level, 0 to 2 (default 0.3)\n"
    "      --ym-clock=HZ           YM2612 clock, 7000000 to 8000000 (default 7678402)\n"
    "      --ladder-fx-threshold=X ladder effect threshold, 0 to 0.1 (default 0.0001)\n"
    "      --ladder-fx-offset=X    ladder effect offset, 0 to 0.1 (default 0.024)\n"
    "      --quantizer=X           FM output steps per unit, 16 to 8192 (default 128)\n"
    "      --sn-level=X            PSG level, 0 to 2 (default 1.168)\n"
    "      --sn-clock=HZ           SN76489 clock, 3000000 to 4000000 (default 3564000)\n"
    "      --main-level=X          output level, 0 to 2 (default 1)\n"
    "      --vgm-rate=X            VGM rate (44100 plays at the file's tempo), 22050 to 88200\n"
    "                              (default 43870)\n"
    "      --filter-cutoff-freq=HZ low-pass cutoff, 50 to 10000 (default 3835.2)\n"
    "\n"
    "Messages:\n"
    "  -q, --quiet            print nothing but errors\n"
    "      --verbose          also print each song's path, its batch estimate and the chips'\n"
    "                         diagnostic lines\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "\n"
    "On a terminal, each running file shows a progress line (percent, elapsed time, speed\n"
    "over real time); otherwise only errors and a one-line summary are printed. Options\n"
    "that take a value accept \"--name VALUE\" and \"--name=VALUE\" (short ones \"-x VALUE\"\n"
    "and \"-xVALUE\").\n"
    "\n"
    "Exit status: 0 when every file succeeded (or was skipped by --no-overwrite), 1 when\n"
    "a file failed, 2 for a usage error, 130 when interrupted by Ctrl-C (SIGINT) and 143\n"
    "when terminated (SIGTERM): files being written are discarded.\n";

// A decimal number and nothing else: sign, digits, decimal point, exponent.
bool parseNumber (const std::string& text, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    auto digits = [&] {
        const size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t mantissa = digits();
    if (i < n && text[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != n)
        return false;
    // The grammar above is what strtod reads in the "C" locale, which this
    // program never leaves.
    errno = 0;
    value = std::strtod (text.c_str(), nullptr);
    return std::isfinite (value) && errno != ERANGE;
}

std::string plain (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.10g", value);
    return text;
}

bool parseWhole (const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of ("0123456789") != std::string::npos)
        return false;
    value = std::stoll (text);
    return true;
}

struct Parser
{
    CliParse result;
    std::string error;

    bool fail (const std::string& message)
    {
        if (error.empty())
            error = message;
        return false;
    }

    bool invalid (const std::string& option, const std::string& value, const std::string& expected)
    {
        return fail ("invalid value '" + value + "' for " + option + " (expected " + expected + ")");
    }

    bool number (const std::string& option, const std::string& value, double low, double high, const std::string& expected,
                 double& out)
    {
        double v = 0;
        if (! parseNumber (value, v) || v < low || v > high)
            return invalid (option, value, expected);
        out = v;
        return true;
    }

    bool whole (const std::string& option, const std::string& value, long long low, long long high, const std::string& expected,
                long long& out)
    {
        long long v = 0;
        if (! parseWhole (value, v) || v < low || v > high)
            return invalid (option, value, expected);
        out = v;
        return true;
    }

    bool setting (const SettingRange& range, const std::string& value, double& out)
    {
        const auto option = std::string ("--") + range.optionName;
        double v = 0;
        if (! parseNumber (value, v) || ! range.contains (v))
            return invalid (option, value, "a number from " + plain (range.minimum) + " to " + plain (range.maximum));
        out = v;
        return true;
    }

    bool mode (CliOptions::Mode m, const std::string& option)
    {
        auto& current = result.options.mode;
        if (current != CliOptions::Mode::render && current != m)
            return fail (option + " cannot be combined with --info, --bench or --patches-at");
        current = m;
        return true;
    }
};

struct Option
{
    const char* longName;
    const char* shortName; // or nullptr
    bool takesValue;
    std::function<bool (Parser&, const std::string& name, const std::string& value)> apply;
};

std::vector<Option> optionTable()
{
    using Mode = CliOptions::Mode;
    auto settingOption = [] (const SettingRange& range, std::function<void (EmulationSettings&, double)> store) {
        return Option { range.optionName, nullptr, true, [range, store] (Parser& p, const std::string&, const std::string& v) {
                           double x = 0;
                           if (! p.setting (range, v, x))
                               return false;
                           store (p.result.options.settings, x);
                           return true;
                       } };
    };

    return {
        { "out-dir", "o", true, [] (Parser& p, const std::string& n, const std::string& v) {
             if (v.empty())
                 return p.invalid (n, v, "a folder");
             p.result.options.outDir = v;
             return true;
         } },
        { "format", "f", true, [] (Parser& p, const std::string& n, const std::string& v) {
             auto& format = p.result.options.audio.format;
             if (v == "wav")
                 format = AudioExportOptions::wav;
             else if (v == "aiff")
                 format = AudioExportOptions::aiff;
             else if (v == "flac")
                 format = AudioExportOptions::flac;
             else
                 return p.invalid (n, v, "wav, aiff or flac");
             return true;
         } },
        { "rate", "r", true, [] (Parser& p, const std::string& n, const std::string& v) {
             if (v != "44100" && v != "48000" && v != "88200" && v != "96000")
                 return p.invalid (n, v, "44100, 48000, 88200 or 96000");
             p.result.options.audio.sampleRate = (uint32_t) std::stoul (v);
             return true;
         } },
        { "bits", "b", true, [] (Parser& p, const std::string& n, const std::string& v) {
             if (v != "16" && v != "24")
                 return p.invalid (n, v, "16 or 24");
             p.result.options.audio.bitDepth = (uint32_t) std::stoul (v);
             return true;
         } },
        { "no-overwrite", "n", false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.noOverwrite = true;
             return true;
         } },
        { "stems", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.audio.multiTrack = true;
             return true;
         } },
        { "loops", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             long long x = 0;
             if (! p.whole (n, v, 1, 100, "a whole number from 1 to 100", x))
                 return false;
             p.result.options.loops = (uint32_t) x;
             return true;
         } },
        { "fade", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             return p.number (n, v, 0, 60, "seconds from 0 to 60", p.result.options.fadeSeconds);
         } },
        { "jobs", "j", true, [] (Parser& p, const std::string& n, const std::string& v) {
             long long x = 0;
             if (! p.whole (n, v, 1, 256, "a whole number from 1 to 256", x))
                 return false;
             p.result.options.jobs = (int) x;
             return true;
         } },
        { "info", nullptr, false, [] (Parser& p, const std::string& n, const std::string&) { return p.mode (Mode::info, n); } },
        { "bench", nullptr, false, [] (Parser& p, const std::string& n, const std::string&) { return p.mode (Mode::bench, n); } },
        { "patches-at", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             return p.number (n, v, 0, 86400, "seconds from 0 to 86400", p.result.options.patchesAt) && p.mode (Mode::patches, n);
         } },
        { "quiet", "q", false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.quiet = true;
             return true;
         } },
        { "verbose", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.verbose = true;
             return true;
         } },
        settingOption (SettingRanges::ymLevel, [] (EmulationSettings& s, double x) { s.ymLevel = (float) x; }),
        settingOption (SettingRanges::ymClock, [] (EmulationSettings& s, double x) { s.ymClock = (uint32_t) x; }),
        settingOption (SettingRanges::ladderThreshold, [] (EmulationSettings& s, double x) { s.ladderThreshold = x; }),
        settingOption (SettingRanges::ladderOffset, [] (EmulationSettings& s, double x) { s.ladderOffset = x; }),
        settingOption (SettingRanges::quantizer, [] (EmulationSettings& s, double x) { s.quantizer = x; }),
        settingOption (SettingRanges::snLevel, [] (EmulationSettings& s, double x) { s.snLevel = (float) x; }),
        settingOption (SettingRanges::snClock, [] (EmulationSettings& s, double x) { s.snClock = (uint32_t) x; }),
        settingOption (SettingRanges::mainLevel, [] (EmulationSettings& s, double x) { s.mainLevel = (float) x; }),
        settingOption (SettingRanges::vgmRate, [] (EmulationSettings& s, double x) { s.vgmRate = x; }),
        settingOption (SettingRanges::filterCutoff, [] (EmulationSettings& s, double x) { s.filterCutoff = x; }),
    };
}
} // namespace

CliParse parseCommandLine (int argc, const char* const* argv)
{
    const auto table = optionTable();
    Parser p;
    p.result.options.jobs = (int) std::max (1u, std::thread::hardware_concurrency());
    bool optionsDone = false;

    auto usageError = [&p] {
        p.result.action = CliParse::Action::usageError;
        p.result.text = p.error;
        return p.result;
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-')
        {
            p.result.options.files.push_back (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsDone = true;
            continue;
        }
        if (arg == "-h" || arg == "--help")
        {
            p.result.action = CliParse::Action::print;
            p.result.text = usageText;
            return p.result;
        }
        if (arg == "--version")
        {
            p.result.action = CliParse::Action::print;
            p.result.text = std::string ("corvane-render ") + CORVANE_VERSION + "\n";
            return p.result;
        }

        // "--name", "--name=value", "-x" or "-xVALUE".
        const bool isLong = arg[1] == '-';
        const auto equals = arg.find ('=');
        const std::string key = isLong ? arg.substr (2, equals == std::string::npos ? std::string::npos : equals - 2) : arg.substr (1, 1);
        const Option* option = nullptr;
        for (const auto& o : table)
            if (isLong ? key == o.longName : (o.shortName != nullptr && key == o.shortName))
                option = &o;
        if (option == nullptr || (! isLong && arg.size() > 2 && ! option->takesValue))
        {
            p.fail ("unknown option '" + arg + "'");
            return usageError();
        }

        const std::string name = isLong ? "--" + key : "-" + key;
        std::string value;
        if (isLong && equals != std::string::npos)
        {
            if (! option->takesValue)
            {
                p.fail (name + " takes no value");
                return usageError();
            }
            value = arg.substr (equals + 1);
        }
        else if (! isLong && arg.size() > 2)
        {
            value = arg.substr (2);
        }
        else if (option->takesValue)
        {
            if (i + 1 >= argc)
            {
                p.fail (name + " needs a value");
                return usageError();
            }
            value = argv[++i];
        }
        if (! option->apply (p, name, value))
            return usageError();
    }

    if (p.result.options.quiet && p.result.options.verbose)
    {
        p.fail ("--quiet and --verbose cannot be combined");
        return usageError();
    }
    if (p.result.options.files.empty())
    {
        p.fail ("no input file given");
        return usageError();
    }
    return p.result;
}

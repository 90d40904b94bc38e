/*
 * Parses corvane-render's command line into a CliParse: text to print (help or version), a usage
 * error with its message, or options to run. A table of Option entries maps each long and short
 * name to a lambda that checks the value and writes it into the Parser's result; one entry per
 * emulation setting is appended from settingTable. Parser keeps only the first error and records
 * which format-specific options were given, so that formatConflict can reject combinations once
 * every argument has been read. The help is fixed prose plus one generated line per setting, with
 * its range and default.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
// The help up to the emulation section. usage() appends one generated line per entry of
// settingHelp, then messagesText.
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
    "  -f, --format FORMAT    wav, aiff, flac, opus (Ogg Opus, always 48000 Hz) or vorbis\n"
    "                         (Ogg Vorbis, \".ogg\") (default wav)\n"
    "  -r, --rate HZ          44100, 48000, 88200 or 96000 (default 48000)\n"
    "  -b, --bits N           16 or 24 (default 16; not for opus or vorbis)\n"
    "      --bitrate KBPS     Opus bit rate, 6 to 510 kb/s (default 160)\n"
    "      --quality Q        Vorbis quality, 0 to 10 (default 5, about 160 kb/s)\n"
    "      --stems            ten files per song, one per chip channel:\n"
    "                         \"NAME - YM1\" .. \"NAME - YM6\", \"NAME - SN1\" .. \"NAME - SN4\"\n"
    "      --loops N          loops to play before the fade, 1 to 100 (default 2)\n"
    "      --fade SECONDS     length of the fade-out, 0 to 60 (default 1)\n"
    "  -j, --jobs N           tracks rendered at once, 1 to 256 (default: the number of cores)\n"
    "\n"
    "Tags and albums:\n"
    "      --tags             write the song's GD3 tags (title, game as album, composer as\n"
    "                         artist, date, track number and total, system and ripper as\n"
    "                         comment), the genre \"Video Game Music\", the folder's or pack's\n"
    "                         cover picture and loudness tags (ReplayGain in FLAC and Vorbis,\n"
    "                         R128 gains in Opus; the album gain over every track of the run)\n"
    "      --album            as --tags, and each input becomes an album folder\n"
    "                         \"GAME (SYSTEM)/NN TITLE.ext\" (in --out-dir, else beside the\n"
    "                         input) with a playlist \"GAME (SYSTEM).m3u8\" and the cover; the\n"
    "                         album gain covers the album; existing files are never replaced\n"
    "      --japanese-tags    with --tags or --album: the Japanese names where the song has them\n"
    "\n"
    "Other modes:\n"
    "      --info             print one line of JSON per track: path, version, totalSamples,\n"
    "                         durationText (the header's length), hasLoop, loopSamples,\n"
    "                         introDuration, loopDuration, duration (seconds, from the\n"
    "                         song's waits), dataOffset, eventCount, loopIndex, the tags\n"
    "                         trackName, gameName, systemName, author, releaseDate, convertedBy,\n"
    "                         notes, gd3 (\"ok\", \"missing\" or \"invalid\") and chipsNotPlayed\n"
    "                         (the other chips the header gives a clock to, which are not played)\n"
    "      --patches-at SECONDS\n"
    "                         play each song to that time and write the current instrument of\n"
    "                         each of the six FM channels as .dmp and .repatch files\n"
    "      --loudness         measure each track as it would be exported (EBU R128, the --loops,\n"
    "                         --fade and --rate given) and print its integrated loudness\n"
    "                         (LUFS), true peak (dBTP) and loudness range (LU), then the same\n"
    "                         for all the tracks heard one after another (the album); no\n"
    "                         file is written\n"
    "      --json             with --loudness: one JSON object instead of a table\n"
    "      --normalize MODE   track or album: measure first, then export every track with the\n"
    "                         gain that brings it (track) or all the tracks together (album)\n"
    "                         to -18 LUFS, lowered where the true peak would pass -1 dBTP;\n"
    "                         stems take the gain of their mix\n"
    "      --bench            render and encode without writing files; print the speed per\n"
    "                         file as a factor over real time\n"
    "\n"
    "Emulation (defaults: those of a freshly started player; ranges: the tweaks panel's):\n";

// What the help says of each emulation setting: the value's name and what
// the setting is. Its range and default come from the settings table.
struct SettingHelp
{
    Setting id;
    const char* valueName;
    const char* description;
};

// The emulation lines of the help appear in this order.
constexpr SettingHelp settingHelp[] = {
    { Setting::ymLevel, "X", "FM level" },
    { Setting::ymClock, "HZ", "YM2612 clock" },
    { Setting::ladderThreshold, "X", "ladder effect threshold" },
    { Setting::ladderOffset, "X", "ladder effect offset" },
    { Setting::quantizer, "X", "FM output steps per unit" },
    { Setting::snLevel, "X", "PSG level" },
    { Setting::snClock, "HZ", "SN76489 clock" },
    { Setting::mainLevel, "X", "output level" },
    { Setting::vgmRate, "X", "VGM rate (44100 plays at the file's tempo)" },
    { Setting::filterCutoff, "HZ", "low-pass cutoff" },
};

const char* const messagesText =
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
    // Index of the next unread character. The digits lambda advances it and returns how many
    // digits it passed.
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
    // mantissa counts digits on both sides of the point, so ".5" and "5." are accepted but "." and
    // "" are not.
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
        // An exponent needs at least one digit, so "1e" and "1e+" are refused.
        if (digits() == 0)
            return false;
    }
    // Anything left over fails the parse: " 1", "1x", "inf" and "nan" are all refused.
    if (i != n)
        return false;
    // The grammar above is what strtod reads in the "C" locale, which this
    // program never leaves.
    errno = 0;
    value = std::strtod (text.c_str(), nullptr);
    // Values whose exponent overflows a double, such as "1e999", set ERANGE (or give infinity) and
    // are refused.
    return std::isfinite (value) && errno != ERANGE;
}

// %g drops trailing zeros: 44100 prints "44100" and 0.5 prints "0.5".
std::string plain (double value, int digits = 10)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.*g", digits, value);
    return text;
}

// The whole help: the emulation lines are "--name=VALUE", padded to a column,
// then what the setting is, its range and its default; a line that would run
// past 90 characters puts the default on a line of its own.
std::string usage()
{
    constexpr size_t column = 30;
    constexpr size_t widest = 90;
    const EmulationSettings defaults;
    std::string text = usageText;
    for (const auto& help : settingHelp)
    {
        const auto& info = infoOf (help.id);
        std::string line = std::string ("      --") + info.optionName + "=" + help.valueName;
        // Pads to column 30. A line already at or past the column gets one space, so the
        // description never touches the value name.
        line += std::string (line.size() < column ? column - line.size() : 1, ' ');
        line += std::string (help.description) + ", " + plain (info.minimum) + " to " + plain (info.maximum);
        // Defaults are written with the precision of a 32-bit float, so that a
        // level reads as it was given.
        const std::string fallback = "(default " + plain (defaults.get (help.id), 7) + ")";
        // When the line plus a space and the default would pass 90 characters, the default goes on
        // its own line, indented to the description column.
        if (line.size() + 1 + fallback.size() > widest)
            line += "\n" + std::string (column, ' ') + fallback;
        else
            line += " " + fallback;
        text += line + "\n";
    }
    return text + messagesText;
}

bool parseWhole (const std::string& text, long long& value)
{
    // Only bare digits, at most 12 of them, so stoll cannot overflow. Signs, spaces and empty text
    // are refused here, which means "-1" fails before any range check.
    if (text.empty() || text.size() > 12 || text.find_first_not_of ("0123456789") != std::string::npos)
        return false;
    value = std::stoll (text);
    return true;
}

struct Parser
{
    CliParse result;
    std::string error;
    bool bitsGiven = false, bitrateGiven = false, qualityGiven = false;

    // Only the first message is kept. Returning false lets callers write "return p.fail (...)" in
    // one step.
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
        // Bounds are inclusive: for --fade, both 0 and 60 are accepted.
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

    bool setting (const SettingInfo& info, const std::string& value)
    {
        const auto option = std::string ("--") + info.optionName;
        double v = 0;
        // Range is the setting's own contains test; the message quotes the table's minimum and
        // maximum.
        if (! parseNumber (value, v) || ! info.contains (v))
            return invalid (option, value, "a number from " + plain (info.minimum) + " to " + plain (info.maximum));
        result.options.settings.set (info.id, v);
        return true;
    }

    bool mode (CliOptions::Mode m, const std::string& option)
    {
        auto& current = result.options.mode;
        // Render is the starting mode, so the first mode option wins. Repeating the same one, such
        // as --info twice, is allowed; a different second one fails.
        if (current != CliOptions::Mode::render && current != m)
            return fail (option + " cannot be combined with --info, --bench, --patches-at or --loudness");
        current = m;
        return true;
    }
};

struct Option
{
    const char* longName;
    const char* shortName; // or nullptr
    bool takesValue;
    // Called with the option's name as typed ("--jobs" or "-j"), so messages echo the user's
    // spelling. Returns false after recording an error.
    std::function<bool (Parser&, const std::string& name, const std::string& value)> apply;
};

std::vector<Option> optionTable()
{
    using Mode = CliOptions::Mode;
    std::vector<Option> table {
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
             else if (v == "opus")
                 format = AudioExportOptions::opus;
             else if (v == "vorbis")
                 format = AudioExportOptions::vorbis;
             else
                 return p.invalid (n, v, "wav, aiff, flac, opus or vorbis");
             return true;
         } },
        { "rate", "r", true, [] (Parser& p, const std::string& n, const std::string& v) {
             // A string comparison, so "048000" or "48000.0" are refused even though they name an
             // allowed rate.
             if (v != "44100" && v != "48000" && v != "88200" && v != "96000")
                 return p.invalid (n, v, "44100, 48000, 88200 or 96000");
             p.result.options.audio.sampleRate = (uint32_t) std::stoul (v);
             return true;
         } },
        { "bits", "b", true, [] (Parser& p, const std::string& n, const std::string& v) {
             if (v != "16" && v != "24")
                 return p.invalid (n, v, "16 or 24");
             p.result.options.audio.bitDepth = (uint32_t) std::stoul (v);
             // Recorded so formatConflict can reject --bits with opus or vorbis. The stored value
             // alone cannot show whether the option was given.
             p.bitsGiven = true;
             return true;
         } },
        { "bitrate", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             long long x = 0;
             if (! p.whole (n, v, 6, 510, "kilobits per second from 6 to 510", x))
                 return false;
             p.result.options.audio.opusKbps = (int) x;
             p.bitrateGiven = true;
             return true;
         } },
        { "quality", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             long long x = 0;
             if (! p.whole (n, v, 0, 10, "a whole number from 0 to 10", x))
                 return false;
             p.result.options.audio.vorbisQuality = (int) x;
             p.qualityGiven = true;
             return true;
         } },
        { "tags", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.tags = true;
             return true;
         } },
        { "album", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.album = true;
             // --album implies --tags, so every check on tags also applies to it.
             p.result.options.tags = true;
             return true;
         } },
        { "japanese-tags", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.japaneseTags = true;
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
             p.result.options.audio.loops = (uint32_t) x;
             return true;
         } },
        { "fade", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             // number writes into fadeSeconds only after the value passes; on failure the default
             // stays.
             return p.number (n, v, 0, 60, "seconds from 0 to 60", p.result.options.audio.fadeSeconds);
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
             // The value is checked first, and && skips setting the mode when it fails, so only
             // the value error is reported.
             return p.number (n, v, 0, 86400, "seconds from 0 to 86400", p.result.options.patchesAt) && p.mode (Mode::patches, n);
         } },
        { "loudness", nullptr, false, [] (Parser& p, const std::string& n, const std::string&) { return p.mode (Mode::loudness, n); } },
        { "json", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.json = true;
             return true;
         } },
        { "normalize", nullptr, true, [] (Parser& p, const std::string& n, const std::string& v) {
             auto& normalize = p.result.options.normalize;
             if (v == "track")
                 normalize = CliOptions::Normalize::track;
             else if (v == "album")
                 normalize = CliOptions::Normalize::album;
             else
                 return p.invalid (n, v, "track or album");
             return true;
         } },
        { "quiet", "q", false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.quiet = true;
             return true;
         } },
        { "verbose", nullptr, false, [] (Parser& p, const std::string&, const std::string&) {
             p.result.options.verbose = true;
             return true;
         } },
    };
    for (const auto& info : settingTable)
        table.push_back ({ info.optionName, nullptr, true, [&info] (Parser& p, const std::string&, const std::string& v) {
                              return p.setting (info, v);
                          } });
    return table;
}
// Options that the chosen format or mode cannot honour; empty when none.
std::string formatConflict (const Parser& p)
{
    const auto& o = p.result.options;
    // The checks run in order and only the first conflict found is returned.
    const int format = o.audio.format;
    const bool coded = format == AudioExportOptions::opus || format == AudioExportOptions::vorbis;
    // For example, "-f opus -r 44100" fails here. The default rate of 48000 passes.
    if (format == AudioExportOptions::opus && o.audio.sampleRate != 48000)
        return "Ogg Opus is written at 48000 Hz only (leave out --rate or give 48000)";
    if (coded && p.bitsGiven)
        return "--bits applies to wav, aiff and flac only";
    if (p.bitrateGiven && format != AudioExportOptions::opus)
        return "--bitrate applies to -f opus only";
    if (p.qualityGiven && format != AudioExportOptions::vorbis)
        return "--quality applies to -f vorbis only";
    if (o.japaneseTags && ! o.tags)
        return "--japanese-tags needs --tags or --album";
    if (o.tags && o.audio.multiTrack)
        return std::string (o.album ? "--album" : "--tags") + " cannot be combined with --stems";
    // Tags are allowed only in render mode, so bench rejects them as well.
    if (o.tags && o.mode != CliOptions::Mode::render)
        return std::string (o.album ? "--album" : "--tags") + " cannot be combined with --info, --bench, --patches-at or --loudness";
    if (o.audio.multiTrack && o.mode == CliOptions::Mode::loudness)
        return "--stems cannot be combined with --loudness";
    if (o.json && o.mode != CliOptions::Mode::loudness)
        return "--json needs --loudness";
    // Normalization measures and exports, so it is refused outside plain render mode.
    if (o.normalize != CliOptions::Normalize::off && o.mode != CliOptions::Mode::render)
        return "--normalize cannot be combined with --info, --bench, --patches-at or --loudness";
    return {};
}
} // namespace

CliParse parseCommandLine (int argc, const char* const* argv)
{
    const auto table = optionTable();
    Parser p;
    // hardware_concurrency may report 0 when unknown; the result is then clamped to 1 job.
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
        // After "--", and for a lone "-" or any text not starting with '-', the argument is an
        // input path.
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
        // Help and version return at once. Later arguments are not read, not even for errors.
        if (arg == "-h" || arg == "--help")
        {
            p.result.action = CliParse::Action::print;
            p.result.text = usage();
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
        // "--fade=2" gives the key "fade", and "--tags" takes the rest of the text. A short
        // option's key is only its first letter: "-j4" gives "j".
        const std::string key = isLong ? arg.substr (2, equals == std::string::npos ? std::string::npos : equals - 2) : arg.substr (1, 1);
        const Option* option = nullptr;
        // The last table match wins; the table has no duplicate names.
        for (const auto& o : table)
            if (isLong ? key == o.longName : (o.shortName != nullptr && key == o.shortName))
                option = &o;
        // Short flags cannot be grouped: "-qn" is unknown because -q takes no value, while "-j4"
        // is accepted as -j with 4.
        if (option == nullptr || (! isLong && arg.size() > 2 && ! option->takesValue))
        {
            p.fail ("unknown option '" + arg + "'");
            return usageError();
        }

        const std::string name = isLong ? "--" + key : "-" + key;
        std::string value;
        // "--tags=1" is refused; an option without a value never takes text after '='.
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
            // The next argument is taken as the value even when it starts with '-', so "-o -x"
            // writes into a folder named "-x".
            value = argv[++i];
        }
        // Each apply failure has already stored its message through fail or invalid.
        if (! option->apply (p, name, value))
            return usageError();
    }

    // These checks run after every argument, so the order of options on the line does not matter.
    if (p.result.options.quiet && p.result.options.verbose)
    {
        p.fail ("--quiet and --verbose cannot be combined");
        return usageError();
    }
    if (const auto conflict = formatConflict (p); ! conflict.empty())
    {
        p.fail (conflict);
        return usageError();
    }
    // Checked last, so a conflict is reported before a missing input.
    if (p.result.options.files.empty())
    {
        p.fail ("no input file given");
        return usageError();
    }
    return p.result;
}

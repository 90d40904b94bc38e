/*
 * Reads, checks and writes the player's settings file, and keeps the run's settings in a store.
 * read() checks the file's size and text, then parse() splits it into lines and hands each key and
 * value to readValue, which tries the emulation table first and then the fixed keys. Every problem
 * is gathered into one line. format() writes the text back with its comment lines, and
 * writeAtomically replaces the file through a temporary file and a rename. SettingsStore reads
 * once at construction. Each setter goes through change(), which writes when a value differs,
 * either at once or after the timer, and the destructor writes any pending change.
 */
#include "App/SettingsFile.h"

#include "Base/Diagnostics.h"
#include "VGM/RegularFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Walks the emulation settings one by one through the table, then compares the remaining fields.
bool StoredSettings::operator== (const StoredSettings& o) const
{
    for (const auto& info : settingTable)
        if (emulation.get (info.id) != o.emulation.get (info.id))
            return false;
    return volume == o.volume && speed == o.speed && windowScale == o.windowScale && playback == o.playback
        && openFolder == o.openFolder && exports == o.exports;
}

namespace SettingsFile
{
namespace
{
// Passed to RegularFile::read as the largest file it accepts.
constexpr int64_t maxFileBytes = 64 * 1024;

// A number written in full: optional sign, digits, decimals, exponent, and
// nothing else around it. Words such as "nan" and "inf" are no numbers here.
bool readNumber (const juce::String& text, double& out)
{
    const std::string s = text.trim().toStdString();
    if (s.empty())
        return false;
    const char* begin = s.data();
    // std::from_chars takes no leading '+', so it is stepped over here.
    if (*begin == '+')
        ++begin;
    const char* end = s.data() + s.size();
    double value = 0;
    const auto [stop, error] = std::from_chars (begin, end, value);
    // A trailing rest such as "1.5x" leaves stop short of end and is refused. "nan" and "inf"
    // parse but fail the finite test.
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return false;
    out = value;
    return true;
}

// The shortest text that reads back as the same double.
juce::String numberText (double value)
{
    // std::to_chars gives the shortest round-trip form of a double, which fits in 32 chars.
    char text[32];
    const auto result = std::to_chars (text, text + sizeof text, value);
    return juce::String (text, (size_t) (result.ptr - text));
}

// A setting kept as a 32-bit float is written as the float, "0.3" rather
// than the double it widens to.
juce::String settingText (Setting id, double value)
{
    // 0.3f widened to double is 0.30000001192092896; written as a float it comes out "0.3".
    if (id == Setting::ymLevel || id == Setting::snLevel || id == Setting::mainLevel)
    {
        char text[32];
        const auto result = std::to_chars (text, text + sizeof text, (float) value);
        return juce::String (text, (size_t) (result.ptr - text));
    }
    return numberText (value);
}

bool isSpeedTheKnobGives (double speed)
{
    // The small tolerance below 4/3 lets a hand-written 1.3333333333 through, which is about 3e-11
    // under 4/3.
    return (speed >= 0.5 && speed <= 1.0) || (speed >= 4.0 / 3.0 - 1e-9 && speed <= 2.0);
}

// A word's position is the value stored, and format() indexes these arrays by that value, so the
// order must match the enums.
const char* const repeatWords[] = { "off", "list", "track" };
const char* const loudnessWords[] = { "off", "track", "album" };
const char* const formatWords[] = { "wav", "aiff", "flac" };

template <size_t n>
int indexOfWord (const char* const (&words)[n], const juce::String& text)
{
    // Matches exactly and case-sensitively; -1 when no word matches.
    for (size_t i = 0; i < n; ++i)
        if (text == words[i])
            return (int) i;
    return -1;
}

juce::String rangeText (double low, double high)
{
    return numberText (low) + " to " + numberText (high);
}

// Reads one value into `s`; returns what is wrong with it, or empty.
juce::String readValue (StoredSettings& s, Reading& reading, const juce::String& key, const juce::String& raw)
{
    const auto value = raw.trim();
    double number = 0;
    const bool isNumber = readNumber (value, number);

    // A table setting is taken only when it is a number, in its range and not refused by
    // EmulationSettings. Anything else leaves the default.
    for (const auto& info : settingTable)
    {
        if (key != info.optionName)
            continue;
        if (! isNumber || ! info.contains (number) || EmulationSettings::refusal (info.id, number).isNotEmpty())
            return "a number from " + rangeText (info.minimum, info.maximum);
        s.emulation.set (info.id, number);
        // Records only accepted values, so the store treats a setting as from the file only when
        // its value was usable.
        reading.emulationGiven[(size_t) info.id] = true;
        return {};
    }

    if (key == "volume")
    {
        if (! isNumber || number < 0 || number > 1)
            return "a number from 0 to 1";
        s.volume = number;
    }
    else if (key == "speed")
    {
        if (! isNumber || ! isSpeedTheKnobGives (number))
            return "a speed from 0.5 to 1 or from 1.33 to 2";
        s.speed = number;
    }
    else if (key == "scale")
    {
        // Only these exact values pass, so 1.25 is refused.
        if (! isNumber || (number != 0 && number != 1 && number != 1.5 && number != 2 && number != 3))
            return "1, 1.5, 2 or 3 (0: the desktop's)";
        s.windowScale = number;
    }
    else if (key == "loops")
    {
        // The trunc test refuses fractions such as 2.5 before the cast to int.
        if (! isNumber || number != std::trunc (number) || number < PlaybackSettings::minLoops
            || number > PlaybackSettings::maxLoops)
            return "a whole number from " + juce::String (PlaybackSettings::minLoops) + " to "
                   + juce::String (PlaybackSettings::maxLoops);
        s.playback.loops = (int) number;
    }
    else if (key == "fade")
    {
        if (! isNumber || number < PlaybackSettings::minFadeSeconds || number > PlaybackSettings::maxFadeSeconds)
            return "seconds from " + rangeText (PlaybackSettings::minFadeSeconds, PlaybackSettings::maxFadeSeconds);
        s.playback.fadeSeconds = number;
    }
    else if (key == "pause")
    {
        if (! isNumber || number < PlaybackSettings::minPauseSeconds || number > PlaybackSettings::maxPauseSeconds)
            return "seconds from " + rangeText (PlaybackSettings::minPauseSeconds, PlaybackSettings::maxPauseSeconds);
        s.playback.pauseSeconds = number;
    }
    else if (key == "repeat")
    {
        const int i = indexOfWord (repeatWords, value);
        if (i < 0)
            return "off, list or track";
        s.playback.repeat = (Repeat) i;
    }
    else if (key == "shuffle")
    {
        if (value != "on" && value != "off")
            return "on or off";
        s.playback.shuffle = value == "on";
    }
    else if (key == "loudness")
    {
        const int i = indexOfWord (loudnessWords, value);
        if (i < 0)
            return "off, track or album";
        s.playback.loudness = (LoudnessMode) i;
    }
    else if (key == "open-folder")
    {
        // Folders keep the untrimmed value, so spaces at either end of a name survive; an empty
        // value stores an empty folder.
        s.openFolder = raw;
    }
    else if (key == "export-folder")
    {
        s.exports.folder = raw;
    }
    else if (key == "export-format")
    {
        const int i = indexOfWord (formatWords, value);
        if (i < 0)
            return "wav, aiff or flac";
        s.exports.format = i;
    }
    else if (key == "export-rate")
    {
        // Only the four listed rates pass; 22050, for example, is refused.
        if (! isNumber || (number != 44100 && number != 48000 && number != 88200 && number != 96000))
            return "44100, 48000, 88200 or 96000";
        s.exports.sampleRate = (uint32_t) number;
    }
    else if (key == "export-depth")
    {
        if (! isNumber || (number != 16 && number != 24))
            return "16 or 24";
        s.exports.bitDepth = (uint32_t) number;
    }
    else if (key == "export-channels")
    {
        if (value != "stereo" && value != "multi")
            return "stereo or multi";
        s.exports.multiTrack = value == "multi";
    }
    // Any other key belongs to no setting of this version: ignored.
    return {};
}
} // namespace

juce::File locationFor (const juce::String& xdgConfigHome, const juce::String& home)
{
    // XDG_CONFIG_HOME counts only when it starts with '/'. A HOME that does not start with '/'
    // falls back to "/", giving "/.config".
    const auto base = xdgConfigHome.startsWithChar ('/') ? juce::File (xdgConfigHome)
                                                         : juce::File (home.startsWithChar ('/') ? home : juce::String ("/"))
                                                               .getChildFile (".config");
    return base.getChildFile ("corvane").getChildFile ("settings.conf");
}

juce::File defaultLocation()
{
    return locationFor (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}),
                        juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

Reading parse (const juce::String& text)
{
    Reading reading;
    reading.found = true;
    juce::StringArray problems;
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto trimmed = line.trim();
        // Blank lines and lines whose first non-blank character is '#' are skipped.
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;
        const int equals = line.indexOfChar ('=');
        const auto where = "line " + juce::String (i + 1) + ": ";
        // Refuses a line with no '=' (index -1), one starting with '=' (index 0), and one such as
        // "  =x" whose key is only blanks.
        if (equals <= 0 || line.substring (0, equals).trim().isEmpty())
        {
            problems.add (where + "not key=value");
            continue;
        }
        const auto key = line.substring (0, equals).trim();
        // The value is passed untrimmed; readValue trims it wherever trimming matters.
        const auto value = line.substring (equals + 1);
        // readValue returns before assigning when a value is bad, so that setting keeps its
        // default.
        const auto wanted = readValue (reading.settings, reading, key, value);
        if (wanted.isNotEmpty())
            problems.add (where + key + " must be " + wanted + ", not \"" + value.trim() + "\"");
    }
    if (! problems.isEmpty())
        reading.problem = problems[0]
                          + (problems.size() > 1 ? " (and " + juce::String (problems.size() - 1) + " more)" : juce::String())
                          + "; the default is used instead";
    return reading;
}

Reading read (const juce::File& file)
{
    Reading reading;
    // A symbolic link goes on to the read below even when exists() reports no file, so what is
    // wrong with it is reported rather than taken as no file.
    if (! file.exists() && ! file.isSymbolicLink())
    {
        reading.problem = "no settings file yet; the defaults are used";
        return reading;
    }
    juce::MemoryBlock bytes;
    juce::String error;
    if (! RegularFile::read (file, maxFileBytes, "larger than 64 KiB", bytes, error))
    {
        // found is set because a file is there, even though it gave nothing.
        reading.found = true;
        reading.problem = "cannot be read (" + error + "); the defaults are used";
        return reading;
    }
    const auto* data = static_cast<const char*> (bytes.getData());
    // A NUL byte or invalid UTF-8 rejects the whole file.
    if (std::memchr (data, 0, bytes.getSize()) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
    {
        reading.found = true;
        reading.problem = "is not a text file; the defaults are used";
        return reading;
    }
    return parse (juce::String::fromUTF8 (data, (int) bytes.getSize()));
}

juce::String format (const StoredSettings& s)
{
    juce::String text;
    auto line = [&text] (const juce::String& key, const juce::String& value) { text << key << "=" << value << "\n"; };

    text << "# Corvane's settings, written by the player whenever one of them changes.\n"
            "# One key=value a line; a value that cannot be used gives that setting its default.\n"
            "\n"
            "# The volume knob (0 to 1), the playing speed (0.5 to 1, 1.33 to 2) and the\n"
            "# window scale chosen with --scale (0: the desktop's).\n";
    line ("volume", numberText (s.volume));
    line ("speed", numberText (s.speed));
    line ("scale", numberText (s.windowScale));

    text << "\n# Emulation (the tweaks panel; a command-line option holds for its run only).\n";
    // Writes the stored value of every table setting in table order. A value given only on the
    // command line never reaches current, so the file's value stays.
    for (const auto& info : settingTable)
        line (info.optionName, settingText (info.id, s.emulation.get (info.id)));

    text << "\n# Lists of tracks: loops before the fade (1 to 9), fade and pause after a track\n"
            "# without a loop in seconds, repeat off/list/track, shuffle on/off, loudness\n"
            "# off/track/album.\n";
    line ("loops", juce::String (s.playback.loops));
    line ("fade", numberText (s.playback.fadeSeconds));
    line ("pause", numberText (s.playback.pauseSeconds));
    line ("repeat", repeatWords[(int) s.playback.repeat]);
    line ("shuffle", s.playback.shuffle ? "on" : "off");
    line ("loudness", loudnessWords[(int) s.playback.loudness]);

    text << "\n# Folders (empty: none yet) and the audio-export page.\n";
    line ("open-folder", s.openFolder);
    line ("export-folder", s.exports.folder);
    // The format is a plain int, so it is clamped to 0..2 before indexing the three words.
    line ("export-format", formatWords[juce::jlimit (0, 2, s.exports.format)]);
    line ("export-rate", juce::String (s.exports.sampleRate));
    line ("export-depth", juce::String (s.exports.bitDepth));
    line ("export-channels", s.exports.multiTrack ? "multi" : "stereo");
    return text;
}

juce::String writeAtomically (const juce::File& name, const juce::String& text)
{
    // A settings file kept elsewhere and linked here (as dotfile managers
    // do) is replaced where it lies; the link stays.
    const auto file = name.isSymbolicLink() ? name.getLinkedTarget() : name;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return "cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage();
    }

    // A name of this process's own in the same folder: the rename below then
    // stays within one file system, which is what makes it a single step.
    const auto temporary = folder.getChildFile ("." + file.getFileName() + "." + juce::String (getpid()) + ".new");
    const auto path = temporary.getFullPathName().toStdString();
    // O_NOFOLLOW refuses a symbolic link at the temporary name. O_TRUNC clears a leftover from an
    // earlier failed write with the same pid.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return "cannot write " + temporary.getFullPathName() + ": " + juce::String (std::strerror (errno));

    const std::string bytes = text.toStdString();
    size_t done = 0;
    int error = 0;
    // Loops over partial writes and retries on EINTR; a write of zero bytes counts as EIO so the
    // loop cannot spin.
    while (done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += (size_t) n;
    }
    // Flushed to disk before the rename, so the name never points at data that is not yet stored.
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    // A failing close counts as an error too, but never hides an earlier one.
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename (path.c_str(), file.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    // The temporary file is removed on any failure; the old settings file stays untouched.
    if (error != 0)
    {
        ::unlink (path.c_str());
        return "cannot write " + file.getFullPathName() + ": " + juce::String (std::strerror (error));
    }
    return {};
}
} // namespace SettingsFile

// --- The store ---------------------------------------------------------------

SettingsStore::SettingsStore (juce::File file, std::FILE* stream)
    : location (std::move (file)), diagnostics (stream)
{
    const auto reading = SettingsFile::read (location);
    current = reading.settings;
    // Keeps which emulation settings the file gave, for appliesFromFile.
    fromFile = reading.emulationGiven;
    if (reading.problem.isNotEmpty())
        Diagnostics::line (("Corvane: settings file " + location.getFullPathName() + ": " + reading.problem).toRawUTF8(),
                           diagnostics);
}

SettingsStore::~SettingsStore()
{
    stopTimer();
    save();
}

void SettingsStore::setCommandLine (const juce::StringPairArray& options)
{
    // Each call sets every flag again from the "--name" keys, so a setting left off the new
    // options is no longer overridden.
    for (const auto& info : settingTable)
        overridden[(size_t) info.id] = options.containsKey (juce::String ("--") + info.optionName);
}

bool SettingsStore::appliesFromFile (Setting id) const
{
    return fromFile[(size_t) id] && ! overridden[(size_t) id];
}

void SettingsStore::setVolume (double volume)
{
    auto next = current;
    // Clamped so the file never holds a volume outside 0 to 1.
    next.volume = juce::jlimit (0.0, 1.0, volume);
    change (next);
}

void SettingsStore::setSpeed (double speed)
{
    // The knob gives back the stored speed through a round trip of its own
    // (speed to knob position and back), which may move the last digit: that
    // is no change.
    if (std::abs (speed - current.speed) <= 1e-9)
        return;
    auto next = current;
    next.speed = speed;
    change (next);
}

void SettingsStore::setWindowScale (double scale)
{
    auto next = current;
    next.windowScale = scale;
    change (next);
}

void SettingsStore::setEmulation (Setting id, double value)
{
    // A change made by hand clears the override and marks the setting as from the file, so it is
    // saved and applies from then on.
    overridden[(size_t) id] = false;
    fromFile[(size_t) id] = true;
    auto next = current;
    next.emulation.set (id, value);
    change (next);
}

void SettingsStore::setPlayback (const PlaybackSettings& playback)
{
    auto next = current;
    next.playback = playback.clamped();
    change (next);
}

void SettingsStore::setOpenFolder (const juce::String& folder)
{
    // A line holds one value: a name with a line break cannot be kept.
    if (folder.containsAnyOf ("\r\n"))
        return;
    auto next = current;
    next.openFolder = folder;
    change (next);
}

void SettingsStore::setExports (const ExportChoices& exports)
{
    auto next = current;
    next.exports = exports;
    // A folder name with a line break keeps the previous folder, while the other export choices
    // still change.
    if (exports.folder.containsAnyOf ("\r\n"))
        next.exports.folder = current.exports.folder;
    change (next);
}

void SettingsStore::change (const StoredSettings& next)
{
    // An equal value changes nothing: no write, and no restart of a pending timer.
    if (next == current)
        return;
    current = next;
    unsaved = true;
    if (saveDelayMs <= 0)
        save();
    else
        startTimer (saveDelayMs);
}

void SettingsStore::timerCallback()
{
    // Stopped so each burst of changes gives one write.
    stopTimer();
    save();
}

bool SettingsStore::save()
{
    if (! unsaved)
        return true;
    // Cleared before writing, so a failed write is not retried until the next change or an
    // explicit save.
    unsaved = false;
    const auto error = SettingsFile::writeAtomically (location, SettingsFile::format (current));
    if (error.isEmpty())
        return true;
    Diagnostics::line (("Corvane: settings not saved: " + error).toRawUTF8(), diagnostics);
    return false;
}

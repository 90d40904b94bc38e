/*
 * Reads the player's command line. tokenise splits it, parse sorts the tokens into "--key=value"
 * options and a last-token input path, and the helpers turn those into a checked file, a window
 * scale and emulation settings. apply ties this together: it opens the input file only when
 * listItems finds no list on the same line, then applies all settings at once. existingItems,
 * listItems and handedOverItems share the absolute-path test and quote stripping with parse.
 */
#include "App/CommandLine.h"

#include "Base/Diagnostics.h"
#include "Engine/PlayerControl.h"
#include "Library/PlaylistText.h"
#include "VGM/RegularFile.h"
#include "App/SettingsFile.h"
#include "App/WindowScale.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace CommandLine
{
namespace
{
    // Only the first character is tested: "~/a.vgm" and "/a.vgm" pass, "a.vgm" and "./a.vgm" do
    // not. Whether the path exists is left to the caller.
    bool startsAbsolute (const juce::String& path)
    {
        return path.startsWithChar ('~') || path.startsWithChar ('/');
    }
} // namespace

juce::StringArray tokenise (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " ", "\"");
    // Two spaces in a row leave an empty token, which is removed here; false keeps tokens made
    // only of whitespace.
    tokens.removeEmptyStrings (false);
    return tokens;
}

Parsed parse (const juce::String& commandLine)
{
    Parsed parsed;
    const auto tokens = tokenise (commandLine);
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (token.startsWith ("--"))
        {
            const int equals = token.indexOfChar ('=');
            // An option without '=' (such as "--help") is dropped. The key keeps its "--" prefix,
            // which is how settingsFrom and windowScale look it up.
            if (equals >= 0)
                parsed.options.set (token.substring (0, equals), token.substring (equals + 1));
        }
        else if (token.startsWithChar ('-') || i != tokens.size() - 1)
        {
            continue;
        }
        else
        {
            parsed.hasInputToken = true;
            // removeCharacters drops every quote in the token, not only the wrapping pair.
            parsed.inputToken = token.startsWithChar ('"') && token.endsWithChar ('"') ? token.removeCharacters ("\"")
                                                                                       : token;
        }
    }
    return parsed;
}

// The scan finds the decimal number's extent first, so strtod reads only that text and never a
// hex, "inf" or "nan" form. For example, " 1.5e3x" scans the digits "1.5" and the exponent "e3",
// and strtod reads "1.5e3" as 1500.
double leadingNumber (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit ((unsigned char) s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && std::isdigit ((unsigned char) s[i]))
            ++i, ++digits;
    }
    // A lone sign or point, as in "-" or ".", has no digit and reads as 0.
    if (digits == 0)
        return 0.0;
    // The exponent is taken only when a digit follows it, so "2e+" reads as 2.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && std::isdigit ((unsigned char) s[j]))
        {
            while (j < s.size() && std::isdigit ((unsigned char) s[j]))
                ++j;
            i = j;
        }
    }
    return std::strtod (s.substr (start, i - start).c_str(), nullptr);
}

juce::File resolveInputFile (const juce::String& token, juce::String& error)
{
    if (! startsAbsolute (token))
    {
        error = "Error: input file must have an abolute path!";
        return {};
    }
    const juce::File file (token);
    if (! RegularFile::is (file))
    {
        error = "Error: input file doesn't exists!";
        return {};
    }
    // The error is cleared on success, so callers test error.isNotEmpty() rather than the file.
    error = {};
    return file;
}

double windowScale (const juce::StringPairArray& options, juce::String& error)
{
    // A return of 0 means either no option or a bad value; only `error` tells them apart.
    error = {};
    if (! options.containsKey ("--scale"))
        return 0.0;
    const double scale = WindowScale::fromOption (options.getValue ("--scale", {}));
    if (scale == 0.0)
        error = "Error: --scale must be 1, 1.5, 2 or 3!";
    return scale;
}

EmulationSettings settingsFrom (const juce::StringPairArray& options)
{
    auto settings = EmulationSettings::startUp();
    // Each table entry's key is "--" plus its option name, and a value that is not a number reads
    // as 0 through leadingNumber.
    for (const auto& info : settingTable)
    {
        const auto key = juce::String ("--") + info.optionName;
        if (options.containsKey (key))
            settings.set (info.id, leadingNumber (options[key]));
    }
    return settings;
}

void applyOptions (PlayerControl& player, const juce::StringPairArray& options)
{
    player.applySettings (settingsFrom (options));
}

void apply (PlayerControl& player, const juce::String& commandLine, const SettingsStore* kept)
{
    const auto parsed = parse (commandLine);
    // The file is opened before any settings are applied. A line naming a list skips this step
    // entirely.
    if (parsed.hasInputToken && listItems (commandLine).isEmpty())
    {
        juce::String error;
        const auto file = resolveInputFile (parsed.inputToken, error);
        if (error.isNotEmpty())
            Diagnostics::line (error.toRawUTF8());
        else if (player.openVGMStream (file).wasOk())
            player.setPlaying (true);
    }
    auto settings = settingsFrom (parsed.options);
    // For each id the kept store marks as coming from the file, the kept value replaces the one
    // taken from the command line or the default; the result is then applied in a single call.
    if (kept != nullptr)
        for (const auto& info : settingTable)
            if (kept->appliesFromFile (info.id))
                settings.set (info.id, kept->values().emulation.get (info.id));
    player.applySettings (settings);
}

namespace
{
    // The tokens that name existing files or folders by absolute path.
    juce::Array<juce::File> existingItems (const juce::String& commandLine)
    {
        juce::Array<juce::File> items;
        // Options such as "--scale=2" fail the absolute-path test and are skipped; a match may be
        // a file or a folder.
        for (auto token : tokenise (commandLine))
        {
            if (token.startsWithChar ('"') && token.endsWithChar ('"'))
                token = token.removeCharacters ("\"");
            if (! startsAbsolute (token))
                continue;
            const juce::File item (token);
            if (item.exists())
                items.add (item);
        }
        return items;
    }
} // namespace

bool isListItem (const juce::File& item)
{
    return item.isDirectory() || hasPlaylistExtension (item.getFileName())
           || item.getFileExtension().equalsIgnoreCase (".zip");
}

juce::Array<juce::File> listItems (const juce::String& commandLine)
{
    auto items = existingItems (commandLine);
    // A single plain song is cleared so that apply opens it alone; two songs, or one folder,
    // playlist or pack, stay as a list.
    if (items.size() == 1 && ! isListItem (items[0]))
        items.clear();
    return items;
}

juce::Array<juce::File> handedOverItems (const juce::String& commandLine)
{
    // The whole line, with its quotes removed, is tried first as one path, so "/music/a b.vgm"
    // sent without quotes is not split at its space.
    const juce::File whole (commandLine.removeCharacters ("\""));
    if (startsAbsolute (commandLine.removeCharacters ("\"")) && whole.exists())
        return { whole };
    return existingItems (commandLine);
}
} // namespace CommandLine

#pragma once

#include "Engine/EmulationSettings.h"

#include <juce_core/juce_core.h>

class PlayerControl;
class SettingsStore;

// The player's command line: ten "--key=value" tweak options and, as the last
// token, the absolute path of a VGM/VGZ file to play at once.
//
//   Corvane [--ym-level=0.5] [--vgm-rate=44100] ... [--scale=2] [/path/to/song.vgz]
//
// Nothing on the command line ever stops the start-up: an unusable file gives
// one line on the standard error stream and the player starts empty; unknown
// keys, stray tokens and single-dash switches are ignored; a value that is not
// a number reads as 0.
namespace CommandLine
{
// What the walk over the tokens found.
struct Parsed
{
    // Option values by key; keys compare without regard to letter case and a
    // later occurrence of a key replaces the earlier value.
    juce::StringPairArray options { true };
    // Whether the last token names the input file, and that token with its
    // double quotes removed when it was wrapped in them.
    bool hasInputToken = false;
    juce::String inputToken;
};

// Splits at spaces; a double-quoted run, spaces included, stays in one token
// together with its quote characters.
juce::StringArray tokenise (const juce::String& commandLine);

// Collects the options and the input-file token of a command line.
Parsed parse (const juce::String& commandLine);

// The leading decimal number of a text: optional spaces, optional sign,
// digits, optional decimal point and digits, optional exponent. Anything after
// it is ignored; a text without such a number (empty, a word, a leading quote)
// reads as 0.
double leadingNumber (const juce::String& text);

// Checks the input-file token. Returns the file when the token is an absolute
// path ("~" for the home folder) of an existing regular file; otherwise an
// invalid juce::File and `error` holds the line to report.
juce::File resolveInputFile (const juce::String& token, juce::String& error);

// The window scale asked for with --scale=1|1.5|2|3, or 0 when the option
// is absent. Any other value gives 0, and `error` holds the line to report.
double windowScale (const juce::StringPairArray& options, juce::String& error);

// The ten settings a command line asks for, each at its start-up default
// when its key is absent.
EmulationSettings settingsFrom (const juce::StringPairArray& options);

// Writes the ten options into the player, in their fixed order, each with its
// default when the key is absent.
void applyOptions (PlayerControl& player, const juce::StringPairArray& options);

// The whole start-up reading of a command line: opens and starts the input
// file (reporting an unusable one on the standard error stream), then applies
// the options. A command line that names a list (see listItems) opens
// nothing here: the transport opens the list once it exists. With `kept`, a
// setting the command line does not give takes the value kept in the
// settings file, when the file gave one.
void apply (PlayerControl& player, const juce::String& commandLine, const SettingsStore* kept = nullptr);

// Whether a path opens as a list of tracks: a folder, a playlist (.m3u,
// .m3u8) or a ZIP pack.
bool isListItem (const juce::File& item);

// What a command line names beyond one song alone: every token that is not
// an option and is the absolute path of an existing file or folder, in
// order, when there are several of them or the one is a list item. Empty
// otherwise: apply() then opens the one song as always.
juce::Array<juce::File> listItems (const juce::String& commandLine);

// Everything a later launch hands over: the whole text as one path when
// that names an existing file or folder (a path with spaces sent without
// quotes), otherwise every token that is the absolute path of an existing
// file or folder, in order. Options are left out.
juce::Array<juce::File> handedOverItems (const juce::String& commandLine);
} // namespace CommandLine

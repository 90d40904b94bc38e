#pragma once

#include "Engine/EmulationSettings.h"
#include "Export/Renderer.h"
#include "Library/PlaybackSettings.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdio>
#include <functional>

// Everything the player keeps from one run to the next. A default-made value
// is what a player without a settings file uses.
struct StoredSettings
{
    double volume = 1.0; // the volume knob, 0 to 1
    // The playing speed the speed knob gives: 0.5 to 1, or 4/3 to 2 (the
    // knob jumps from 1 to 4/3 just above its middle).
    double speed = 1.0;
    // Device pixels per panel pixel as last chosen with --scale (1, 1.5, 2 or
    // 3); 0 when never chosen, and the desktop's scale applies.
    double windowScale = 0.0;
    EmulationSettings emulation;
    PlaybackSettings playback;
    juce::String openFolder; // where the open dialog starts; empty: home
    ExportChoices exports;

    bool operator== (const StoredSettings& o) const;
    bool operator!= (const StoredSettings& o) const { return ! (*this == o); }
};

// The settings file: plain "key=value" lines a user can read and edit, with
// "#" comment lines. Unknown keys are ignored, so a file written by a later
// version still reads. A key whose value is not one it can take (not a
// number, a number out of its range, not finite, an unknown word) keeps its
// default and the rest of the file still counts; a line that is not
// "key=value" is skipped the same way. A file that cannot be read at all (not
// a regular file, over 64 KiB, not UTF-8 text) gives every default.
namespace SettingsFile
{
// $XDG_CONFIG_HOME/corvane/settings.conf, or ~/.config/corvane/settings.conf
// when XDG_CONFIG_HOME is unset, empty or not an absolute path.
juce::File locationFor (const juce::String& xdgConfigHome, const juce::String& home);
// The same from this process's environment.
juce::File defaultLocation();

struct Reading
{
    StoredSettings settings;
    // Which emulation settings the file gave (with a usable value).
    std::array<bool, settingTable.size()> emulationGiven {};
    // Whether there was a file to read.
    bool found = false;
    // What was wrong with the file, in one line; empty when nothing was.
    juce::String problem;
};

// Reads the text of a settings file.
Reading parse (const juce::String& text);
// Reads a settings file. A missing file is not found, with a problem that
// says so; an unreadable one is found, with every default.
Reading read (const juce::File& file);

// The whole text of a settings file holding `settings`.
juce::String format (const StoredSettings& settings);

// Replaces `file` with `text` in one step: the text goes into a new file in
// the same folder (created when missing), which is flushed to the disk and
// then renamed over the old one, so a reader (or a crash) finds either the
// old file or the whole new one, never a part. A symbolic link is followed:
// its target is replaced and the link kept. Returns the error, or empty.
juce::String writeAtomically (const juce::File& file, const juce::String& text);
} // namespace SettingsFile

// The settings of this run, and their file. Message thread only.
//
// Reads the file once, at construction (a missing, unreadable or broken file
// gives one line on stderr and the defaults), and writes it only when a
// value changes, so a file that was not read whole is left as it is until
// the user changes something. Writes wait `saveDelayMs` after the last
// change (a knob being turned changes many times a second), and a pending
// write happens at the latest when the store goes.
//
// An emulation setting given on the command line holds for this run only:
// the file keeps the value it had, even when something else is saved, until
// the user sets that setting by hand.
class SettingsStore : private juce::Timer
{
public:
    explicit SettingsStore (juce::File file, std::FILE* diagnostics = stderr);
    ~SettingsStore() override;

    // How long a change waits before it is written; 0 writes at once.
    int saveDelayMs = 500;

    const juce::File& file() const { return location; }
    const StoredSettings& values() const { return current; }

    // The emulation settings a command line gives hold for this run and are
    // not saved.
    void setCommandLine (const juce::StringPairArray& options);
    bool givenOnCommandLine (Setting id) const { return overridden[(size_t) id]; }
    // Whether a setting comes from the file for this run: the file gave it
    // and the command line did not.
    bool appliesFromFile (Setting id) const;

    // Changes made by the user. Each writes the file (after the delay) when
    // the value differs from the one kept.
    void setVolume (double volume);
    void setSpeed (double speed);
    void setWindowScale (double scale);
    // A setting changed by hand: kept, even when the command line gave it.
    void setEmulation (Setting id, double value);
    void setPlayback (const PlaybackSettings& playback);
    void setOpenFolder (const juce::String& folder);
    void setExports (const ExportChoices& exports);

    // Writes the file now if something changed since it was last written;
    // false when the write failed (reported on the diagnostics stream).
    bool save();
    bool hasUnsavedChanges() const { return unsaved; }

private:
    void timerCallback() override;
    void change (const StoredSettings& next);

    juce::File location;
    std::FILE* diagnostics;
    StoredSettings current;
    std::array<bool, settingTable.size()> fromFile {};
    std::array<bool, settingTable.size()> overridden {};
    bool unsaved = false;
};

#pragma once

#include "Chips/Synth.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

class AppController;

// Writes the current instrument of an FM channel as a patch file for other
// tools: a DefleMask instrument (.dmp, 51 bytes) and a .repatch XML patch for
// the Tolvex FM synthesizer device.
//
// The application makes one for the player and hands it to whoever needs
// it: the transport writes a pause's patches with it, the patch page chooses
// its `format`, the FM scopes offer its files for dragging. On pause the
// transport points `synth` at a copy of the player's FM state and `songFile`
// at its song and, for each of the six FM channels, calls createDmpFile and
// createRepatchFile. Those files go into the temporary directory, are named
// after that song ("<temp>/tune - YM1.dmp"), and every path goes on the
// tempFiles of the application's AppController so that the quit sequence
// deletes it. The command line uses writeChannelPatches instead, which writes
// the same twelve files into a folder of its choice and keeps them.
//
// The exporter only reads the synthesizer. Each file is written beside its
// target under a temporary name and renamed over it when complete (the older
// file is not deleted first), so the name always holds a whole file and a
// failed write leaves the previous file as it was. Failures come back as a
// juce::Result; nothing throws.
//
// The player's exporter is used on the message thread only.
// writeChannelPatches works on an instance of its own and touches no shared
// state, so calls for different songs may run on several threads at once.
class AppController;

class Exporter
{
public:
    // Values of `format`: the file offered when a channel's scope is dragged.
    enum Format
    {
        repatchFormat = 0,
        dmpFormat = 1
    };

    static constexpr int dmpSize = 51;

    // The device a .repatch file is for, as its header names it.
    static constexpr const char* repatchDeviceName = "Tolvex FM Synthesizer";
    static constexpr const char* repatchDeviceId = "com.tolvex.fmsynth";

    // The paths of the files it writes go on `bus`'s tempFiles; `bus` must
    // outlive the exporter.
    explicit Exporter (AppController& bus);

    // "<temporary directory>/<song name without extension> - YM<channel + 1>",
    // or an empty string when `synth` or `songFile` is not set.
    juce::String getPatchBaseName (unsigned char channel) const;

    // Write FM channel `channel` (0-5) of `synth` to getPatchBaseName plus
    // ".dmp" or ".repatch", and add that path to the AppController's tempFiles
    // (even when the write failed; the quit sequence ignores missing files).
    // createRepatchFile also writes the path as a line on the standard error
    // stream. Both fail without touching any file when there is no base name.
    juce::Result createDmpFile (unsigned char channel);
    juce::Result createRepatchFile (unsigned char channel);

    // Append one numbered property (three lines) to repatchFile. Doubles are
    // written as printf's "%g" would in the C locale: 1, 0.5, 0.0666667.
    void paramInt (const juce::String& name, int value);
    void paramDouble (const juce::String& name, double value);

    // Writes the .dmp and .repatch files of all six FM channels of `source`
    // into `folder`, named patchFileName (songName, channel) plus the
    // extension. Nothing is printed and nothing goes on tempFiles. Stops at the
    // first file that cannot be written and says which and why; the files
    // written before it stay, complete.
    static juce::Result writeChannelPatches (const Synth& source, const juce::File& folder, const juce::String& songName);

    // "<songName> - YM<channel + 1>": the file name of a channel's patches
    // without the extension.
    static juce::String patchFileName (const juce::String& songName, int channel);

    // The 51 bytes of a channel's .dmp file.
    static std::array<std::uint8_t, dmpSize> dmpBytes (const Channel& channel);

    int format = repatchFormat;
    const Synth* synth = nullptr;
    // The song the patches are named after.
    juce::File songFile;
    // The file being written (while a write is under way, its temporary
    // sibling), afterwards the finished file.
    juce::File repatchFile;
    juce::File dmpFile;

private:
    // writeChannelPatches's own exporter, which keeps its files.
    Exporter() = default;

    // Where the paths of the files written go; null keeps no list.
    AppController* app = nullptr;

    juce::Result writeDmp (int channel, const juce::File& target);
    juce::Result writeRepatch (int channel, const juce::File& target);

    // Appends one piece of text to repatchFile, line feeds written as CR LF.
    void appendToRepatch (const juce::String& text);
    void appendProperty (const juce::String& name, const juce::String& value);

    // What appendToRepatch met since the current repatch write began: the
    // first failure, and the bytes the file should hold by now.
    juce::String repatchError;
    juce::int64 repatchBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (Exporter)
};

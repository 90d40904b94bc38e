#include "Export/Exporter.h"

#include "Base/Diagnostics.h"
#include "Engine/Player.h"
#include "Export/AppController.h"
#include "Export/FileReplacement.h"

#include <charconv>
#include <cstdio>

namespace
{
constexpr int numFmChannels = 6;

// The chip's operator registers of a channel sit at slot offsets 0, 4, 8 and
// 12 (0x30, 0x34, 0x38, 0x3C for DT/MUL), which address operators 1, 3, 2 and
// 4 of the algorithm diagrams. A .dmp file stores its four operator blocks in
// this register order; Channel::operators is in algorithm order.
constexpr int operatorInRegisterOrder[4] = { 0, 2, 1, 3 };

// DefleMask's detune is centred on 3: 3 plus the signed detune. The register
// field is sign and magnitude (bit 2 the sign), so 0-3 become 3-6 and
// 4-7 (minus 0 to minus 3) become 3-0.
std::uint8_t dmpDetune (std::uint32_t registerDetune)
{
    const std::uint32_t d = registerDetune & 7;
    return static_cast<std::uint8_t> (d < 4 ? 3 + d : 7 - d);
}

// SSG-EG as one number: 0 when off, else 8 + the attack, alternate and hold
// bits, which is the register value itself.
std::uint8_t dmpSsgEg (const Operator& op)
{
    if (! op.ssgEnabled)
        return 0;
    return static_cast<std::uint8_t> (8 + 4 * op.ssgAttack + 2 * op.ssgAlternate + op.ssgHold);
}

// The Tolvex device numbers its SSG-EG shapes 1-8 and uses 0 for off.
int repatchSsgEg (const Operator& op)
{
    if (! op.ssgEnabled)
        return 0;
    return 1 + 4 * op.ssgAttack + 2 * op.ssgAlternate + op.ssgHold;
}

// The device's multiple is a fraction of its top setting 15; the register's
// 0 (which means one half) becomes the device's smallest step 1/30.
double repatchMultiple (std::uint32_t multiple)
{
    return multiple == 0 ? 1.0 / 30.0 : multiple * 1000.0 / 15000.0;
}

// Total level 0 (loudest) gives 1, 127 (silent) gives 0.
double repatchTotalLevel (std::uint32_t totalLevel)
{
    return static_cast<double> (totalLevel) / -127.0 + 1.0;
}

// The device's detune range stops at 6.
int repatchDetune (std::uint32_t detune)
{
    return detune == 7 ? 6 : static_cast<int> (detune);
}

// printf's "%g" in the C locale (six significant digits, no trailing
// zeros), whatever locale the process runs in.
juce::String formatGeneral (double value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6).ptr;
    return juce::String (text, static_cast<size_t> (end - text));
}

juce::String reasonOf (const juce::FileOutputStream& out)
{
    const auto message = out.getStatus().getErrorMessage();
    return message.isNotEmpty() ? message : juce::String ("the file could not be written");
}

juce::Result cannotWrite (const juce::File& target, const juce::String& reason)
{
    return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + reason);
}

// Renames the finished temporary file over the target in one step, so the
// file of an earlier pause stays whole until the new one takes its name.
juce::Result moveIntoPlace (const juce::TemporaryFile& temp, const juce::File& target)
{
    return FileReplacement::replace (temp.getFile(), target);
}
} // namespace

Exporter::Exporter (AppController& bus) : app (&bus)
{
}

juce::String Exporter::patchFileName (const juce::String& songName, int channel)
{
    return songName + " - YM" + juce::String (channel + 1);
}

juce::String Exporter::getPatchBaseName (unsigned char channel) const
{
    if (synth == nullptr)
        return {};
    const juce::File& song = songFile;
    if (song == juce::File())
        return {};
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/"
           + patchFileName (song.getFileNameWithoutExtension(), channel);
}

juce::Result Exporter::createDmpFile (unsigned char channel)
{
    const auto baseName = getPatchBaseName (channel);
    if (baseName.isEmpty())
        return juce::Result::fail ("No patch to export: no synthesizer set or no song open");
    const juce::File target (baseName + ".dmp");
    const auto result = writeDmp (channel, target);
    if (app != nullptr)
        app->tempFiles.add (target.getFullPathName());
    return result;
}

juce::Result Exporter::createRepatchFile (unsigned char channel)
{
    const auto baseName = getPatchBaseName (channel);
    if (baseName.isEmpty())
        return juce::Result::fail ("No patch to export: no synthesizer set or no song open");
    const juce::File target (baseName + ".repatch");
    Diagnostics::line (target.getFullPathName().toRawUTF8());
    const auto result = writeRepatch (channel, target);
    if (app != nullptr)
        app->tempFiles.add (target.getFullPathName());
    return result;
}

juce::Result Exporter::writeChannelPatches (const Synth& source, const juce::File& folder, const juce::String& songName)
{
    if (! folder.isDirectory())
        return juce::Result::fail ("Cannot write patches into " + folder.getFullPathName() + ": not a folder");

    Exporter exporter;
    exporter.synth = &source;
    for (int channel = 0; channel < numFmChannels; ++channel)
    {
        // "./" keeps a song name that starts with '~' in the folder.
        const auto baseName = "./" + patchFileName (songName, channel);
        auto result = exporter.writeDmp (channel, folder.getChildFile (baseName + ".dmp"));
        if (result.wasOk())
            result = exporter.writeRepatch (channel, folder.getChildFile (baseName + ".repatch"));
        if (result.failed())
            return result;
    }
    return juce::Result::ok();
}

std::array<std::uint8_t, Exporter::dmpSize> Exporter::dmpBytes (const Channel& channel)
{
    std::array<std::uint8_t, dmpSize> bytes {};
    bytes[0] = 0x0B; // file version 11
    bytes[1] = 0x02; // system: Genesis
    bytes[2] = 0x01; // instrument mode: FM
    bytes[3] = static_cast<std::uint8_t> (channel.pms);
    bytes[4] = static_cast<std::uint8_t> (channel.feedback);
    bytes[5] = static_cast<std::uint8_t> (channel.algorithm);
    bytes[6] = static_cast<std::uint8_t> (channel.ams);

    for (int block = 0; block < 4; ++block)
    {
        const Operator& op = channel.operators[operatorInRegisterOrder[block]];
        std::uint8_t* out = bytes.data() + 7 + 11 * block;
        out[0] = static_cast<std::uint8_t> (op.multiple);
        out[1] = static_cast<std::uint8_t> (op.totalLevel);
        out[2] = static_cast<std::uint8_t> (op.attackRate);
        out[3] = static_cast<std::uint8_t> (op.decayRate);
        out[4] = static_cast<std::uint8_t> (op.sustainLevel);
        out[5] = static_cast<std::uint8_t> (op.releaseRate);
        out[6] = op.amEnabled ? 1 : 0;
        out[7] = static_cast<std::uint8_t> (op.keyScale);
        out[8] = dmpDetune (op.detune);
        out[9] = static_cast<std::uint8_t> (op.sustainRate);
        out[10] = dmpSsgEg (op);
    }
    return bytes;
}

juce::Result Exporter::writeDmp (int channel, const juce::File& target)
{
    if (channel < 0 || channel >= numFmChannels)
        return cannotWrite (target, "there is no FM channel " + juce::String (channel + 1));

    dmpFile = target;
    const auto bytes = dmpBytes (synth->channels[channel]);

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), 8192);
        if (! out.openedOk())
            return cannotWrite (target, reasonOf (out));
        if (! out.write (bytes.data(), bytes.size()))
            return cannotWrite (target, reasonOf (out));
    }
    // The stream writes its buffer when it closes and reports no error then
    // (its flush would also sync the disk, which temporary patches do not
    // need), so the size shows whether every byte arrived.
    if (temp.getFile().getSize() != dmpSize)
        return cannotWrite (target, "the disk may be full");
    return moveIntoPlace (temp, target);
}

juce::Result Exporter::writeRepatch (int channel, const juce::File& target)
{
    if (channel < 0 || channel >= numFmChannels)
        return cannotWrite (target, "there is no FM channel " + juce::String (channel + 1));

    juce::TemporaryFile temp (target);
    repatchFile = temp.getFile();
    repatchError = {};
    repatchBytes = 0;

    appendToRepatch ("<?xml version=\"1.0\"?>\n");
    appendToRepatch ("<JukeboxPatch version=\"1.0\">\n");
    appendToRepatch ("<DeviceNameInEnglish>\n");
    appendToRepatch (juce::String (repatchDeviceName) + "\n");
    appendToRepatch ("</DeviceNameInEnglish>\n");
    appendToRepatch ("<Properties deviceProductID=\"" + juce::String (repatchDeviceId) + "\" deviceVersion=\"1.0.4f4\">\n");
    appendToRepatch ("<Object name=\"custom_properties\">\n");

    const Channel& ch = synth->channels[channel];
    for (int n = 1; n <= 4; ++n)
    {
        const Operator& op = ch.operators[n - 1];
        const juce::String prefix = "OP" + juce::String (n);
        paramDouble (prefix + "MW", 0.5);
        paramInt (prefix + "AM", op.amEnabled ? 1 : 0);
        paramInt (prefix + "AR", static_cast<int> (op.attackRate));
        paramInt (prefix + "D1R", static_cast<int> (op.decayRate));
        paramInt (prefix + "D2R", static_cast<int> (op.sustainRate));
        paramInt (prefix + "D2L", 15 - static_cast<int> (op.sustainLevel));
        paramInt (prefix + "RR", static_cast<int> (op.releaseRate));
        paramInt (prefix + "RS", static_cast<int> (op.keyScale));
        paramInt (prefix + "SSGEG", repatchSsgEg (op));
        paramDouble (prefix + "MUL", repatchMultiple (op.multiple));
        paramInt (prefix + "Fixed", 0);
        paramInt (prefix + "DT", repatchDetune (op.detune));
        paramDouble (prefix + "Vel", 0.5);
        paramDouble (prefix + "TL", repatchTotalLevel (op.totalLevel));
    }

    // The device's own LFO, mode, DAC and filter settings are fixed; only the
    // channel's voice parameters come from the synthesizer.
    paramInt ("Feedback", static_cast<int> (ch.feedback));
    paramInt ("LFO_Enable", 1);
    paramInt ("LFO_Speed", 3);
    paramInt ("FMS", static_cast<int> (ch.pms));
    paramDouble ("FMSMW", 1.0);
    paramInt ("AMS", static_cast<int> (ch.ams));
    paramInt ("Legato_Retrig", 0);
    paramInt ("Pitchbend_Range", 6);
    paramDouble ("volume", 0.7);
    paramInt ("Spec_Mode", 2);
    paramDouble ("TimerA", 0.2);
    paramInt ("Algorithm", static_cast<int> (ch.algorithm));
    paramInt ("DAC_Prescaler", 0);
    paramInt ("Polyphony", 7);
    paramInt ("Output_Filtering", 0);
    paramInt ("Ladder_Effect", 0);

    appendToRepatch ("</Object>\n");
    appendToRepatch ("</Properties>\n");
    appendToRepatch ("</JukeboxPatch>\n");

    const auto writtenBytes = temp.getFile().getSize();
    repatchFile = target;
    if (repatchError.isNotEmpty())
        return cannotWrite (target, repatchError);
    if (writtenBytes != repatchBytes)
        return cannotWrite (target, "the disk may be full");
    return moveIntoPlace (temp, target);
}

void Exporter::paramInt (const juce::String& name, int value)
{
    appendProperty (name, juce::String (value));
}

void Exporter::paramDouble (const juce::String& name, double value)
{
    appendProperty (name, formatGeneral (value));
}

void Exporter::appendProperty (const juce::String& name, const juce::String& value)
{
    appendToRepatch ("<Value property=\"" + name + "\"  type=\"number\">\n");
    appendToRepatch (value + "\n");
    appendToRepatch ("</Value>\n");
}

void Exporter::appendToRepatch (const juce::String& text)
{
    // Every piece goes through its own stream, which opens at the end of the
    // file, so pieces may come from anywhere (paramInt, paramDouble).
    const auto crlfText = text.replace ("\n", "\r\n");
    repatchBytes += static_cast<juce::int64> (crlfText.getNumBytesAsUTF8());

    juce::FileOutputStream out (repatchFile, 16384);
    if (! out.openedOk())
    {
        if (repatchError.isEmpty())
            repatchError = reasonOf (out);
        return;
    }
    // A write that fails when the stream closes shows in the file size,
    // which writeRepatch compares with repatchBytes at the end.
    if (! out.writeText (crlfText, false, false, nullptr) && repatchError.isEmpty())
        repatchError = reasonOf (out);
}

#pragma once

#include "Chips/Synth.h"
#include "Chips/YM2612Registers.h"
#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writes register `reg` of FM channel `channel` (0-5), choosing the port and
// adding the channel's offset within the port, as a VGM file would.
inline void writeChannelRegister (Synth& synth, int channel, std::uint8_t reg, std::uint8_t value)
{
    YM2612Registers::Write (synth, static_cast<std::uint8_t> (channel < 3 ? 0 : 1), static_cast<std::uint8_t> (reg + channel % 3), value);
}

inline std::vector<std::uint8_t> fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}

inline std::string fileText (const juce::File& file)
{
    const auto bytes = fileBytes (file);
    return std::string (bytes.begin(), bytes.end());
}

// The lines of a text whose every line ends in CR LF (the last one too).
inline std::vector<std::string> crlfLines (const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find ("\r\n"); end != std::string::npos; end = text.find ("\r\n", start))
    {
        lines.push_back (text.substr (start, end - start));
        start = end + 2;
    }
    if (start != text.size())
        lines.push_back (text.substr (start));
    return lines;
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> fileNamesIn (const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.push_back (f.getFileName().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

// The state of a pause: the player's exporter points at `synth` and at the
// song "tune.vgm", and lists its files on the application's bus; the
// temporary directory is a fresh folder, so each test sees exactly the files
// the export leaves there.
class PauseExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            juce::MessageManager::getInstance();
            ownsMessageManager = true;
        }
        if (const char* old = std::getenv ("TMPDIR"))
            oldTmpDir = old;
        setenv ("TMPDIR", temporaryDirectory.folder.getFullPathName().toRawUTF8(), 1);

        const auto song = songFolder.write ("tune.vgm", VgmBuilder().wait (44100).build());

        synth.Reset();
        // Made once the message system exists, which the bus needs.
        bus = std::make_unique<AppController>();
        patches = std::make_unique<Exporter> (*bus);
        patches->synth = &synth;
        patches->songFile = song;
    }

    void TearDown() override
    {
        patches.reset();
        bus.reset();
        if (oldTmpDir)
            setenv ("TMPDIR", oldTmpDir->c_str(), 1);
        else
            unsetenv ("TMPDIR");
        if (ownsMessageManager)
            juce::MessageManager::deleteInstance();
    }

    Exporter& exporter() { return *patches; }
    AppController& app() { return *bus; }
    juce::File tempDir() const { return temporaryDirectory.folder; }

    TempFolder songFolder;
    TempFolder temporaryDirectory;
    Synth synth;

private:
    std::unique_ptr<AppController> bus;
    std::unique_ptr<Exporter> patches;
    std::optional<std::string> oldTmpDir;
    bool ownsMessageManager = false;
};

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// A fresh folder under the system's temporary directory, deleted with its contents.
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("corvane-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const std::vector<uint8_t>& bytes) const
    {
        auto f = file (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    const juce::File folder;
};

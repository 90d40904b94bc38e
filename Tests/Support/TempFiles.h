#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

// The names of a folder's files and folders (not recursive), sorted.
inline std::vector<std::string> childNames (const juce::File& folder)
{
    std::vector<std::string> list;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        list.push_back (f.getFileName().toStdString());
    std::sort (list.begin(), list.end());
    return list;
}

#include "Export/FileReplacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace FileReplacement
{
namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// rename(2): within one folder it replaces an existing target in one step.
// Returns 0, or the system's error number.
int renameOver (const juce::File& from, const juce::File& to)
{
    return std::rename (pathOf (from), pathOf (to)) == 0 ? 0 : errno;
}

juce::String describe (int error)
{
    return juce::String (std::strerror (error));
}

// Whether the name holds anything other than a folder (a file, a link): what
// a rename over it would replace.
bool holdsFile (const juce::File& file)
{
    struct stat info;
    return ::lstat (pathOf (file), &info) == 0 && ! S_ISDIR (info.st_mode);
}

// A hidden, unused sibling name under which an older target is kept.
juce::File keptName (const juce::File& target)
{
    struct stat info;
    for (;;)
    {
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + ".older-" + juce::Uuid().toString());
        if (::lstat (pathOf (candidate), &info) != 0)
            return candidate;
    }
}

struct Entry
{
    juce::File finished, target, kept;
    bool hadOlder = false;   // the target held a file before
    bool keptExists = false; // `kept` holds that older file
    bool keptByLink = false; // ... as a second name, the target still has it
    bool replaced = false;   // the target holds the new file
};

juce::String notPutBack (const Entry& e)
{
    return "; the older " + e.target.getFullPathName() + " could not be put back and is kept as "
           + e.kept.getFullPathName();
}

// Undoes the renames of a set that failed: each replaced target gets its
// older file back, or loses the new file when it had none. Returns what could
// not be undone, to add to the failure's message.
juce::String rollBack (std::vector<Entry>& entries)
{
    juce::String leftOver;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    {
        if (! e->replaced)
            continue;
        if (! e->hadOlder)
            ::unlink (pathOf (e->target));
        else if (renameOver (e->kept, e->target) == 0)
            e->keptExists = false;
        else
            leftOver += notPutBack (*e);
    }
    // Second names of targets that were never touched.
    for (auto& e : entries)
        if (e.keptExists && e.keptByLink && ! e.replaced)
        {
            ::unlink (pathOf (e.kept));
            e.keptExists = false;
        }
    return leftOver;
}
} // namespace

juce::Result replace (const juce::File& finished, const juce::File& target)
{
    if (const int error = renameOver (finished, target))
        return juce::Result::fail ("cannot replace " + target.getFullPathName() + ": " + describe (error));
    return juce::Result::ok();
}

juce::Result replaceAll (const juce::Array<juce::File>& finished, const juce::Array<juce::File>& targets)
{
    jassert (finished.size() == targets.size());
    std::vector<Entry> entries ((size_t) juce::jmin (finished.size(), targets.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        e.finished = finished[(int) i];
        e.target = targets[(int) i];
        e.hadOlder = holdsFile (e.target);
        if (! e.hadOlder)
            continue;
        // A second name keeps the older file while the target's name moves
        // straight from it to the new one.
        e.kept = keptName (e.target);
        e.keptByLink = ::link (pathOf (e.target), pathOf (e.kept)) == 0;
        e.keptExists = e.keptByLink;
    }

    for (auto& e : entries)
    {
        if (e.hadOlder && ! e.keptByLink)
        {
            // No second names here: the older file steps aside just before
            // its new file takes the name.
            if (const int error = renameOver (e.target, e.kept))
            {
                const auto message = "cannot replace " + e.target.getFullPathName() + ": " + describe (error);
                return juce::Result::fail (message + rollBack (entries));
            }
            e.keptExists = true;
        }
        if (const int error = renameOver (e.finished, e.target))
        {
            auto message = "cannot replace " + e.target.getFullPathName() + ": " + describe (error);
            if (e.keptExists && ! e.keptByLink)
            {
                if (renameOver (e.kept, e.target) == 0)
                    e.keptExists = false;
                else
                    message += notPutBack (e);
            }
            return juce::Result::fail (message + rollBack (entries));
        }
        e.replaced = true;
    }

    // Every target holds its new file: the older ones go.
    for (auto& e : entries)
        if (e.keptExists)
            ::unlink (pathOf (e.kept));
    return juce::Result::ok();
}
} // namespace FileReplacement

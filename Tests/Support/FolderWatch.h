#pragma once

#include <juce_core/juce_core.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <set>
#include <string>

// Records which names in one folder were deleted, and which names a rename
// brought in, from its construction on (Linux inotify). A file replaced by a
// rename shows as "renamed in" only; one deleted first and then written
// again shows as deleted too.
class FolderWatch
{
public:
    explicit FolderWatch (const juce::File& folder)
        : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_DELETE | IN_MOVED_TO);
    }
    ~FolderWatch()
    {
        if (fd >= 0)
            close (fd);
    }

    bool ok() const { return fd >= 0; }

    // Reads the events so far.
    void collect()
    {
        alignas (inotify_event) char buffer[16384];
        for (;;)
        {
            const auto got = read (fd, buffer, sizeof (buffer));
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                if (event->mask & IN_DELETE)
                    deleted.insert (name);
                if (event->mask & IN_MOVED_TO)
                    renamedIn.insert (name);
                at += (ssize_t) sizeof (inotify_event) + event->len;
            }
        }
    }

    std::set<std::string> deleted, renamedIn;

private:
    int fd;
};

#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The application's message bus for messages that come from outside the
// component tree (a second launch handing over a file: "open:" and the
// paths, one per line, which the transport listens for), and the list of
// temporary files the program deletes when it quits.
//
// The application makes one and hands it to whoever needs it (the transport
// listens to it, the patch exporter lists its files on it); the quit
// sequence deletes the files, then the bus.
//
// It needs nothing beyond juce_events, so console programs can link it; a
// message sent through it is only delivered where a message loop runs.
// Used on the message thread only.
class AppController : public juce::ActionBroadcaster
{
public:
    AppController() = default;
    ~AppController() override = default;

    // Deletes every file named in tempFiles (folders are left alone) and
    // empties the list.
    void deleteTempFiles();

    // Full paths of the patch files written into the temporary directory.
    juce::StringArray tempFiles;

    JUCE_DECLARE_NON_COPYABLE (AppController)
};

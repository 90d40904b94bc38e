#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The process-wide message bus for messages that come from outside the
// component tree (a second launch handing over a file), and the list of
// temporary files the program deletes when it quits.
//
// Created on first use of getInstance(), under the singleton's recursive
// lock; deleted explicitly by the quit sequence with deleteInstance(). A later
// getInstance() creates a new, empty instance.
//
// It needs nothing beyond juce_events, so console programs can link it; a
// message sent through it is only delivered where a message loop runs.
// Used on the message thread only.
class AppController : public juce::ActionBroadcaster
{
public:
    AppController() = default;
    ~AppController() override;

    JUCE_DECLARE_SINGLETON (AppController, false)

    // Deletes every file named in tempFiles (folders are left alone) and
    // empties the list.
    void deleteTempFiles();

    // Full paths of the patch files written into the temporary directory.
    juce::StringArray tempFiles;

    JUCE_DECLARE_NON_COPYABLE (AppController)
};

#pragma once

#include "Engine/ScopeSink.h"
#include "GUI/ChannelStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Exporter;
class PlayerControl;

#include <array>
#include <memory>

// The top band of the main panel: ten channel strips (FM 1-6 in a row, PSG
// tone 1-3 and noise below FM 2-5) with the user's mute and solo flags.
//
// Channel index c: 0-5 FM channels 1-6, 6-8 PSG tone channels 1-3, 9 the PSG
// noise channel.
//
// The mixer is also where the audio thread delivers the channel signals for
// the oscilloscopes (ScopeSink): the player calls scopeBlock once per rendered
// block, and each scope's ring takes the samples without locking.
class Mixer : public juce::Component,
              public juce::Button::Listener,
              public ScopeSink
{
public:
    static constexpr int numChannels = 10;
    static constexpr int numFmChannels = 6;

    // `engine` is the live one, whose channels the strips silence; the FM
    // scopes offer the patch files of `patches` for dragging. Both must
    // outlive the mixer.
    Mixer (PlayerControl& engine, const Exporter& patches);

    void paint (juce::Graphics&) override {}
    void resized() override;

    // A mute or solo button was clicked: flips that channel's flag and
    // applies the flags.
    void buttonClicked (juce::Button* button) override;

    // Applies `mutes` and `solos` to the buttons and to the chips' channel
    // silencing. With no solo set, the mute flags rule: each mute button shows
    // its flag and is clickable. With any solo set, exactly the soloed
    // channels sound; every mute button shows whether its channel is silenced
    // and cannot be clicked, and the mute flags wait, unchanged, until the
    // last solo is released. Button states change without notification.
    // The transport calls this after flipping a flag from the keyboard.
    void updateMutesAndSolos();

    // Audio thread: one value per chip cycle for each channel. FM values go
    // to the scopes as they are; PSG samples are scaled by 8/32768, so a tone
    // at full volume swings ±0.5 and the noise spans 0 to 1.
    void scopeBlock (const float* const* fmChannels, const int16_t* const* psgChannels, int numCycles) override;

    // Message thread, at each refresh of the panel: repaints the scopes whose
    // rings changed since the last call (a silent or steady channel is left
    // as it is drawn) and returns how many it repainted.
    int repaintChangedScopes();

    std::array<std::unique_ptr<ChannelStrip>, numChannels> strips;
    // What the user asked for; never cleared by the program.
    std::array<bool, numChannels> mutes {};
    std::array<bool, numChannels> solos {};

private:
    // The live engine, whose chips the mutes and solos silence.
    PlayerControl& player;

    // PSG samples converted for one scope push (audio thread only).
    static constexpr int scratchSize = 2048;
    float psgScratch[scratchSize] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mixer)
};

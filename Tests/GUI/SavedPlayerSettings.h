#pragma once

#include "Engine/Engine.h"

#include <juce_events/juce_events.h>

#include <array>

// Remembers a player's tweakable settings and channel mutes and puts them
// back when it goes out of scope, so a test that moves sliders or mutes
// channels leaves a player that outlives it as it found it.
class SavedPlayerSettings
{
public:
    explicit SavedPlayerSettings (Engine& player) : p (player)
    {
        ymClock = p.control().currentSettings().ymClock;
        snClock = p.control().currentSettings().snClock;
        vgmRate = p.control().vgmRate();
        filterCutoff = p.control().currentSettings().filterCutoff;
        ladderThreshold = p.renderer().fm().ladderThreshold;
        ladderOffset = p.renderer().fm().ladderOffset;
        quantizer = p.renderer().fm().quantizer;
        ymLevel = p.control().currentSettings().ymLevel;
        snLevel = p.control().currentSettings().snLevel;
        mainLevel = p.control().mainLevel();
        for (int c = 0; c < 6; ++c)
            mutes[(size_t) c] = p.renderer().fm().channelMute[c];
        for (int c = 0; c < 4; ++c)
            mutes[(size_t) c + 6] = p.renderer().psg().channelMute[c];
    }

    ~SavedPlayerSettings()
    {
        p.control().setYMClockRate (ymClock);
        p.control().setSNClock (snClock);
        p.control().setVGMRate (vgmRate);
        p.control().setFilterCutoff (filterCutoff);
        p.control().setLadderThreshold (ladderThreshold);
        p.control().setLadderOffset (ladderOffset);
        p.control().setQuantizer (quantizer);
        p.control().applySetting (Setting::ymLevel, ymLevel);
        p.control().applySetting (Setting::snLevel, snLevel);
        p.control().setMainLevel (mainLevel);
        for (int c = 0; c < 10; ++c)
            p.control().setChannelMute (c, mutes[(size_t) c]);
    }

private:
    Engine& p;
    uint32_t ymClock, snClock;
    double vgmRate, filterCutoff, ladderThreshold, ladderOffset, quantizer;
    float ymLevel, snLevel, mainLevel;
    std::array<bool, 10> mutes {};
};

// Lets the message loop deliver what is pending (posted clicks, asynchronous
// slider and label notifications).
inline void runMessageLoopFor (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

#pragma once

#include "Engine/Player.h"

#include <juce_events/juce_events.h>

#include <array>

// Remembers a player's tweakable settings and channel mutes and puts them
// back when it goes out of scope, so a test that moves sliders or mutes
// channels leaves a player that outlives it as it found it.
class SavedPlayerSettings
{
public:
    explicit SavedPlayerSettings (Player& player) : p (player)
    {
        ymClock = p.ymClock;
        snClock = p.snClock;
        vgmRate = p.vgmRate;
        filterCutoff = p.filterCutoff;
        ladderThreshold = p.synth.ladderThreshold;
        ladderOffset = p.synth.ladderOffset;
        quantizer = p.synth.quantizer;
        ymLevel = p.ymLevel.load();
        snLevel = p.snLevel.load();
        mainLevel = p.mainLevel.load();
        for (int c = 0; c < 6; ++c)
            mutes[(size_t) c] = p.synth.channelMute[c];
        for (int c = 0; c < 4; ++c)
            mutes[(size_t) c + 6] = p.psgChip.channelMute[c];
    }

    ~SavedPlayerSettings()
    {
        p.setYMClockRate (ymClock);
        p.setSNClock (snClock);
        p.setVGMRate (vgmRate);
        p.setFilterCutoff (filterCutoff);
        p.setLadderThreshold (ladderThreshold);
        p.setLadderOffset (ladderOffset);
        p.setQuantizer (quantizer);
        p.ymLevel = ymLevel;
        p.snLevel = snLevel;
        p.mainLevel = mainLevel;
        for (int c = 0; c < 10; ++c)
            p.setChannelMute (c, mutes[(size_t) c]);
    }

private:
    Player& p;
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

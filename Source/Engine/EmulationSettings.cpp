#include "Engine/EmulationSettings.h"

#include "VGM/VGMLoader.h"

#include <cmath>

EmulationSettings EmulationSettings::fromPlayer (const Player& live)
{
    EmulationSettings s;
    s.ymLevel = live.ymLevel.load();
    s.ymClock = live.ymClock;
    s.ladderThreshold = live.ladderThreshold;
    s.ladderOffset = live.ladderOffset;
    s.quantizer = live.quantizer;
    s.snLevel = live.snLevel.load();
    s.snClock = live.snClock;
    s.mainLevel = live.mainLevel.load();
    s.vgmRate = live.vgmRate;
    s.filterCutoff = live.filterCutoff;
    return s;
}

juce::Result prepareExport (Player& player, const juce::File& song, const EmulationSettings& s)
{
    // Every export starts from the engine a new player has, so that nothing
    // of an earlier export (filter and resampler history, cycle surplus,
    // fade, PSG notes) carries over.
    player.restoreInitialEngine();

    // Read and decoded like Player::openVGMStream, but the caller reports a
    // failure in its own way.
    return prepareExport (player, [&song] (double chipRate, double rateScale) { return loadVGMStream (song, chipRate, rateScale); }, s);
}

juce::Result prepareExport (Player& player, const SongOpener& open, const EmulationSettings& s)
{
    auto loaded = open ((double) player.chipRate, player.vgmRate / 44100.0);
    if (! loaded.ok())
        return juce::Result::fail (loaded.error);
    player.setStream (std::move (loaded.stream));

    // The player's setters refuse values that would break the engine and
    // keep the old ones; the settings given here come from the live player or
    // from checked options, so a refusal only leaves a diagnostic line.
    player.ymLevel = s.ymLevel;
    player.setYMClockRate (s.ymClock);
    player.setLadderThreshold (std::abs (s.ladderThreshold));
    player.setLadderOffset (s.ladderOffset);
    player.setQuantizer (s.quantizer);
    player.snLevel = s.snLevel;
    player.setSNClock (s.snClock);
    player.mainLevel = s.mainLevel;
    player.setVGMRate (s.vgmRate);
    player.setFilterCutoff (s.filterCutoff); // stores the cutoff and updates the filters
    player.applyPendingChanges();
    return juce::Result::ok();
}

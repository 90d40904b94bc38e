#include "Export/EmulationSettings.h"

#include "VGM/VGMLoader.h"

#include <cmath>

EmulationSettings EmulationSettings::fromPlayer (const Player& live)
{
    EmulationSettings s;
    s.ymLevel = live.ymLevel.load();
    s.ymClock = live.ymClock;
    s.ladderThreshold = live.synth.ladderThreshold;
    s.ladderOffset = live.synth.ladderOffset;
    s.quantizer = live.synth.quantizer;
    s.snLevel = live.snLevel.load();
    s.snClock = live.snClock;
    s.mainLevel = live.mainLevel.load();
    s.vgmRate = live.vgmRate;
    s.filterCutoff = live.filterCutoff;
    return s;
}

juce::Result prepareExport (Player& player, const juce::File& song, const EmulationSettings& s)
{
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

    // Opening a song leaves the PSG as the last song left it. An export
    // starts from silence instead, so that a note still sounding at the end
    // of the previous export cannot drone on until the song first writes
    // the PSG.
    SN76489 silent (player.psgChip.sampleRate, player.psgChip.clock);
    silent.noiseTaps = player.psgChip.noiseTaps;
    silent.noiseWidth = player.psgChip.noiseWidth;
    player.psgChip = silent;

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

    player.fadeGain = 1.0;
    player.fading = false;
    player.renderDone = false;
    return juce::Result::ok();
}

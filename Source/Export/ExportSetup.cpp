#include "Export/ExportSetup.h"

#include <cmath>

juce::Result prepareExport (Player& player, const juce::File& song, const EmulationSettings& s)
{
    // Read and decoded like Player::openVGMStream, but the caller reports a
    // failure in its own way.
    return prepareExport (player, [&song] (double chipRate, double rateScale) { return loadVGMStream (song, chipRate, rateScale); }, s);
}

juce::Result prepareExport (Player& player, const SongOpener& open, const EmulationSettings& s)
{
    // Every export starts from the engine a new player has, so that nothing
    // of an earlier export (filter and resampler history, cycle surplus,
    // fade and end, PSG notes) carries over, however the song is read.
    player.restoreInitialEngine();

    auto loaded = open ((double) player.chipRate, player.vgmRate / 44100.0);
    if (! loaded.ok())
        return juce::Result::fail (loaded.error);
    player.setStream (std::move (loaded.stream));

    // The player refuses values that would break the engine and keeps the
    // old ones; the settings given here come from the live player or from
    // checked options, so a refusal only leaves a diagnostic line.
    auto applied = s;
    applied.ladderThreshold = std::abs (s.ladderThreshold);
    player.applySettings (applied);
    player.applyPendingChanges();
    return juce::Result::ok();
}

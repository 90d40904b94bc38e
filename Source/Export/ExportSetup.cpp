#include "Export/ExportSetup.h"

#include <cmath>

PreparedExport prepareExport (const juce::File& song, const EmulationSettings& s)
{
    // Read and decoded like PlayerControl::openVGMStream, but the caller
    // reports a failure in its own way.
    return prepareExport ([&song] (double chipRate, double rateScale) { return loadVGMStream (song, chipRate, rateScale); }, s);
}

PreparedExport prepareExport (const SongOpener& open, const EmulationSettings& s)
{
    // Every export has an engine of its own, so nothing of an earlier export
    // (filter and resampler history, cycle surplus, fade and end, PSG notes)
    // can carry over, however the song is read.
    PreparedExport prepared;
    auto engine = std::make_unique<Engine>();
    auto& control = engine->control();

    auto loaded = open ((double) control.chipRate(), control.vgmRate() / 44100.0);
    if (! loaded.ok())
    {
        prepared.error = loaded.error;
        return prepared;
    }
    control.setStream (std::move (loaded.stream));

    // The engine refuses values that would break it and keeps the old ones;
    // the settings given here come from the live player or from checked
    // options, so a refusal only leaves a diagnostic line.
    auto applied = s;
    applied.ladderThreshold = std::abs (s.ladderThreshold);
    control.applySettings (applied);
    engine->renderer().applyPendingChanges();
    prepared.engine = std::move (engine);
    return prepared;
}

#include "Engine/PlayerLink.h"

PlayerLink::PlayerLink()
{
    // A new engine holds the construction settings and a 48 kHz output; the
    // renderer starts from them without copying anything in.
    const auto initial = EmulationSettings::construction();
    mainLevel = initial.mainLevel;
    ymLevel = initial.ymLevel;
    snLevel = initial.snLevel;
    settings.chipRate = chipRateOf (initial.ymClock);
    settings.outputRate = initialOutputRate;
    settings.snClock = initial.snClock;
    settings.rateScale = initial.vgmRate / 44100.0;
    settings.cutoff = initial.filterCutoff;
    settings.ladderThreshold = initial.ladderThreshold;
    settings.ladderOffset = initial.ladderOffset;
    settings.quantizer = initial.quantizer;
}

/*
 * Implements the settings value type: two preset starting points, reading and writing one setting
 * by id, and a separate check that says why the engine would refuse a value. set only converts to
 * the stored width (32-bit floats for levels, whole hertz for clocks) and applies no range or
 * refusal check; callers consult refusal and settingTable themselves.
 */
#include "Engine/EmulationSettings.h"

#include <cmath>
#include <limits>

namespace
{
// Clocks are whole hertz: the value truncated toward zero. A value that does
// not fit an unsigned 32-bit number becomes 0.
uint32_t wholeHertz (double value)
{
    // Truncation comes before the range test, so 7670408.9 is stored as 7670408.
    const double whole = std::trunc (value);
    // Written as a negated test so NaN also returns 0, since every comparison with NaN is false;
    // -1 and 5e9 likewise give 0.
    if (! (whole >= 0.0 && whole <= (double) std::numeric_limits<uint32_t>::max()))
        return 0;
    return (uint32_t) whole;
}

bool isPositive (double value)
{
    // NaN and both infinities fail isfinite, so they count as not positive.
    return std::isfinite (value) && value > 0;
}
} // namespace

EmulationSettings EmulationSettings::startUp()
{
    EmulationSettings s;
    s.mainLevel = 1.176f;
    return s;
}

EmulationSettings EmulationSettings::construction()
{
    // Starts from startUp, so mainLevel is 1.176 and every field not set below keeps the struct's
    // default.
    EmulationSettings s = startUp();
    s.ymClock = 7670408;
    s.ladderThreshold = -0.0001;
    s.snClock = 3560000;
    s.vgmRate = 44100;
    s.filterCutoff = 3835;
    return s;
}

double EmulationSettings::get (Setting id) const
{
    switch (id)
    {
        case Setting::ymLevel: return ymLevel;
        case Setting::ymClock: return ymClock;
        case Setting::ladderThreshold: return ladderThreshold;
        case Setting::ladderOffset: return ladderOffset;
        case Setting::quantizer: return quantizer;
        case Setting::snLevel: return snLevel;
        case Setting::snClock: return snClock;
        case Setting::mainLevel: return mainLevel;
        case Setting::vgmRate: return vgmRate;
        case Setting::filterCutoff: return filterCutoff;
    }
    // Reached only for an id outside the enumerators, such as an integer cast to Setting.
    return 0;
}

void EmulationSettings::set (Setting id, double value)
{
    switch (id)
    {
        case Setting::ymLevel: ymLevel = (float) value; break;
        case Setting::ymClock: ymClock = wholeHertz (value); break;
        case Setting::ladderThreshold: ladderThreshold = value; break;
        case Setting::ladderOffset: ladderOffset = value; break;
        case Setting::quantizer: quantizer = value; break;
        case Setting::snLevel: snLevel = (float) value; break;
        case Setting::snClock: snClock = wholeHertz (value); break;
        case Setting::mainLevel: mainLevel = (float) value; break;
        case Setting::vgmRate: vgmRate = value; break;
        case Setting::filterCutoff: filterCutoff = value; break;
    }
}

juce::String EmulationSettings::refusal (Setting id, double value)
{
    switch (id)
    {
        case Setting::ymClock:
        {
            const auto clock = (uint32_t) value;
            // For example, 1000000 Hz gives 1000000 / 144 = 6944, below 8000, so it is refused;
            // 7670408 Hz gives 53266 and passes.
            if (chipRateOf (clock) < minChipRate)
                return "Refused YM2612 clock " + juce::String (clock) + " Hz: the chip rate would be below "
                       + juce::String (minChipRate) + " Hz";
            return {};
        }
        case Setting::snClock:
            // The cast truncates, so any value from 0 up to just below 1 is refused as well.
            return (uint32_t) value == 0 ? juce::String ("Refused SN76489 clock 0 Hz") : juce::String();
        case Setting::filterCutoff:
            return isPositive (value) ? juce::String() : "Refused filter cutoff " + juce::String (value) + " Hz";
        case Setting::vgmRate:
            return isPositive (value) ? juce::String() : "Refused VGM rate " + juce::String (value);
        case Setting::quantizer:
            return isPositive (value) ? juce::String() : "Refused quantizer " + juce::String (value);
        case Setting::ladderThreshold:
            return std::isfinite (value) ? juce::String() : "Refused ladder threshold " + juce::String (value);
        case Setting::ladderOffset:
            return std::isfinite (value) ? juce::String() : "Refused ladder offset " + juce::String (value);
        case Setting::ymLevel:
        case Setting::snLevel:
        case Setting::mainLevel: return {};
    }
    return {};
}

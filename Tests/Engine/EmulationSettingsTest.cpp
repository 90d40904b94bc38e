// The settings value: each setting's option name, range and three sets of
// defaults as the player's documentation gives them, how values are stored,
// which ones the engine refuses, and the player reading and writing all ten.

#include "Engine/EmulationSettings.h"
#include "Engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Documented
{
    Setting id;
    const char* optionName;
    double minimum, maximum; // the tweaks panel's slider
    double startUp;          // the player's command-line default
    double construction;     // what a new engine holds
};

// From the player's manual page and the tweaks panel: the option table's
// defaults, the engine's construction values (7670408 Hz for the YM2612, not
// the command line's 7678402) and the sliders' ranges.
const Documented documented[] = {
    { Setting::ymLevel, "ym-level", 0, 2, 0.3, 0.3 },
    { Setting::ymClock, "ym-clock", 7000000, 8000000, 7678402, 7670408 },
    { Setting::ladderThreshold, "ladder-fx-threshold", 0, 0.1, 0.0001, -0.0001 },
    { Setting::ladderOffset, "ladder-fx-offset", 0, 0.1, 0.024, 0.024 },
    { Setting::quantizer, "quantizer", 16, 8192, 128, 128 },
    { Setting::snLevel, "sn-level", 0, 2, 1.168, 1.168 },
    { Setting::snClock, "sn-clock", 3000000, 4000000, 3564000, 3560000 },
    { Setting::mainLevel, "main-level", 0, 2, 1.176, 1.176 },
    { Setting::vgmRate, "vgm-rate", 22050, 88200, 43870, 44100 },
    { Setting::filterCutoff, "filter-cutoff-freq", 50, 10000, 3835.2, 3835 },
};

// Levels are kept as 32-bit floats: compare them as such.
bool isLevel (Setting id)
{
    return id == Setting::ymLevel || id == Setting::snLevel || id == Setting::mainLevel;
}

double stored (Setting id, double value)
{
    return isLevel (id) ? (double) (float) value : value;
}

TEST (EmulationSettings, EachSettingHasItsDocumentedNameRangeAndDefaults)
{
    ASSERT_EQ (std::size (documented), settingTable.size());
    const EmulationSettings settled;
    const auto startUp = EmulationSettings::startUp();
    const auto construction = EmulationSettings::construction();
    for (size_t i = 0; i < settingTable.size(); ++i)
    {
        const auto& d = documented[i];
        const auto& info = settingTable[i];
        SCOPED_TRACE (d.optionName);
        EXPECT_EQ (info.id, d.id) << "the table lists the settings in the order they are applied";
        EXPECT_STREQ (info.optionName, d.optionName);
        EXPECT_EQ (info.minimum, d.minimum);
        EXPECT_EQ (info.maximum, d.maximum);
        EXPECT_EQ (startUp.get (d.id), stored (d.id, d.startUp));
        EXPECT_EQ (construction.get (d.id), stored (d.id, d.construction));
        // Settled: the start-up values once the controls have written theirs
        // back; only the main level differs (its knob starts at 1.0).
        EXPECT_EQ (settled.get (d.id), d.id == Setting::mainLevel ? 1.0 : stored (d.id, d.startUp));
    }
}

TEST (EmulationSettings, ValuesAreStoredAsEachSettingKeepsThem)
{
    struct Case
    {
        Setting id;
        double given, kept;
    };
    const Case cases[] = {
        { Setting::ymClock, 7678402.9, 7678402 },    // whole hertz, truncated toward zero
        { Setting::snClock, 3564000.5, 3564000 },
        { Setting::ymClock, -1, 0 },                 // no unsigned clock holds it: 0, which is refused
        { Setting::snClock, 1e12, 0 },
        { Setting::ymClock, std::nan (""), 0 },
        { Setting::ymLevel, 0.1, (double) 0.1f },    // a 32-bit float
        { Setting::ladderThreshold, -0.5, -0.5 },    // never range-limited
        { Setting::filterCutoff, 123456.7, 123456.7 },
    };
    for (const auto& c : cases)
    {
        EmulationSettings s;
        s.set (c.id, c.given);
        EXPECT_EQ (s.get (c.id), c.kept) << infoOf (c.id).optionName << " given " << c.given;
    }
}

TEST (EmulationSettings, TheEngineRefusesOnlyValuesItCannotRunWith)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        Setting id;
        double value;
        const char* line; // how the refusal begins (the number follows); empty: accepted
    };
    const Case cases[] = {
        { Setting::ymClock, 1152000, "" }, // chip rate 8000 Hz, the lowest
        { Setting::ymClock, 1151999, "Refused YM2612 clock 1151999 Hz: the chip rate would be below 8000 Hz" },
        { Setting::snClock, 1, "" },
        { Setting::snClock, 0, "Refused SN76489 clock 0 Hz" },
        { Setting::filterCutoff, 0, "Refused filter cutoff " },
        { Setting::filterCutoff, 1e-9, "" },
        { Setting::vgmRate, -44100, "Refused VGM rate " },
        { Setting::vgmRate, infinity, "Refused VGM rate " },
        { Setting::quantizer, nan, "Refused quantizer " },
        { Setting::ladderThreshold, -1, "" },
        { Setting::ladderThreshold, nan, "Refused ladder threshold " },
        { Setting::ladderOffset, -infinity, "Refused ladder offset " },
        { Setting::ymLevel, nan, "" }, // levels are never refused
        { Setting::mainLevel, -3, "" },
    };
    for (const auto& c : cases)
    {
        const auto line = EmulationSettings::refusal (c.id, c.value);
        const juce::String expected (c.line);
        if (expected.isEmpty())
            EXPECT_TRUE (line.isEmpty()) << infoOf (c.id).optionName << " = " << c.value << ": " << line;
        else
            EXPECT_TRUE (line.startsWith (expected)) << infoOf (c.id).optionName << " = " << c.value << ": " << line;
    }
}

TEST (EmulationSettings, APlayerTakesAllTenAndKeepsItsOldValueForARefusedOne)
{
    Engine player;
    EXPECT_EQ (player.control().currentSettings().get (Setting::ymClock), 7670408.0) << "a new player's clock";

    EmulationSettings wanted;
    wanted.ymLevel = 0.5f;
    wanted.ymClock = 7600000;
    wanted.ladderThreshold = 0.002;
    wanted.ladderOffset = 0.01;
    wanted.quantizer = 256;
    wanted.snLevel = 0.25f;
    wanted.snClock = 3500000;
    wanted.mainLevel = 1.5f;
    wanted.vgmRate = 44100;
    wanted.filterCutoff = 5000;
    player.control().applySettings (wanted);
    for (const auto& info : settingTable)
        EXPECT_EQ (player.control().currentSettings().get (info.id), wanted.get (info.id)) << info.optionName;
    EXPECT_EQ (player.control().chipRate(), 7600000u / 144) << "the chip rate follows the clock";

    EXPECT_FALSE (player.control().applySetting (Setting::filterCutoff, -1));
    EXPECT_FALSE (player.control().applySetting (Setting::ymClock, 1e12));
    EXPECT_EQ (player.control().currentSettings().filterCutoff, 5000.0);
    EXPECT_EQ (player.control().currentSettings().ymClock, 7600000u);
}
} // namespace

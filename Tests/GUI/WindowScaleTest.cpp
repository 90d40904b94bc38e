// The window's scale: the --scale option, what the desktop session asks for
// (GDK_SCALE, Xft.dpi), and the framework's global factor that carries it.

#include "App/CommandLine.h"
#include "GuiTestSupport.h"
#include "App/WindowScale.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST (WindowScale, OptionTakesOneOneAndAHalfTwoOrThree)
{
    // Each text is paired with the scale fromOption must give, and 0.0 marks a refused text. Only
    // 1, 1.5, 2 and 3 pass. Trailing zeros after the point are allowed ("1.50" is 1.5), but ".5",
    // "2." and "1e0" are refused even though their values would be allowed.
    const std::pair<const char*, double> cases[] = {
        { "1", 1.0 },   { "1.5", 1.5 }, { "2", 2.0 },  { "3", 3.0 },   { "2.0", 2.0 }, { "1.50", 1.5 },
        { "", 0.0 },    { "0", 0.0 },   { "4", 0.0 },  { "1.25", 0.0 }, { "-2", 0.0 }, { "2x", 0.0 },
        { "two", 0.0 }, { ".5", 0.0 },  { "2.", 0.0 }, { "1e0", 0.0 },  { "2.0.0", 0.0 },
    };
    for (const auto& [text, scale] : cases)
        EXPECT_EQ (WindowScale::fromOption (text), scale) << '"' << text << '"';
}

TEST (WindowScale, CommandLineSaysWhatIsWrongWithTheOption)
{
    struct Case
    {
        const char* commandLine;
        double scale;
        const char* error;
    };
    // The option name matches in any case. A command line without --scale gives 0 with no error.
    // When --scale appears twice only the last value is judged, so a bad one after a good one
    // still fails.
    const Case cases[] = {
        { "--scale=2 /songs/a.vgz", 2.0, "" },
        { "--SCALE=1.5", 1.5, "" },
        { "--ym-level=0.5", 0.0, "" },
        { "--scale=2.5", 0.0, "Error: --scale must be 1, 1.5, 2 or 3!" },
        { "--scale=", 0.0, "Error: --scale must be 1, 1.5, 2 or 3!" },
        { "--scale=3 --scale=big", 0.0, "Error: --scale must be 1, 1.5, 2 or 3!" }, // the last one counts
    };
    for (const auto& c : cases)
    {
        // The error is preset to a non-empty text, so the check below also proves that windowScale
        // clears it when the option is fine or absent instead of leaving it alone.
        juce::String error = "left over";
        EXPECT_EQ (CommandLine::windowScale (CommandLine::parse (c.commandLine).options, error), c.scale) << c.commandLine;
        EXPECT_EQ (error, juce::String (c.error)) << c.commandLine;
    }
}

TEST (WindowScale, SessionScaleFromGdkScaleThenXftDpi)
{
    struct Case
    {
        const char* gdkScale;
        const char* resources;
        double scale;
    };
    // A usable GDK_SCALE wins. Otherwise only the exact Xft.dpi resource is read, as dpi / 96,
    // rounded to the nearest quarter and held within 1 to 4. Traced: 120 gives 1.25; 100 gives
    // 1.04 and so 1.0; 72 gives 0.75, raised to 1; 960 gives 10, lowered to 4. GDK_SCALE 9 also
    // becomes 4, and 0.0 means nothing usable was said.
    const Case cases[] = {
        { "", "", 0.0 },                                         // nothing said: the framework's own
        { "", "Xft.dpi:\t192\n", 2.0 },
        { "", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5 },
        { "", "Xft.dpi: 96", 1.0 },
        { "", "Xft.dpi:\t120\n", 1.25 },
        { "", "Xft.dpi:\t100\n", 1.0 },                          // to the nearest quarter
        { "", "Xft.dpi:\t72\n", 1.0 },                           // never below 1
        { "", "Xft.dpi:\t960\n", 4.0 },                          // nor above 4
        { "", "Xft.dpi:\tlarge\n", 0.0 },
        { "", "Xft.dpi:\t0\n", 0.0 },
        { "", "*dpi:\t192\nXft.dpix:\t192\n", 0.0 },             // other resources
        { "2", "", 2.0 },
        { "2", "Xft.dpi:\t96\n", 2.0 },                          // GDK_SCALE first
        { "3", "", 3.0 },
        { "0", "Xft.dpi:\t192\n", 2.0 },                         // an unusable GDK_SCALE is passed over
        { "1.5", "Xft.dpi:\t144\n", 1.5 },
        { "9", "", 4.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowScale::fromSession (c.gdkScale, c.resources), c.scale)
            << "GDK_SCALE=" << c.gdkScale << " resources " << c.resources;
}

TEST (WindowScale, AppliedScaleIsWhatTheWindowsGet)
{
    REQUIRE_DISPLAY();
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // This is the screen's own scale with the current global factor taken out, so the check below
    // holds whatever factor an earlier apply left behind.
    const double screenScale = display->scale / desktop.getGlobalScaleFactor();
    for (double scale : { 2.0, 1.5, 3.0, 1.0 })
    {
        // For instance, on a screen whose own scale is 2, applying 3 must leave a global factor of
        // 1.5.
        WindowScale::apply (scale);
        // The framework's global factor times its own scale for the screen.
        EXPECT_NEAR (desktop.getGlobalScaleFactor() * screenScale, scale, 1e-6) << scale;
        juce::Component window;
        window.setSize (431, 241);
        window.addToDesktop (0);
        // Its native window: the panel's size times the scale, in device pixels.
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        // Bounds times the platform factor gives device pixels. The 1-pixel tolerance covers
        // rounding, e.g. 431 × 1.5 = 646.5.
        const auto physical = peer->getBounds().toDouble() * peer->getPlatformScaleFactor();
        EXPECT_NEAR (physical.getWidth(), 431 * scale, 1.0) << scale;
        EXPECT_NEAR (physical.getHeight(), 241 * scale, 1.0) << scale;
        window.removeFromDesktop();
    }
    // The default factor is put back so later tests in the run do not inherit the last scale.
    desktop.setGlobalScaleFactor (1.0f);
}

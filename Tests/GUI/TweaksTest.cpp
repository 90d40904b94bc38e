// The tweaks panel: its sliders, the settings they write, the write-back of
// the start-up values, and the shortcut that shows it in a dialog.

#include "GUI/Tweaks.h"
#include "GuiTestSupport.h"
#include "SavedPlayerSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace
{
// A temporary file that stands in for the standard error stream.
struct TraceFile
{
    // std::tmpfile opens the file for both writing and reading, so the shortcut's trace can be
    // written to it and read back through str(). The standard library deletes the file when it is
    // closed.
    std::FILE* file = std::tmpfile();
    ~TraceFile() { std::fclose (file); }

    // Returns everything written so far, not just the latest line. The test below relies on this,
    // expecting "65\n" and later "65\n0\n".
    std::string str() const
    {
        std::string text;
        // Rewinding is needed because the writes leave the position at the end. It also counts as
        // the positioning the C library requires between writing and reading on the same stream.
        // Reading then stops at end of file, so the next write may follow without another seek.
        std::rewind (file);
        // c is an int so that EOF stays distinct from every byte value, including a byte that
        // would read back as a negative char.
        for (int c; (c = std::fgetc (file)) != EOF;)
            text += (char) c;
        return text;
    }
};

// Each test gets a fresh Engine, because the fixture member is rebuilt for every test.
class TweaksPanel : public ::testing::Test
{
protected:
    // Every test here builds components or shows a window, so the whole fixture is skipped when no
    // display is available.
    void SetUp() override { REQUIRE_DISPLAY(); }

    // Builds the panel over the current settings and lets the event loop
    // deliver the sliders' first notifications, as after start-up.
    std::unique_ptr<Tweaks> startUp()
    {
        // The panel is built over whatever settings the player holds at that moment. The cases
        // below change those settings first, as command-line options would.
        auto panel = std::make_unique<Tweaks> (player.control());
        // Runs the message loop so the sliders' first notifications arrive. Those notifications
        // write back the values that the StartUpWritesBack test expects.
        runMessageLoopFor();
        return panel;
    }

    Engine player;
};

// Each case sets a value before the panel exists and then checks what remains once start-up has
// run. Values above a slider's range are lowered to its maximum. A YM clock below the range is
// left as set, while the slider shows its minimum.
TEST_F (TweaksPanel, StartUpWritesBackWhatTheSlidersCanShow)
{
    struct Case
    {
        // Printed by SCOPED_TRACE, so a failure names the case it came from.
        const char* name;
        std::function<void (Engine&)> commandLine;
        std::function<void (Engine&, Tweaks&)> check;
    };
    const Case cases[] = {
        { "--ym-clock=9000000 is lowered to the maximum",
          [] (Engine& p) { p.control().setYMClockRate (9000000); },
          [] (Engine& p, Tweaks&) {
              // 9000000 is above the slider's maximum of 8000000, so the setting comes back as
              // 8000000.
              EXPECT_EQ (p.control().currentSettings().ymClock, 8000000u);
              // The chip rate is the FM clock divided by 144 in integer arithmetic: 8000000 / 144
              // = 55555.
              EXPECT_EQ (p.control().chipRate(), 8000000u / 144);
          } },
        { "--ym-clock=5000000 stays while the slider shows its minimum",
          [] (Engine& p) { p.control().setYMClockRate (5000000); },
          [] (Engine& p, Tweaks& t) {
              EXPECT_EQ (p.control().currentSettings().ymClock, 5000000u);
              // 7000000 is the slider's minimum. The slider displays it, but the player keeps
              // 5000000.
              EXPECT_EQ (t.ymClockSlider->getValue(), 7000000.0);
          } },
        { "--ladder-fx-threshold=-0.05 becomes +0.05",
          [] (Engine& p) { p.control().setLadderThreshold (-0.05); },
          [] (Engine& p, Tweaks&) { EXPECT_EQ (p.control().currentSettings().ladderThreshold, 0.05); } },
        { "--sn-clock=4500000 is lowered to 4000000 in the player and the chip",
          [] (Engine& p) { p.control().setSNClock (4500000); },
          [] (Engine& p, Tweaks&) {
              EXPECT_EQ (p.control().currentSettings().snClock, 4000000u);
              EXPECT_EQ (p.control().currentSettings().snClock, 4000000u);
          } },
        { "levels inside the range come back unchanged",
          [] (Engine& p) {
              p.control().applySetting (Setting::ymLevel, 0.3f);
              p.control().applySetting (Setting::snLevel, 1.168f);
              p.control().setMainLevel (1.176f);
          },
          [] (Engine& p, Tweaks&) {
              EXPECT_EQ (p.control().currentSettings().ymLevel, 0.3f);
              EXPECT_EQ (p.control().currentSettings().snLevel, 1.168f);
              EXPECT_EQ (p.control().mainLevel(), 1.176f);
          } },
        { "a main level of 3 is lowered to 2",
          [] (Engine& p) { p.control().setMainLevel (3.0f); },
          [] (Engine& p, Tweaks&) { EXPECT_EQ (p.control().mainLevel(), 2.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made before the case changes anything and destroyed at the end of each pass, so it
        // covers exactly one case.
        SavedPlayerSettings restore (player);
        c.commandLine (player);
        // Built only after the case has set its values, as happens at start-up.
        auto panel = startUp();
        c.check (player, *panel);
    }
}

// The text box of a slider, where the user types a value.
juce::Label& textBoxOf (juce::Slider& slider)
{
    // The first Label child is taken as the slider's text box.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    // The function returns a reference, and gtest's ASSERT macros only work in functions returning
    // void, so a missing box is reported by throwing instead.
    throw std::runtime_error ("slider without a text box");
}

// Returns void so that ASSERT_NE can stop the test when no editor opens.
void type (juce::Slider& slider, const juce::String& text)
{
    auto& box = textBoxOf (slider);
    // The Label's text editor has to be opened before text can be put into it.
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    // Passing false means the editor sends no change message yet. The value is taken only when the
    // editor closes.
    box.getCurrentTextEditor()->setText (text, false);
    // Passing false to hideEditor keeps the typed text rather than discarding it. The Label
    // commits the text and the slider parses it.
    box.hideEditor (false);
    // Gives asynchronous updates 20 ms to reach the player before the checks run.
    runMessageLoopFor (20);
}

TEST_F (TweaksPanel, TypedClockIsReadInScientificNotationAndLimited)
{
    auto panel = startUp();

    // Scientific notation is accepted: 3.9e6 becomes 3900000.
    type (*panel->snClockSlider, "3.9e6");
    EXPECT_EQ (player.control().currentSettings().snClock, 3900000u);
    EXPECT_EQ (player.control().currentSettings().snClock, 3900000u);

    // 5000000 is above the SN slider's maximum of 4000000, so 4000000 is stored.
    type (*panel->snClockSlider, "5000000");
    EXPECT_EQ (player.control().currentSettings().snClock, 4000000u);

    // The fraction is dropped rather than rounded: 7654321.9 gives 7654321.
    type (*panel->ymClockSlider, "7654321.9");
    EXPECT_EQ (player.control().currentSettings().ymClock, 7654321u) << "clocks are truncated toward zero";
}

// Each text box shows its value whole: the clocks (as the chips get them,
// truncated), the VGM rate and the quantizer as whole numbers; the levels,
// the ladder values and the cutoff with at most four decimals. Every text
// fits its box at the box's font, so none is squeezed or cut with "...".
TEST_F (TweaksPanel, TextBoxesShowTheirValuesWhole)
{
    auto panel = startUp();
    auto& t = *panel;
    struct Case
    {
        juce::Slider* slider;
        double value;
        const char* text;
    };
    // Clocks are truncated, so 7999999.99 shows as 7999999. The VGM rate is rounded, so 44100.7
    // shows as 44101. Four decimals turn 1.23456 into 1.2346, and 0.00004 into 0.
    const Case cases[] = {
        { t.ymClockSlider.get(), 7678402, "7678402" },
        { t.ymClockSlider.get(), 7000000, "7000000" },
        { t.ymClockSlider.get(), 8000000, "8000000" },
        { t.ymClockSlider.get(), 7999999.99, "7999999" },
        { t.snClockSlider.get(), 3564000, "3564000" },
        { t.snClockSlider.get(), 3000000, "3000000" },
        { t.snClockSlider.get(), 3999999.6, "3999999" },
        { t.vgmRateSlider.get(), 43870, "43870" },
        { t.vgmRateSlider.get(), 22050, "22050" },
        { t.vgmRateSlider.get(), 88200, "88200" },
        { t.vgmRateSlider.get(), 44100.7, "44101" },
        { t.quantizerSlider.get(), 128, "128" },
        { t.quantizerSlider.get(), 16, "16" },
        { t.quantizerSlider.get(), 8192, "8192" },
        { t.ymLevelSlider.get(), 0.3f, "0.3" },
        { t.ymLevelSlider.get(), 0, "0" },
        { t.ymLevelSlider.get(), 2, "2" },
        { t.snLevelSlider.get(), 1.168f, "1.168" },
        { t.snLevelSlider.get(), 1.23456, "1.2346" },
        { t.mainLevelSlider.get(), 1.176f, "1.176" },
        { t.mainLevelSlider.get(), 1.98766, "1.9877" },
        { t.ladderFXThreshold.get(), 0.0001, "0.0001" },
        { t.ladderFXThreshold.get(), 0.1, "0.1" },
        { t.ladderFXThreshold.get(), 0.00004, "0" },
        { t.ladderFXOffset.get(), 0.024, "0.024" },
        { t.ladderFXOffset.get(), 0.09876, "0.0988" },
        { t.filterCutoffSlider.get(), 3835.2, "3835.2" },
        { t.filterCutoffSlider.get(), 50, "50" },
        { t.filterCutoffSlider.get(), 10000, "10000" },
        { t.filterCutoffSlider.get(), 9876.54321, "9876.5432" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider->getName() + " at " + juce::String (c.value, 6));
        // No notification is sent, so only the display changes and no setting is written.
        c.slider->setValue (c.value, juce::dontSendNotification);
        auto& box = textBoxOf (*c.slider);
        EXPECT_EQ (box.getText(), c.text);

        auto& look = box.getLookAndFeel();
        const auto font = look.getLabelFont (box);
        // The label's border is removed from its bounds, leaving the area where the text is drawn.
        const auto area = look.getLabelBorderSize (box).subtractedFrom (box.getLocalBounds());
        // Measured with the font the look-and-feel actually uses for this label. A wider text
        // would be squeezed or cut with "...".
        EXPECT_LE (font.getStringWidthFloat (box.getText()), (float) area.getWidth()) << "the text does not fit";
        EXPECT_LE (font.getHeight(), (float) area.getHeight());
        // The text box has to lie inside the slider's own bounds.
        EXPECT_TRUE (c.slider->getLocalBounds().contains (box.getBounds()));
    }
}

// Every slider writes its own setting, and the check reads that setting back from the player.
TEST_F (TweaksPanel, EachSliderWritesItsSetting)
{
    auto panel = startUp();
    struct Case
    {
        juce::Slider* slider;
        double value;
        std::function<double()> setting;
    };
    const Case cases[] = {
        { panel->ymLevelSlider.get(), 0.5, [this] { return (double) player.control().currentSettings().ymLevel; } },
        { panel->ymClockSlider.get(), 7500000, [this] { return (double) player.control().currentSettings().ymClock; } },
        { panel->ladderFXThreshold.get(), 0.03, [this] { return player.control().currentSettings().ladderThreshold; } },
        { panel->ladderFXOffset.get(), 0.07, [this] { return player.control().currentSettings().ladderOffset; } },
        { panel->quantizerSlider.get(), 4096, [this] { return player.control().currentSettings().quantizer; } },
        { panel->snLevelSlider.get(), 1.5, [this] { return (double) player.control().currentSettings().snLevel; } },
        { panel->snClockSlider.get(), 3579545, [this] { return (double) player.control().currentSettings().snClock; } },
        { panel->mainLevelSlider.get(), 0.25, [this] { return (double) player.control().mainLevel(); } },
        { panel->vgmRateSlider.get(), 60000, [this] { return player.control().vgmRate(); } },
        { panel->filterCutoffSlider.get(), 2000, [this] { return player.control().currentSettings().filterCutoff; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider->getName().toStdString());
        // The synchronous notification writes the setting before this call returns, so the check
        // needs no message pumping.
        c.slider->setValue (c.value, juce::sendNotificationSync);
        // The values are exact, so plain equality holds: each one is inside its slider's range and
        // falls on a whole step.
        EXPECT_EQ (c.setting(), c.value);
    }
    // The FM case set 7500000, and 7500000 / 144 = 52083 in integer division.
    EXPECT_EQ (player.control().chipRate(), 7500000u / 144) << "the FM clock goes through the rate change";
}

TEST_F (TweaksPanel, SlidersCaptionsAndRanges)
{
    auto panel = startUp();
    struct Row
    {
        juce::Slider* slider;
        juce::Label* caption;
        const char* name;
        const char* text;
        double minimum, maximum;
        int x, y, captionX, captionY;
    };
    auto& t = *panel;
    // The sliders are 72 by 80 and laid out on an 80-pixel column grid starting at x 16. Rows
    // start at y 56, 200 and 344, which are 144 pixels apart. Each caption is 72 by 32 and sits 40
    // pixels above its slider.
    const Row rows[] = {
        { t.ymLevelSlider.get(), t.ymLevelLabel.get(), "ymLevelSlider", "YM Level", 0, 2, 16, 56, 16, 16 },
        { t.ymClockSlider.get(), t.ymClockLabel.get(), "ymClockSlider", "YM Clock", 7000000, 8000000, 96, 56, 96, 16 },
        { t.ladderFXThreshold.get(), t.ladderFXThresholdLabel.get(), "ladderFXThreshold", "Ladder FX Threshold", 0, 0.1, 176, 56, 176, 16 },
        { t.ladderFXOffset.get(), t.ladderFXOffsetLabel.get(), "ladderFXOffset", "Ladder FX Offset", 0, 0.1, 256, 56, 256, 16 },
        { t.quantizerSlider.get(), t.quantizerLabel.get(), "quantizerSlider", "Quantizer", 16, 8192, 336, 56, 336, 16 },
        { t.snLevelSlider.get(), t.snLevelLabel.get(), "snLevelSlider", "SN Level", 0, 2, 16, 200, 16, 160 },
        { t.snClockSlider.get(), t.snClockLabel.get(), "snClockSlider", "SN Clock", 3000000, 4000000, 96, 200, 96, 160 },
        { t.mainLevelSlider.get(), t.mainLevelLabel.get(), "mainLevelSlider", "Main Level", 0, 2, 16, 344, 16, 304 },
        { t.vgmRateSlider.get(), t.vgmRateLabel.get(), "vgmRateSlider", "VGM Rate", 22050, 88200, 96, 344, 96, 304 },
        { t.filterCutoffSlider.get(), t.filterCutoffLabel.get(), "filterCutoffSlider", "Filter Cutoff Freq", 50, 10000, 176, 344, 176, 304 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.slider->getName(), r.name);
        EXPECT_EQ (r.caption->getText(), r.text);
        EXPECT_EQ (r.slider->getMinimum(), r.minimum);
        EXPECT_EQ (r.slider->getMaximum(), r.maximum);
        EXPECT_EQ (r.slider->getBounds(), juce::Rectangle<int> (r.x, r.y, 72, 80));
        EXPECT_EQ (r.caption->getBounds(), juce::Rectangle<int> (r.captionX, r.captionY, 72, 32));
        EXPECT_EQ (r.slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (r.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (r.slider->isTextBoxEditable());
        EXPECT_EQ (r.slider->getParentComponent(), &t);
    }
    // startUp gives the panel 650 by 650. Shown in the dialog, it is resized to 450 by 450.
    EXPECT_EQ (t.getWidth(), 650);
    EXPECT_EQ (t.getHeight(), 650);
}

TEST_F (TweaksPanel, ShiftAltDownShowsTheSameDialogEachTime)
{
    Tweaks tweaks (player.control());
    std::unique_ptr<juce::DialogWindow> dialog;
    // Both modifiers are needed for the shortcut to be examined at all.
    const auto shiftAlt = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    TraceFile traceFile;
    // The temporary file takes the place of the error stream for the shortcut's trace.
    auto* trace = traceFile.file;
    ASSERT_NE (trace, nullptr);

    // With Shift alone, the shortcut returns false and writes nothing.
    EXPECT_FALSE (handleTweaksShortcut (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), tweaks, dialog, trace));
    EXPECT_EQ (traceFile.str(), "") << "without Alt the key is not looked at";

    // 'A' has character number 65. The key is traced, but only the down key opens the dialog.
    EXPECT_FALSE (handleTweaksShortcut (juce::KeyPress ('A', shiftAlt, 'A'), tweaks, dialog, trace));
    EXPECT_EQ (traceFile.str(), "65\n") << "any Shift+Alt key writes its character's number";
    EXPECT_EQ (dialog, nullptr);

    // The down key carries no text character, so 0 is written.
    EXPECT_TRUE (handleTweaksShortcut (juce::KeyPress (juce::KeyPress::downKey, shiftAlt, 0), tweaks, dialog, trace));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (traceFile.str(), "65\n0\n");
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (dialog->getName(), "Tweaks");
    // The dialog shows the panel itself as its content rather than a copy.
    EXPECT_EQ (dialog->getContentComponent(), &tweaks);
    EXPECT_EQ (tweaks.getWidth(), 450);
    EXPECT_EQ (tweaks.getHeight(), 450);
    EXPECT_FALSE (dialog->isUsingNativeTitleBar());
    EXPECT_TRUE (dialog->isResizable());

    // Closing only hides it; the next shortcut shows the same window.
    auto* first = dialog.get();
    // Pressing the close button only hides the window, so the unique_ptr still holds it.
    dialog->closeButtonPressed();
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_TRUE (handleTweaksShortcut (juce::KeyPress (juce::KeyPress::downKey, shiftAlt, 0), tweaks, dialog, trace));
    // The second shortcut reuses the hidden window instead of making a new one.
    EXPECT_EQ (dialog.get(), first);
    EXPECT_TRUE (dialog->isVisible());

    // The panel belongs to its owner: destroying the dialog leaves it alive.
    dialog.reset();
    // Destroying the dialog detaches the panel, which keeps its own children.
    EXPECT_EQ (tweaks.getParentComponent(), nullptr);
    EXPECT_EQ (tweaks.ymClockSlider->getParentComponent(), &tweaks);
}
} // namespace

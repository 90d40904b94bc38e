#pragma once

#include "Engine/EmulationSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PlayerControl;

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Ten rotary sliders that change the emulation while a song plays: the two
// chip clocks, the VGM replay rate, the low-pass cutoff, the FM ladder
// effect's threshold and offset, the FM output quantizer, and the FM, PSG and
// main levels. Each slider writes its setting of the engine it was given the
// moment it moves; the engine refuses values that would break it.
//
// At construction every slider is set from the current setting with an
// asynchronous notification. A slider limits the value to its range, and
// when that limited value differs from the range's minimum (where a freshly
// ranged slider sits) the notification writes it back once the event loop
// runs. So a setting above a slider's maximum is lowered to it, a negative
// ladder threshold becomes positive, and a setting below the minimum stays
// while the slider shows the minimum.
//
// Ctrl+R on the panel puts every slider back to its setting's default.
//
// The main window keeps one panel and shows it in a dialog (see
// handleTweaksShortcut). Drawn with the framework's stock look (its light
// colour scheme) on white.
class Tweaks : public juce::Component,
               public juce::Slider::Listener
{
    // The framework's stock look (its light colour scheme), with slider text
    // boxes whose font and margins let the longest value a slider shows fit
    // its 72-pixel box whole. Declared first so that it outlives the children
    // that use it.
    struct Look : juce::LookAndFeel_V4
    {
        Look();
        juce::Label* createSliderTextBox (juce::Slider& slider) override;
    };
    Look look;

public:
    explicit Tweaks (PlayerControl& engine);
    ~Tweaks() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void sliderValueChanged (juce::Slider* slider) override;
    // Ctrl+R: resetToDefaults.
    bool keyPressed (const juce::KeyPress& key) override;

    // Every slider, and its setting, back to the setting's default (the
    // values of a default-made EmulationSettings), each reported to
    // onUserChange.
    void resetToDefaults();

    // A setting the user changed, with its new value. The write-backs of the
    // start (see the class comment) are not reported: only what a slider
    // does once they have been delivered.
    std::function<void (Setting, double)> onUserChange;

    std::unique_ptr<juce::Slider> ymClockSlider;
    std::unique_ptr<juce::Slider> snClockSlider;
    std::unique_ptr<juce::Slider> vgmRateSlider;
    std::unique_ptr<juce::Slider> filterCutoffSlider;
    std::unique_ptr<juce::Slider> ladderFXThreshold;
    std::unique_ptr<juce::Slider> ladderFXOffset;
    std::unique_ptr<juce::Label> ymClockLabel;
    std::unique_ptr<juce::Label> snClockLabel;
    std::unique_ptr<juce::Label> vgmRateLabel;
    std::unique_ptr<juce::Label> filterCutoffLabel;
    std::unique_ptr<juce::Label> ladderFXThresholdLabel;
    std::unique_ptr<juce::Label> ladderFXOffsetLabel;
    std::unique_ptr<juce::Slider> quantizerSlider;
    std::unique_ptr<juce::Label> quantizerLabel;
    std::unique_ptr<juce::Slider> ymLevelSlider;
    std::unique_ptr<juce::Label> ymLevelLabel;
    std::unique_ptr<juce::Slider> snLevelSlider;
    std::unique_ptr<juce::Label> snLevelLabel;
    std::unique_ptr<juce::Slider> mainLevelSlider;
    std::unique_ptr<juce::Label> mainLevelLabel;

private:
    // The engine whose settings the sliders show and write.
    PlayerControl& player;

    // How a slider's text box writes its value.
    enum class Shown
    {
        truncated, // whole number, as a clock is written to its chip
        rounded,   // nearest whole number
        decimals   // at most four decimals, no trailing zeros
    };
    // A slider over the setting's range, written back to that setting.
    std::unique_ptr<juce::Slider> makeSlider (const juce::String& name, Setting setting, int x, int y, Shown shown);
    std::unique_ptr<juce::Label> makeLabel (const juce::String& caption, int x, int y);

    // Which setting each slider writes.
    std::vector<std::pair<juce::Slider*, Setting>> settingOf;
    // Set once the start's write-backs have been delivered.
    bool settled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tweaks)
};

// The main window's tweaks shortcut, for its KeyListener::keyPressed.
//
// Ignores (returns false for) any key without both Shift and Alt held. With
// both, writes the key's text character as a signed decimal number and a
// newline to `trace` (a diagnostic line), and for the down-arrow key shows
// the dialog and returns true; other keys return false. The dialog is
// created on first use, titled "Tweaks", with `tweaks` (resized to 450 × 450)
// as content it does not own; closing it (or Escape) only hides it, and the
// next shortcut shows the same dialog again. Declare `tweaksDialog` after
// `tweaks` so the dialog goes first when the window is destroyed.
bool handleTweaksShortcut (const juce::KeyPress& key,
                           Tweaks& tweaks,
                           std::unique_ptr<juce::DialogWindow>& tweaksDialog,
                           std::FILE* trace = stderr);

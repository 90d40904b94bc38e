#include "GUI/Tweaks.h"

#include "Base/Diagnostics.h"
#include "Engine/PlayerControl.h"

#include <cmath>

namespace
{
// The text box takes plain and scientific notation ("3900000", "3.9e6"); the
// slider limits the result to its range.
double parseTypedValue (const juce::String& text)
{
    auto t = text.trim();
    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    return t.getDoubleValue();
}

// A value with at most four decimals and no trailing zeros: 0.3, 1.168,
// 0.0001, 3835.2, 50.
juce::String withFourDecimalsAtMost (double value)
{
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

// The text boxes' font and side margins: "9999.9999", the longest text a box
// shows, fits the 72-pixel box with them.
constexpr float textBoxFontHeight = 14.0f;
constexpr int textBoxSideMargin = 2;
} // namespace

Tweaks::Look::Look()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getLightColourScheme())
{
}

juce::Label* Tweaks::Look::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (juce::Font (textBoxFontHeight));
    box->setBorderSize ({ 1, textBoxSideMargin, 1, textBoxSideMargin });
    // Never squeezed: a text either fits at full width or shows its end cut.
    box->setMinimumHorizontalScale (1.0f);
    return box;
}

Tweaks::Tweaks (PlayerControl& engine) : player (engine)
{
    // The dialog is its own window with the framework's default look; the
    // light scheme keeps captions and text boxes readable on the white panel.
    setLookAndFeel (&look);

    ymClockSlider = makeSlider ("ymClockSlider", Setting::ymClock, 96, 56, Shown::truncated);
    snClockSlider = makeSlider ("snClockSlider", Setting::snClock, 96, 200, Shown::truncated);
    vgmRateSlider = makeSlider ("vgmRateSlider", Setting::vgmRate, 96, 344, Shown::rounded);
    filterCutoffSlider = makeSlider ("filterCutoffSlider", Setting::filterCutoff, 176, 344, Shown::decimals);
    ladderFXThreshold = makeSlider ("ladderFXThreshold", Setting::ladderThreshold, 176, 56, Shown::decimals);
    ladderFXOffset = makeSlider ("ladderFXOffset", Setting::ladderOffset, 256, 56, Shown::decimals);
    ymClockLabel = makeLabel ("YM Clock", 96, 16);
    snClockLabel = makeLabel ("SN Clock", 96, 160);
    vgmRateLabel = makeLabel ("VGM Rate", 96, 304);
    filterCutoffLabel = makeLabel ("Filter Cutoff Freq", 176, 304);
    ladderFXThresholdLabel = makeLabel ("Ladder FX Threshold", 176, 16);
    ladderFXOffsetLabel = makeLabel ("Ladder FX Offset", 256, 16);
    quantizerSlider = makeSlider ("quantizerSlider", Setting::quantizer, 336, 56, Shown::rounded);
    quantizerLabel = makeLabel ("Quantizer", 336, 16);
    ymLevelSlider = makeSlider ("ymLevelSlider", Setting::ymLevel, 16, 56, Shown::decimals);
    ymLevelLabel = makeLabel ("YM Level", 16, 16);
    snLevelSlider = makeSlider ("snLevelSlider", Setting::snLevel, 16, 200, Shown::decimals);
    snLevelLabel = makeLabel ("SN Level", 16, 160);
    mainLevelSlider = makeSlider ("mainLevelSlider", Setting::mainLevel, 16, 344, Shown::decimals);
    mainLevelLabel = makeLabel ("Main Level", 16, 304);

    // Each slider starts from the current setting. A value outside the range
    // is limited; the asynchronous notification then writes the limited value
    // back (see the class comment).
    // The ladder threshold shows as its magnitude.
    auto current = player.currentSettings();
    current.ladderThreshold = std::abs (current.ladderThreshold);
    for (const auto& info : settingTable)
        for (const auto& [slider, setting] : settingOf)
            if (setting == info.id)
                slider->setValue (current.get (info.id), juce::sendNotificationAsync);

    // The notifications above arrive in the order they were sent, and this
    // one after them: from then on a slider moves only by the user's hand.
    juce::MessageManager::callAsync ([panel = juce::Component::SafePointer<Tweaks> (this)] {
        if (panel != nullptr)
            panel->settled = true;
    });

    // The reset key reaches the panel whichever of its sliders has the focus.
    setWantsKeyboardFocus (true);

    // Every child lies within 408 × 424; the dialog shows the panel at 450 × 450.
    setSize (650, 650);
}

Tweaks::~Tweaks()
{
    setLookAndFeel (nullptr);
}

std::unique_ptr<juce::Slider> Tweaks::makeSlider (const juce::String& name, Setting setting, int x, int y, Shown shown)
{
    auto slider = std::make_unique<juce::Slider> (name);
    addAndMakeVisible (*slider);
    slider->setRange (infoOf (setting).minimum, infoOf (setting).maximum, 0.0);
    settingOf.emplace_back (slider.get(), setting);
    slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    slider->valueFromTextFunction = parseTypedValue;
    switch (shown)
    {
        case Shown::truncated:
            slider->textFromValueFunction = [] (double v) { return juce::String ((juce::int64) v); };
            break;
        case Shown::rounded:
            slider->textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
            break;
        case Shown::decimals:
            slider->textFromValueFunction = withFourDecimalsAtMost;
            break;
    }
    slider->updateText();
    slider->addListener (this);
    slider->setBounds (x, y, 72, 80);
    return slider;
}

std::unique_ptr<juce::Label> Tweaks::makeLabel (const juce::String& caption, int x, int y)
{
    auto label = std::make_unique<juce::Label> ("new label", TRANS (caption));
    addAndMakeVisible (*label);
    label->setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (x, y, 72, 32);
    return label;
}

void Tweaks::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void Tweaks::sliderValueChanged (juce::Slider* slider)
{
    for (const auto& [s, setting] : settingOf)
    {
        if (s != slider)
            continue;
        player.applySetting (setting, slider->getValue());
        if (settled && onUserChange != nullptr)
            onUserChange (setting, slider->getValue());
    }
}

bool Tweaks::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0))
    {
        resetToDefaults();
        return true;
    }
    return false;
}

void Tweaks::resetToDefaults()
{
    const EmulationSettings defaults;
    // In the order the settings are applied.
    for (const auto& info : settingTable)
    {
        for (const auto& [slider, setting] : settingOf)
        {
            if (setting != info.id)
                continue;
            slider->setValue (defaults.get (setting), juce::dontSendNotification);
            player.applySetting (setting, slider->getValue());
            if (onUserChange != nullptr)
                onUserChange (setting, slider->getValue());
        }
    }
}

bool handleTweaksShortcut (const juce::KeyPress& key,
                           Tweaks& tweaks,
                           std::unique_ptr<juce::DialogWindow>& tweaksDialog,
                           std::FILE* trace)
{
    const auto modifiers = key.getModifiers();
    if (! (modifiers.isShiftDown() && modifiers.isAltDown()))
        return false;

    Diagnostics::line (std::to_string (static_cast<int> (key.getTextCharacter())), trace);

    if (key.getKeyCode() != juce::KeyPress::downKey)
        return false;

    if (tweaksDialog == nullptr)
    {
        tweaks.setSize (450, 450);

        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Tweaks";
        options.dialogBackgroundColour = juce::Colours::grey;
        options.content.setNonOwned (&tweaks);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = true;
        options.useBottomRightCornerResizer = false;
        // The dialog's close button and Escape only hide it.
        tweaksDialog.reset (options.create());
    }
    tweaksDialog->setVisible (true);
    tweaks.grabKeyboardFocus();
    return true;
}

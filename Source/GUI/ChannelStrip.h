#pragma once

#include "GUI/AudioScopeComponent.h"
#include "GUI/FilmStripButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

enum class ChannelStripType
{
    fm = 0,
    psg = 1
};

// One channel of the mixer: its oscilloscope with a mute and a solo button.
// FM strips (66 × 56) put the buttons above a 66 × 45 scope; PSG strips
// (66 × 33) put them below a 66 × 22 scope. The strip holds no state of its
// own: the mixer listens to the buttons and sets their states.
class ChannelStrip : public juce::Component
{
public:
    // The mute and solo pictures hold two frames of 11 rows (normal above,
    // lit below); both buttons cut 17 × 11 frames from them, so a narrower
    // picture gives a narrower button.
    ChannelStrip (ChannelStripType type, SkinImage scopeBackground, SkinImage mutePicture, SkinImage soloPicture);

    void paint (juce::Graphics&) override {}
    void resized() override;

    static constexpr unsigned buttonFrameWidth = 17;
    static constexpr unsigned buttonFrameHeight = 11;

    AudioScopeComponent scope;
    const ChannelStripType type;
    FilmStripButton muteButton;
    FilmStripButton soloButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};

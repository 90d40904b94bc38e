#include "GUI/ChannelStrip.h"

ChannelStrip::ChannelStrip (ChannelStripType stripType, SkinImage scopeBackground, SkinImage mutePicture, SkinImage soloPicture)
    : type (stripType),
      muteButton (mutePicture, buttonFrameWidth, buttonFrameHeight),
      soloButton (soloPicture, buttonFrameWidth, buttonFrameHeight)
{
    // One sample per ring entry, so the scope shows the last 1024 chip cycles
    // (about 19 ms at the default clock) sample by sample.
    scope.backgroundImage = scopeBackground.getImage();
    scope.backgroundPictures = scopeBackground;
    scope.setColours (juce::Colour (0x00000000), juce::Colour (0xFFA5B8CE));
    scope.setSamplesPerBlock (1);

    addAndMakeVisible (scope);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (soloButton);
}

void ChannelStrip::resized()
{
    if (type == ChannelStripType::fm)
    {
        scope.setBounds (0, 12, 66, 45);
        muteButton.setBounds (30, 0, 17, 11);
        soloButton.setBounds (49, 0, 17, 11);
    }
    else
    {
        scope.setBounds (0, 0, 66, 22);
        muteButton.setBounds (30, 23, 16, 11);
        soloButton.setBounds (49, 23, 16, 11);
    }
}

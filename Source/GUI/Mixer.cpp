/*
 * Builds the mixer's FM and PSG channel strips, places them, and turns mute and solo clicks into
 * the player's channel mutes. Clicks toggle the mixer's own mute and solo arrays.
 * updateMutesAndSolos then derives each channel's silence from those arrays and writes it to both
 * the buttons and the player. scopeBlock hands sample blocks to the scopes, and
 * repaintChangedScopes repaints those that changed.
 */
#include "GUI/Mixer.h"

#include "Engine/PlayerControl.h"

#include <algorithm>

namespace
{
// The embedded pictures of one strip (file names in the assets folder).
struct StripPictures
{
    ChannelStripType type;
    const char* scopeBackground;
    const char* mute;
    const char* solo;
};

// Indexed by channel, with FM first and then PSG. This split must agree with numFmChannels, which
// decides which scopes get patch files and which take PSG samples.
constexpr StripPictures stripPictures[Mixer::numChannels] = {
    { ChannelStripType::fm, "scope_fm1.png", "mute_fm1.png", "solo_fm1.png" },
    { ChannelStripType::fm, "scope_fm2.png", "mute_fm2.png", "solo_fm2.png" },
    { ChannelStripType::fm, "scope_fm3.png", "mute_fm3.png", "solo_fm3.png" },
    { ChannelStripType::fm, "scope_fm4.png", "mute_fm4.png", "solo_fm4.png" },
    { ChannelStripType::fm, "scope_fm5.png", "mute_fm5.png", "solo_fm5.png" },
    { ChannelStripType::fm, "scope_fm6.png", "mute_fm6.png", "solo_fm6.png" },
    { ChannelStripType::psg, "scope_psg1.png", "mute_psg1.png", "solo_psg1.png" },
    { ChannelStripType::psg, "scope_psg2.png", "mute_psg2.png", "solo_psg2.png" },
    { ChannelStripType::psg, "scope_psg3.png", "mute_psg3.png", "solo_psg3.png" },
    { ChannelStripType::psg, "scope_noise.png", "mute_noise.png", "solo_noise.png" },
};

// Top-left corners in mixer coordinates: FM 1-6 in a row, PSG under FM 2-5.
constexpr juce::Point<int> stripPositions[Mixer::numChannels] = {
    { 11, 13 }, { 80, 13 }, { 148, 13 }, { 217, 13 }, { 286, 13 }, { 355, 13 },
    { 80, 72 }, { 148, 72 }, { 217, 72 }, { 286, 72 },
};
} // namespace

Mixer::Mixer (PlayerControl& engine, const Exporter& patches) : player (engine)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& p = stripPictures[c];
        // Each picture at every resolution it was drawn at; an unknown name
        // gives an invalid picture, and the control then draws nothing.
        strips[(size_t) c] = std::make_unique<ChannelStrip> (p.type,
                                                             SkinImage::embedded (p.scopeBackground),
                                                             SkinImage::embedded (p.mute),
                                                             SkinImage::embedded (p.solo));
        // Only the FM strips' scopes are given the patch writer.
        if (c < numFmChannels)
            strips[(size_t) c]->scope.patchFiles = &patches;
    }
    for (auto& strip : strips)
    {
        strip->muteButton.addListener (this);
        strip->soloButton.addListener (this);
        addAndMakeVisible (*strip);
    }
}

void Mixer::resized()
{
    // An FM scope (45 rows from y = 12) reaches one row below its 56-row
    // strip; the strip clips that row.
    for (int c = 0; c < numChannels; ++c)
    {
        auto& strip = *strips[(size_t) c];
        const int height = strip.type == ChannelStripType::fm ? 56 : 33;
        strip.setBounds (stripPositions[c].x, stripPositions[c].y, 66, height);
    }
}

void Mixer::buttonClicked (juce::Button* button)
{
    // Finds the strip the button belongs to; a button that belongs to no strip changes nothing.
    for (size_t c = 0; c < strips.size(); ++c)
    {
        if (button == &strips[c]->muteButton)
        {
            // The user's choices live in the mixer's arrays, not in the buttons' toggles.
            // updateMutesAndSolos rewrites the toggles from the arrays without sending
            // notifications.
            mutes[c] = ! mutes[c];
            updateMutesAndSolos();
            return;
        }
        if (button == &strips[c]->soloButton)
        {
            solos[c] = ! solos[c];
            updateMutesAndSolos();
            return;
        }
    }
}

void Mixer::updateMutesAndSolos()
{
    const bool anySolo = std::any_of (solos.begin(), solos.end(), [] (bool s) { return s; });

    for (size_t c = 0; c < strips.size(); ++c)
    {
        // While anything is soloed, exactly the soloed channels sound.
        const bool silenced = anySolo ? ! solos[c] : mutes[c];
        auto& strip = *strips[c];
        strip.muteButton.setToggleState (silenced, juce::dontSendNotification);
        strip.soloButton.setToggleState (solos[c], juce::dontSendNotification);
        // Mute buttons are disabled while any solo holds, since their toggles then show the solo's
        // effect rather than the user's mutes.
        strip.muteButton.setEnabled (! anySolo);
        player.setChannelMute ((int) c, silenced);
    }
}

void Mixer::scopeBlock (const float* const* fmChannels, const int16_t* const* psgChannels, int numCycles)
{
    // FM samples are already floats and go to the scopes as they are.
    for (int c = 0; c < numFmChannels; ++c)
        strips[(size_t) c]->scope.pushSamples (fmChannels[c], numCycles);

    // 8/32768: the PSG's 16-bit samples shown at eight times the FM scale.
    constexpr float psgScale = 8.0f / 32768.0f;
    for (int c = 0; c < numChannels - numFmChannels; ++c)
    {
        auto& scope = strips[(size_t) (numFmChannels + c)]->scope;
        // PSG samples are converted in scratch-sized chunks, so a block of any length fits the
        // fixed buffer. For example, with numCycles 1000 and a scratchSize of 256, the counts are
        // 256, 256, 256 and 232.
        for (int done = 0; done < numCycles; done += scratchSize)
        {
            const int count = std::min (scratchSize, numCycles - done);
            const int16_t* samples = psgChannels[c] + done;
            for (int i = 0; i < count; ++i)
                psgScratch[i] = (float) samples[i] * psgScale;
            scope.pushSamples (psgScratch, count);
        }
    }
}

int Mixer::repaintChangedScopes()
{
    // Counts the scopes whose repaintIfChanged reported a repaint.
    int repainted = 0;
    for (auto& strip : strips)
        repainted += strip->scope.repaintIfChanged() ? 1 : 0;
    return repainted;
}

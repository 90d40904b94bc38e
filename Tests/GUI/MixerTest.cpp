// The mixer's mute and solo switches: what the buttons show and which chip
// channels are silenced after clicks and function keys.

#include "GUI/Mixer.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GuiTestSupport.h"
#include "SavedPlayerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One user action on channel c (0-9).
struct Action
{
    // The two click kinds go through the strip's buttons, while the two key kinds write the
    // mixer's flags directly and then call updateMutesAndSolos, the same way the F-key handling
    // does.
    enum Kind
    {
        clickMute,
        clickSolo,
        functionKey, // F1-F10: flips the mute flag
        shiftFunctionKey // Shift+F1-F10: flips the solo flag
    } kind;
    // Indexes strips, mutes and solos. Channels 0-5 are the FM channels and 6-9 are the PSG
    // channels, following the mapping in silenced().
    int channel;
};

// Ten characters, channel 0 first: '1' where the property holds.
using ChannelMask = std::string;

// Expected state after applying actions in order to a freshly reset mixer. Each mask reads channel
// 0 first.
struct RuleCase
{
    const char* name;
    std::vector<Action> actions;
    ChannelMask muteLit;
    ChannelMask soloLit;
    // A single flag covers all ten mute buttons, because the check compares against either all
    // ones or all zeros.
    bool muteButtonsEnabled;
    ChannelMask silenced;
};

class MixerRule : public ::testing::Test
{
protected:
    // REQUIRE_DISPLAY comes before any component is built.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        reset();
    }

    // A fresh mixer over chips that silence nothing.
    void reset()
    {
        // Clears the chip mutes first, so that silenced() shows only what the mixer itself
        // changes. Building a mixer does not clear them, as ConstructionLeavesChipsAlone shows.
        for (int c = 0; c < 10; ++c)
            player.control().setChannelMute (c, false);
        // Replacing the pointer destroys the previous mixer, so each case starts with no mute or
        // solo flags and nothing lit.
        mixer = std::make_unique<Mixer> (player.control(), patches);
        mixer->setBounds (0, 0, 431, 105);
    }

    void perform (const Action& a)
    {
        // There is no range check here, so channel must be 0-9.
        auto& strip = *mixer->strips[(size_t) a.channel];
        switch (a.kind)
        {
            case Action::clickMute:
                strip.muteButton.triggerClick();
                // Pumps the message loop after a click so that work the click queues has run
                // before the next action or check.
                runMessageLoopFor (20);
                break;
            case Action::clickSolo:
                strip.soloButton.triggerClick();
                runMessageLoopFor (20);
                break;
            case Action::functionKey:
                // There is no message loop here, because updateMutesAndSolos applies the flags
                // directly.
                mixer->mutes[(size_t) a.channel] = ! mixer->mutes[(size_t) a.channel];
                mixer->updateMutesAndSolos();
                break;
            case Action::shiftFunctionKey:
                mixer->solos[(size_t) a.channel] = ! mixer->solos[(size_t) a.channel];
                mixer->updateMutesAndSolos();
                break;
        }
    }

    // Builds a ten-character mask from a per-channel predicate. For example, a predicate true only
    // for c == 2 gives "0010000000".
    template <typename Predicate>
    ChannelMask mask (Predicate holds) const
    {
        ChannelMask m;
        for (int c = 0; c < 10; ++c)
            m += holds (c) ? '1' : '0';
        return m;
    }

    ChannelMask muteLit() const { return mask ([this] (int c) { return mixer->strips[(size_t) c]->muteButton.getToggleState(); }); }
    ChannelMask soloLit() const { return mask ([this] (int c) { return mixer->strips[(size_t) c]->soloButton.getToggleState(); }); }
    ChannelMask muteEnabled() const { return mask ([this] (int c) { return mixer->strips[(size_t) c]->muteButton.isEnabled(); }); }
    ChannelMask silenced() const
    {
        auto& p = player;
        p.renderer().applyPendingChanges(); // as the audio thread's next block would
        // Channels 6-9 map to PSG channelMute[0-3], so channel 9, the noise channel, reads
        // psg().channelMute[3].
        return mask ([&p] (int c) { return c < 6 ? p.renderer().fm().channelMute[c] : p.renderer().psg().channelMute[c - 6]; });
    }

    juce::Image snapshot() const { return mixer->createComponentSnapshot (mixer->getLocalBounds()); }

    // This is mutable because the const silenced() has to apply the renderer's pending changes.
    mutable Engine player;
    AppController bus;
    // Declared after bus, so bus is already constructed when patches receives it.
    Exporter patches { bus };
    std::unique_ptr<Mixer> mixer;
};

using A = Action;

TEST_F (MixerRule, ButtonsAndChipsFollowMutesAndSolos)
{
    // While any solo is lit, the mute lights show every channel that is not soloed, every mute
    // button is disabled, and the silenced mask equals the mute lights. Soloing channel 7 gives
    // "1111111011". A mute flag set during the solo (F3 under FM 1's solo) only appears once the
    // solo is released.
    const RuleCase cases[] = {
        { "clicking FM 3's mute", { { A::clickMute, 2 } }, "0010000000", "0000000000", true, "0010000000" },
        { "clicking FM 3's mute twice", { { A::clickMute, 2 }, { A::clickMute, 2 } }, "0000000000", "0000000000", true, "0000000000" },
        { "F10 mutes the noise channel", { { A::functionKey, 9 } }, "0000000001", "0000000000", true, "0000000001" },
        { "soloing PSG tone 2", { { A::clickSolo, 7 } }, "1111111011", "0000000100", false, "1111111011" },
        { "Shift+F3 solos FM 3", { { A::shiftFunctionKey, 2 } }, "1101111111", "0010000000", false, "1101111111" },
        { "soloing FM 1 and FM 4", { { A::clickSolo, 0 }, { A::clickSolo, 3 } }, "0110111111", "1001000000", false, "0110111111" },
        { "a solo overrides a mute of the same channel", { { A::clickMute, 4 }, { A::clickSolo, 4 } }, "1111011111", "0000100000", false, "1111011111" },
        { "FM 2 muted comes back after FM 5's solo is released",
          { { A::clickMute, 1 }, { A::clickSolo, 4 }, { A::clickSolo, 4 } },
          "0100000000",
          "0000000000",
          true,
          "0100000000" },
        { "F3 while FM 1 is soloed shows nothing yet", { { A::clickSolo, 0 }, { A::functionKey, 2 } }, "0111111111", "1000000000", false, "0111111111" },
        { "F3's mute shows once the solo is released",
          { { A::clickSolo, 0 }, { A::functionKey, 2 }, { A::clickSolo, 0 } },
          "0010000000",
          "0000000000",
          true,
          "0010000000" },
        { "clicking a lit solo releases it", { { A::clickSolo, 6 }, { A::clickSolo, 6 } }, "0000000000", "0000000000", true, "0000000000" },
        { "a disabled mute button ignores clicks",
          { { A::clickSolo, 0 }, { A::clickMute, 3 }, { A::clickSolo, 0 } },
          "0000000000",
          "0000000000",
          true,
          "0000000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resets before each case so that actions from earlier cases do not carry over.
        reset();
        for (const auto& a : c.actions)
            perform (a);

        EXPECT_EQ (muteLit(), c.muteLit);
        EXPECT_EQ (soloLit(), c.soloLit);
        EXPECT_EQ (muteEnabled(), c.muteButtonsEnabled ? "1111111111" : "0000000000");
        // silenced() applies pending changes, so this reads the state the chips would play with.
        EXPECT_EQ (silenced(), c.silenced);
    }
}

// The F3 mute flag is stored while a solo is active, but it changes neither the pixels nor the
// silenced channels.
TEST_F (MixerRule, FunctionKeyUnderSoloChangesNothingVisibleOrAudible)
{
    perform ({ A::shiftFunctionKey, 0 });
    // Taken after the solo, so the only step between the two snapshots is F3.
    const auto before = snapshot();
    const auto silencedBefore = silenced();

    perform ({ A::functionKey, 2 });

    const auto after = snapshot();
    EXPECT_EQ (silenced(), silencedBefore);
    ASSERT_EQ (before.getBounds(), after.getBounds());
    EXPECT_EQ (differingPixels (before, after), 0);
    EXPECT_TRUE (mixer->mutes[2]) << "the flag itself is remembered";
}

// Button states set by updateMutesAndSolos must not raise buttonClicked. Otherwise a listener
// would see the mixer's own updates as clicks.
TEST_F (MixerRule, AppliedStatesSendNoClicks)
{
    struct Counter : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    } counter;
    for (auto& strip : mixer->strips)
    {
        strip->muteButton.addListener (&counter);
        strip->soloButton.addListener (&counter);
    }

    // Solo on, mute on channel 1, then solo off. The mute light should return without producing
    // any click.
    perform ({ A::shiftFunctionKey, 5 });
    perform ({ A::functionKey, 1 });
    perform ({ A::shiftFunctionKey, 5 });
    // Pumps the loop so that any queued notification would have reached the counter before the
    // count is checked.
    runMessageLoopFor (20);

    EXPECT_EQ (counter.clicks, 0);
    EXPECT_EQ (muteLit(), "0100000000");
    // The counter dies at the end of this test body, before the fixture's mixer is destroyed, so
    // the listeners are removed here.
    for (auto& strip : mixer->strips)
    {
        strip->muteButton.removeListener (&counter);
        strip->soloButton.removeListener (&counter);
    }
}

TEST_F (MixerRule, ConstructionLeavesChipsAlone)
{
    // A fresh mixer has no flags and lights nothing; it does not apply its
    // (empty) flags, so a channel the chips already silence stays silenced.
    player.control().setChannelMute (3, true);
    // A second local mixer over the same control. The fixture's mixer from SetUp still exists
    // alongside it.
    Mixer fresh (player.control(), patches);
    EXPECT_EQ (mask ([&fresh] (int c) { return fresh.mutes[(size_t) c] || fresh.solos[(size_t) c]; }), "0000000000");
    EXPECT_EQ (mask ([&fresh] (int c) { return fresh.strips[(size_t) c]->muteButton.getToggleState(); }), "0000000000");
    // Channel 3 stays silenced, because constructing the mixer did not write its empty flags to
    // the chips.
    EXPECT_EQ (silenced(), "0001000000");
}

// FM strips form a row at y 13 and are 56 tall. PSG strips sit below them at y 72, are 33 tall,
// and start under FM 2 at x 80.
TEST (MixerLayout, StripsAndTheirChildrenSitWhereThePanelDrawsThem)
{
    REQUIRE_DISPLAY();
    Engine player;
    AppController bus;
    Exporter patches { bus };
    Mixer mixer (player.control(), patches);
    mixer.setBounds (0, 0, 431, 105);

    const juce::Rectangle<int> stripBounds[10] = {
        { 11, 13, 66, 56 }, { 80, 13, 66, 56 }, { 148, 13, 66, 56 }, { 217, 13, 66, 56 }, { 286, 13, 66, 56 }, { 355, 13, 66, 56 },
        { 80, 72, 66, 33 }, { 148, 72, 66, 33 }, { 217, 72, 66, 33 }, { 286, 72, 66, 33 },
    };
    for (int c = 0; c < 10; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        const auto& strip = *mixer.strips[(size_t) c];
        EXPECT_EQ (strip.getBounds(), stripBounds[c]);
        EXPECT_EQ (strip.getParentComponent(), &mixer);
        // The FM strips put their buttons above the scope, while the PSG strips put them below it,
        // at y 23.
        if (c < 6)
        {
            EXPECT_EQ (strip.type, ChannelStripType::fm);
            EXPECT_EQ (strip.scope.getBounds(), juce::Rectangle<int> (0, 12, 66, 45));
            EXPECT_EQ (strip.muteButton.getBounds(), juce::Rectangle<int> (30, 0, 17, 11));
            EXPECT_EQ (strip.soloButton.getBounds(), juce::Rectangle<int> (49, 0, 17, 11));
        }
        else
        {
            EXPECT_EQ (strip.type, ChannelStripType::psg);
            EXPECT_EQ (strip.scope.getBounds(), juce::Rectangle<int> (0, 0, 66, 22));
            EXPECT_EQ (strip.muteButton.getBounds(), juce::Rectangle<int> (30, 23, 16, 11));
            EXPECT_EQ (strip.soloButton.getBounds(), juce::Rectangle<int> (49, 23, 16, 11));
        }
        // The pictures are embedded: every scope has its background.
        EXPECT_TRUE (strip.scope.backgroundImage.isValid());
        // Each background is exactly its scope's height: 45 for FM and 22 for PSG.
        EXPECT_EQ (strip.scope.backgroundImage.getHeight(), c < 6 ? 45 : 22);
        // Each picture covers its scope with opaque pixels, so the scope
        // hides what is behind it.
        EXPECT_TRUE (strip.scope.isOpaque());
    }
}
} // namespace

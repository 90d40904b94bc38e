// The panel's pixels. At the desktop's usual scale (one device pixel per
// panel pixel) the main panel and the tweaks panel paint exactly what they
// painted before the window learned to scale: the checksums below were taken
// from that version, in fixed states (no moving scope, the animation
// stopped, texts set by hand).

#include "MainComponent.h"
#include "GuiTestSupport.h"
#include "SavedPlayerSettings.h"

#include "Engine/Player.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GUI/Tweaks.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// 64-bit FNV-1a of the pixels (premultiplied ARGB as stored, row by row,
// without the rows' padding), in hexadecimal.
juce::String pixelChecksum (const juce::Image& picture)
{
    const auto argb = picture.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* row = pixels.getLinePointer (y);
        for (int i = 0; i < pixels.width * pixels.pixelStride; ++i)
            hash = (hash ^ row[i]) * 0x100000001b3ull;
    }
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

// Writes a picture whose checksum differs where a developer can look at it,
// and says where.
juce::String keptForInspection (const juce::Image& picture, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("corvane-pixels-" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
        return {};
    return "\n  painted picture kept in " + file.getFullPathName();
}

juce::Image paintAt (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

class PanelPixels : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        Player::deleteInstance();
        VgmBuilder b;
        b.ym (0, 0x28, 0xF0).wait (44100);
        song = temp.write ("song.vgm", b.build());

        panel = std::make_unique<MainContentComponent>();
        panel->shutdownAudio();
        // The knobs' first notifications, as after start-up.
        runMessageLoopFor (30);
        panel->display.stopTimer();
        for (auto& strip : panel->mixer.strips)
            strip->scope.clear();
    }

    void TearDown() override
    {
        panel.reset();
        if (auto* bus = AppController::getInstanceWithoutCreating())
            bus->deleteTempFiles();
        AppController::deleteInstance();
        Exporter::deleteInstance();
        Player::deleteInstance();
    }

    // Fixed states that between them show every picture and every kind of
    // LCD text: the knobs off their rest positions, lit and unlit keys, mute
    // and solo buttons, the four LCD pages and an alert.
    struct State
    {
        const char* name;
        std::function<void (MainContentComponent&)> arrange;
    };

    static std::vector<State> states()
    {
        return {
            { "start-up animation, frame 40",
              [] (MainContentComponent& p) { p.display.splashFrame = 40; } },
            { "track page, FM 3 muted",
              [] (MainContentComponent& p)
              {
                  auto& d = p.display;
                  d.setMode (info);
                  d.infoLabel.setText ("Tester - Test Game", juce::dontSendNotification);
                  d.titleLabel.setText ("Green Hill Zone", juce::dontSendNotification);
                  d.elapsedLabel.setText ("01:05:250", juce::dontSendNotification);
                  d.remainingLabel.setText ("-02:10:750", juce::dontSendNotification);
                  d.stateLabel.setText ("PLAYING", juce::dontSendNotification);
                  d.speedLabel.setText ("x1.25", juce::dontSendNotification);
                  d.volume.level = 0.7f;
                  d.timeBar.playPosition = 0.3f;
                  p.volumeKnob->setValue (0.7, juce::dontSendNotification);
                  p.speedKnob->setValue (1.25, juce::dontSendNotification);
                  p.mixer.mutes[2] = true;
                  p.mixer.updateMutesAndSolos();
              } },
            { "patch page, paused, PSG 1 soloed",
              [] (MainContentComponent& p)
              {
                  p.display.setMode (patchExport);
                  p.display.deflemaskButton.setToggleState (true, juce::dontSendNotification);
                  p.pauseButton->setToggleState (true, juce::dontSendNotification);
                  p.volumeKnob->setValue (0.0, juce::dontSendNotification);
                  p.speedKnob->setValue (0.5, juce::dontSendNotification);
                  p.mixer.solos[6] = true;
                  p.mixer.updateMutesAndSolos();
              } },
            { "export page, rendering",
              [] (MainContentComponent& p)
              {
                  auto& d = p.display;
                  d.setMode (audioExport);
                  d.flacButton.setToggleState (true, juce::dontSendNotification);
                  d.rate96Button.setToggleState (true, juce::dontSendNotification);
                  d.multiButton.setToggleState (true, juce::dontSendNotification);
                  d.browseButton.setVisible (false);
                  d.progressBar.progress = 0.42f;
                  d.progressBar.setVisible (true);
                  p.speedKnob->setValue (1.5, juce::dontSendNotification);
              } },
            { "alert over the track page",
              [] (MainContentComponent& p)
              {
                  p.display.setMode (info);
                  p.display.alert.show ("Please select a destination folder!", {}, 60000);
              } },
        };
    }

    TempFolder temp;
    juce::File song;
    std::unique_ptr<MainContentComponent> panel;
};

TEST_F (PanelPixels, AtOneDevicePixelPerPanelPixelThePanelPaintsAsItAlwaysHas)
{
    // The export page needs an open song.
    ASSERT_TRUE (Player::getInstance()->openVGMStream (song).wasOk());

    const std::pair<const char*, const char*> pinned[] = {
        { "start-up animation, frame 40", "2700f7ba21678331" },
        { "track page, FM 3 muted", "612e3f5088cf8f58" },
        { "patch page, paused, PSG 1 soloed", "7b8d62be336a4871" },
        { "export page, rendering", "667fcafd16a9265e" },
        { "alert over the track page", "8ac3f46f685f5a33" },
    };
    const auto all = states();
    ASSERT_EQ (std::size (pinned), all.size());
    for (size_t i = 0; i < all.size(); ++i)
    {
        all[i].arrange (*panel);
        const auto picture = paintAt (*panel, 1.0f);
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 431, 241)) << all[i].name;
        const auto checksum = pixelChecksum (picture);
        EXPECT_EQ (checksum, juce::String (pinned[i].second)) << all[i].name << keptForInspection (picture, "panel-state-" + juce::String ((int) i));
    }
}

TEST (TweaksPixels, AtOneDevicePixelPerPanelPixelTheTweaksPanelPaintsAsItAlwaysHas)
{
    REQUIRE_DISPLAY();
    Player::deleteInstance();
    Tweaks tweaks;
    tweaks.setSize (450, 450);
    runMessageLoopFor();
    // Text in the framework's default sans-serif font, as the machine's
    // fonts draw it.
    const auto picture = paintAt (tweaks, 1.0f);
    const auto checksum = pixelChecksum (picture);
    EXPECT_EQ (checksum, juce::String ("5438bd07b8a249f0")) << keptForInspection (picture, "tweaks");
    Player::deleteInstance();
}
} // namespace

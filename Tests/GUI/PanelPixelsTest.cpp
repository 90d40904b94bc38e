// The panel's pixels at every scale of the window. At the desktop's usual
// scale (one device pixel per panel pixel) the main panel and the tweaks
// panel paint exactly what they painted before the window learned to scale:
// the checksums below were taken from that version, in fixed states (no
// moving scope, the animation stopped, texts set by hand). At two and three
// device pixels per panel pixel the panel is twice and three times the size,
// its pictures come pixel for pixel from the art drawn at that resolution,
// and text and shapes are drawn at the finer resolution, never enlarged.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"
#include "SavedPlayerSettings.h"

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GUI/Tweaks.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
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

// An embedded file, by its name in the assets folder, decoded on its own.
juce::Image embeddedPicture (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (fileName == BinaryData::originalFilenames[i])
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            return juce::ImageFileFormat::loadFrom (data, (size_t) size);
        }
    return {};
}

juce::String atResolution (const juce::String& fileName, int k)
{
    return fileName.upToLastOccurrenceOf (".png", false, false) + "@" + juce::String (k) + "x.png";
}

// Each k x k block of the picture painted the same colour everywhere, as a
// picture enlarged from one device pixel per panel pixel would be.
juce::Image enlarged (const juce::Image& picture, int k)
{
    juce::Image big (juce::Image::ARGB, picture.getWidth() * k, picture.getHeight() * k, true);
    for (int y = 0; y < big.getHeight(); ++y)
        for (int x = 0; x < big.getWidth(); ++x)
            big.setPixelAt (x, y, picture.getPixelAt (x / k, y / k));
    return big;
}

// Fraction of the pixels of two equally sized pictures whose colours differ.
double differingFraction (const juce::Image& a, const juce::Image& b)
{
    return (double) differingPixels (a, b) / (double) (a.getWidth() * a.getHeight());
}

// How many of the k x k blocks (aligned on multiples of k) inside `area`
// (in panel pixels) hold more than one colour. An enlarged picture has none.
int detailedBlocks (const juce::Image& painted, juce::Rectangle<int> area, int k)
{
    int count = 0;
    for (int by = area.getY(); by < area.getBottom(); ++by)
        for (int bx = area.getX(); bx < area.getRight(); ++bx)
        {
            const auto first = painted.getPixelAt (bx * k, by * k);
            bool uniform = true;
            for (int y = 0; y < k && uniform; ++y)
                for (int x = 0; x < k && uniform; ++x)
                    uniform = painted.getPixelAt (bx * k + x, by * k + y) == first;
            count += uniform ? 0 : 1;
        }
    return count;
}

class PanelPixels : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        engine = std::make_unique<Engine>(); // a fresh engine, also when a test starts over
        VgmBuilder b;
        b.ym (0, 0x28, 0xF0).wait (44100);
        song = temp.write ("song.vgm", b.build());

        panel = std::make_unique<MainContentComponent> (*engine, bus, patches);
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
        bus.deleteTempFiles();
        engine.reset();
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
    std::unique_ptr<Engine> engine;
    // The application's bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<MainContentComponent> panel;
};

TEST_F (PanelPixels, AtOneDevicePixelPerPanelPixelThePanelPaintsAsItAlwaysHas)
{
    // The export page needs an open song.
    ASSERT_TRUE (engine->control().openVGMStream (song).wasOk());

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

TEST_F (PanelPixels, AtTwoAndThreeDevicePixelsThePicturesComeFromTheFinerArt)
{
    states()[1].arrange (*panel); // track page, FM 3 muted
    panel->pauseButton->setToggleState (true, juce::dontSendNotification);

    // Where each picture lies on the panel, in panel pixels, and which part
    // of its 1x file it shows there (frame, visible part).
    struct Placed
    {
        const char* file;
        juce::Rectangle<int> source;
        juce::Point<int> at;
    };
    const int volumeFrame = panel->volumeKnob->currentFrame();
    const int speedFrame = panel->speedKnob->currentFrame();
    const Placed placed[] = {
        { "panel.png", { 161 + 4, 17 + 190, 70, 30 }, { 4, 190 } }, // the logo, where no control lies
        { "play_button.png", { 0, 0, 41, 45 }, { 153, 191 } },
        { "pause_button.png", { 0, 45, 41, 45 }, { 194, 191 } }, // lit: toggled on
        { "volume_knob.png", { 0, volumeFrame * 51, 41, 50 }, { 311, 191 } }, // its last row is below the panel
        { "speed_knob.png", { 0, speedFrame * 36, 32, 36 }, { 280, 200 } },
        { "scope_fm1.png", { 0, 0, 66, 44 }, { 11, 25 } }, // the strip shows 44 of its 45 rows
        { "mute_fm3.png", { 0, 11, 17, 11 }, { 178, 13 } }, // lit
        { "solo_fm3.png", { 0, 0, 15, 11 }, { 198, 13 } }, // 15 wide, centred in its 17-pixel button
    };

    for (int k : { 2, 3 })
    {
        const auto painted = paintAt (*panel, (float) k);
        ASSERT_EQ (painted.getBounds(), juce::Rectangle<int> (0, 0, 431 * k, 241 * k));
        for (const auto& p : placed)
        {
            const auto art = embeddedPicture (atResolution (p.file, k));
            ASSERT_TRUE (art.isValid()) << p.file;
            const auto source = p.source * k;
            int compared = 0, differing = 0;
            juce::String firstDifference;
            for (int y = 0; y < source.getHeight(); ++y)
                for (int x = 0; x < source.getWidth(); ++x)
                {
                    const auto expected = art.getPixelAt (source.getX() + x, source.getY() + y);
                    // Where the art is translucent the panel shows through.
                    if (expected.getAlpha() != 255)
                        continue;
                    ++compared;
                    const auto actual = painted.getPixelAt (p.at.x * k + x, p.at.y * k + y);
                    if (actual != expected && differing++ == 0)
                        firstDifference << " first at (" << x << ", " << y << "): " << actual.toDisplayString (true)
                                        << " instead of " << expected.toDisplayString (true);
                }
            EXPECT_GT (compared, source.getWidth() * source.getHeight() / 4) << p.file << " at " << k << "x";
            EXPECT_EQ (differing, 0) << p.file << " at " << k << "x:" << firstDifference;
        }
    }
}

TEST_F (PanelPixels, AtTwoAndThreeDevicePixelsTextAndShapesAreDrawnFinelyNotEnlarged)
{
    states()[1].arrange (*panel); // track page, FM 3 muted
    // A waveform on the FM 1 scope.
    auto& scope = panel->mixer.strips[0]->scope;
    for (int i = 0; i < 1024; ++i)
    {
        const float sample = 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / 170.0f);
        scope.pushSample (&sample, 1);
    }

    // Panel-pixel areas: the LCD's lines of text, the time bar, the volume
    // wedge and the scope's waveform.
    const std::pair<const char*, juce::Rectangle<int>> areas[] = {
        { "title line", { 5, 132, 421, 21 } },
        { "tag line", { 5, 120, 421, 15 } },
        { "elapsed time", { 17, 154, 70, 15 } },
        { "state label", { 181, 169, 70, 15 } },
        { "time bar", { 77, 157, 277, 11 } },
        { "volume wedge", { 318, 172, 26, 9 } },
        { "FM 1 scope", { 11, 25, 66, 44 } },
    };
    for (int k : { 2, 3 })
    {
        const auto painted = paintAt (*panel, (float) k);
        for (const auto& [name, area] : areas)
            EXPECT_GT (detailedBlocks (painted, area, k), 20) << name << " at " << k << "x";
    }

    // The start-up animation is the one picture that is enlarged, on
    // purpose and without smoothing: its dots stay square and sharp.
    panel->display.setMode (splash);
    panel->display.stopTimer();
    panel->display.splashFrame = 40;
    auto& display = panel->display;
    const auto oneX = display.createComponentSnapshot (display.getLocalBounds(), false, 1.0f);
    for (int k : { 2, 3 })
    {
        const auto painted = display.createComponentSnapshot (display.getLocalBounds(), false, (float) k);
        ASSERT_EQ (painted.getBounds(), oneX.getBounds() * k);
        EXPECT_EQ (differingFraction (painted, enlarged (oneX, k)), 0.0) << k << "x";
    }
}

TEST (TweaksPixels, AtOneDevicePixelPerPanelPixelTheTweaksPanelPaintsAsItAlwaysHas)
{
    REQUIRE_DISPLAY();
    Engine engine;
    Tweaks tweaks (engine.control());
    tweaks.setSize (450, 450);
    runMessageLoopFor();
    // Text in the framework's default sans-serif font, as the machine's
    // fonts draw it.
    const auto picture = paintAt (tweaks, 1.0f);
    const auto checksum = pixelChecksum (picture);
    EXPECT_EQ (checksum, juce::String ("f6dd5b9886052cb7")) << keptForInspection (picture, "tweaks");
}

TEST (SkinPictures, EveryPanelPictureIsDrawnAtTwoAndThreeTimesItsSize)
{
    REQUIRE_DISPLAY();
    int checked = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::originalFilenames[i]);
        // The start-up animation exists at 1x only; the display enlarges it.
        if (! name.endsWith (".png") || name.containsChar ('@') || name == "splash.png")
            continue;
        const auto oneX = embeddedPicture (name);
        ASSERT_TRUE (oneX.isValid()) << name;
        for (int k : { 2, 3 })
        {
            const auto finer = embeddedPicture (atResolution (name, k));
            ASSERT_TRUE (finer.isValid()) << atResolution (name, k) << " is not embedded";
            EXPECT_EQ (finer.getBounds(), oneX.getBounds() * k) << atResolution (name, k);
            // Drawn again, not enlarged: edges, gradients and grain differ
            // from the 1x picture blown up (in 30 % to 60 % of the pixels
            // when this was written; an enlarged picture differs in none).
            EXPECT_GT (differingFraction (finer, enlarged (oneX, k)), 0.2) << atResolution (name, k);
        }
        ++checked;
    }
    EXPECT_GT (checked, 0);
}
} // namespace

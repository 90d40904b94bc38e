// Channel oscilloscopes: what the audio thread's blocks put on each scope,
// how a scope paints it over its background, and the patch-file drag.

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GUI/Mixer.h"
#include "GuiTestSupport.h"
#include "SavedPlayerSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace
{
const juce::Colour waveformColour (0xFFA5B8CE);

// A background whose every pixel is different from its neighbours' and from
// the waveform colour, so a painted pixel shows whether anything covers it.
juce::Image patternedBackground (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 3), (juce::uint8) (y * 5), (juce::uint8) 0x40));
    return image;
}

juce::Image paintScope (AudioScopeComponent& scope)
{
    juce::Image image (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
    juce::Graphics g (image);
    scope.paintEntireComponent (g, false);
    return image;
}

// Equal but for the rounding of anti-aliased edge coverage.
bool nearlyEqual (juce::Colour a, juce::Colour b)
{
    auto close = [] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v) <= 2; };
    return close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
}

// Rows and columns where the painting differs from the background picture.
struct Coverage
{
    std::set<int> rows, columns;
};

Coverage waveformCoverage (const juce::Image& painted, const juce::Image& background)
{
    Coverage c;
    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            if (painted.getPixelAt (x, y) != background.getPixelAt (x, y))
            {
                c.rows.insert (y);
                c.columns.insert (x);
            }
    return c;
}

std::set<int> range (int first, int last)
{
    std::set<int> s;
    for (int i = first; i <= last; ++i)
        s.insert (i);
    return s;
}

// A mixer laid out as on the panel, every scope on a patterned background.
struct ScopedMixer
{
    ScopedMixer()
    {
        mixer.setBounds (0, 0, 431, 105);
        for (auto& strip : mixer.strips)
            strip->scope.backgroundImage = patternedBackground (strip->scope.getWidth(), strip->scope.getHeight());
    }

    // The channel's scope painted, and where it differs from its background.
    Coverage coverage (int channel)
    {
        auto& scope = mixer.strips[(size_t) channel]->scope;
        return waveformCoverage (paintScope (scope), scope.backgroundImage);
    }

    // Hands the scopes a block: every FM channel at `fm`, every PSG channel
    // at `psg`, except the one channel given its own signal.
    void push (int numCycles, int channel, const std::vector<float>& fmSignal, const std::vector<int16_t>& psgSignal)
    {
        std::vector<float> quietFm ((size_t) numCycles, 0.0f);
        std::vector<int16_t> quietPsg ((size_t) numCycles, 0);
        const float* fm[6];
        const int16_t* psg[4];
        for (int c = 0; c < 6; ++c)
            fm[c] = c == channel ? fmSignal.data() : quietFm.data();
        for (int c = 0; c < 4; ++c)
            psg[c] = c + 6 == channel ? psgSignal.data() : quietPsg.data();
        mixer.scopeBlock (fm, psg, numCycles);
    }

    Engine player;
    AppController bus;
    Exporter patches { bus };
    Mixer mixer { player.control(), patches };
};

TEST (ScopeFeeding, PsgSamplesAreScaledSoFullVolumeReachesTheInsetEdges)
{
    REQUIRE_DISPLAY();
    ScopedMixer m;
    // A PSG tone at attenuation 0 returns ±2047; 8/32768 makes that ±0.5,
    // which the doubled waveform draws from the top edge of the inset area
    // (y = 1) to its bottom edge (height - 3 = 19) of the 22-pixel scope.
    std::vector<int16_t> square (1100);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 32) % 2 == 0 ? 2047 : -2047;
    m.push ((int) square.size(), 7, {}, square);

    const auto tone2 = m.coverage (7);
    EXPECT_EQ (tone2.rows, range (1, 18));
    EXPECT_EQ (tone2.columns, range (3, 62)) << "inset by 3 pixels left and right";

    // The other scopes got silence.
    EXPECT_TRUE (m.coverage (6).rows.empty());
    EXPECT_TRUE (m.coverage (8).rows.empty());
}

TEST (ScopeFeeding, FmValuesAreShownAsTheyCome)
{
    REQUIRE_DISPLAY();
    ScopedMixer m;
    // 0.25 on a 45-pixel scope: the centre of the inset is y = 21.5 and 0.5
    // of full height (±0.5) is 20.5 pixels, so the filled band runs from
    // y = 11.25 to the centre.
    m.push (1100, 2, std::vector<float> (1100, 0.25f), {});
    EXPECT_EQ (m.coverage (2).rows, range (11, 21));

    auto painted = paintScope (m.mixer.strips[2]->scope);
    EXPECT_EQ (painted.getPixelAt (30, 15), waveformColour) << "fully covered pixels take the waveform colour";
}

// A private player whose blocks go to the mixer's scopes, as the audio
// callback sends the live player's.
struct RenderingPlayer
{
    RenderingPlayer()
    {
        player.control().setPlaying (true);
        // The live player's threshold after start-up (the tweaks write back
        // its magnitude): silence then sits just below the centre line.
        player.control().setLadderThreshold (0.0001);
    }

    // Enough blocks to fill every scope's ring of 1024 cycles twice over;
    // returns the left output.
    std::vector<float> render (Mixer& mixer)
    {
        std::vector<float> output;
        for (int block = 0; block < 4; ++block)
        {
            float left[512], right[512];
            player.renderer().renderBlock (left, right, 512, &mixer);
            output.insert (output.end(), left, left + 512);
        }
        return output;
    }

    // A loud sine on FM channel 1: algorithm 7 with only operator 4 sounding.
    void keyOnFm1()
    {
        player.renderer().updateSynth (0, 0x22, 0x00);
        const uint8_t slots[4] = { 0x00, 0x04, 0x08, 0x0C };
        for (auto slot : slots)
        {
            player.renderer().updateSynth (0, (uint8_t) (0x30 + slot), 0x01); // multiple 1
            player.renderer().updateSynth (0, (uint8_t) (0x40 + slot), slot == 0x0C ? 0x00 : 0x7F); // total level
            player.renderer().updateSynth (0, (uint8_t) (0x50 + slot), 0x1F); // attack rate 31
            player.renderer().updateSynth (0, (uint8_t) (0x60 + slot), 0x00);
            player.renderer().updateSynth (0, (uint8_t) (0x70 + slot), 0x00);
            player.renderer().updateSynth (0, (uint8_t) (0x80 + slot), 0x0F); // sustain level 0
        }
        player.renderer().updateSynth (0, 0xB0, 0x07);
        player.renderer().updateSynth (0, 0xB4, 0xC0);
        player.renderer().updateSynth (0, 0xA4, 0x22); // block 4
        player.renderer().updateSynth (0, 0xA0, 0x69);
        player.renderer().updateSynth (0, 0x28, 0xF0);
    }

    Engine player;
};

TEST (ScopeFeeding, MutedChannelStillDraws)
{
    REQUIRE_DISPLAY();
    ScopedMixer audible, muted, quiet;

    RenderingPlayer reference;
    reference.keyOnFm1();
    const auto audibleOutput = reference.render (audible.mixer);

    RenderingPlayer silenced;
    silenced.keyOnFm1();
    silenced.player.control().setChannelMute (0, true);
    const auto mutedOutput = silenced.render (muted.mixer);

    RenderingPlayer nothingPlaying;
    nothingPlaying.player.control().setChannelMute (0, true);
    const auto quietOutput = nothingPlaying.render (quiet.mixer);

    ASSERT_NE (audibleOutput, quietOutput);
    EXPECT_EQ (mutedOutput, quietOutput) << "the mute keeps the note out of the output";

    const auto shown = muted.coverage (0);
    EXPECT_EQ (shown.rows, audible.coverage (0).rows);
    ASSERT_FALSE (shown.rows.empty());
    EXPECT_LT (*shown.rows.begin(), 12) << "the waveform swings well above the centre";
    EXPECT_GT (*shown.rows.rbegin(), 31) << "and well below it";
}

TEST (ScopeFeeding, SilentChannelDrawsAFlatLineAtTheCentreOverTheBackground)
{
    REQUIRE_DISPLAY();
    ScopedMixer m;
    RenderingPlayer p;
    p.render (m.mixer);

    // A silent FM channel gives the ladder offset, -0.024: a band from the
    // centre (y = 21.5) to about a pixel below it, the same in every column.
    for (int c = 0; c < 6; ++c)
    {
        SCOPED_TRACE ("FM scope " + std::to_string (c + 1));
        auto& scope = m.mixer.strips[(size_t) c]->scope;
        // One colour, so that equal coverage gives equal pixels in every column.
        scope.backgroundImage = juce::Image (juce::Image::ARGB, 66, 45, false);
        scope.backgroundImage.clear (scope.backgroundImage.getBounds(), juce::Colour (0xFF203040));
        const auto painted = paintScope (scope);
        const auto shown = waveformCoverage (painted, scope.backgroundImage);
        EXPECT_EQ (shown.rows, range (21, 22));
        EXPECT_EQ (*shown.columns.begin(), 3);
        for (int y = 21; y <= 22; ++y)
            for (int x = 4; x <= 61; ++x)
                ASSERT_TRUE (nearlyEqual (painted.getPixelAt (x, y), painted.getPixelAt (3, y))) << "x " << x << " y " << y;
        EXPECT_EQ (painted.getPixelAt (0, 0), scope.backgroundImage.getPixelAt (0, 0));
    }
    // Silent PSG channels give 0: nothing leaves the centre line.
    for (int c = 6; c < 10; ++c)
    {
        SCOPED_TRACE ("PSG scope " + std::to_string (c - 5));
        for (int row : m.coverage (c).rows)
            EXPECT_TRUE (row == 9 || row == 10) << row;
    }
}

TEST (ScopeFeeding, DacReplacesFmChannel6OnItsScope)
{
    REQUIRE_DISPLAY();
    ScopedMixer before, after;
    RenderingPlayer p;
    p.player.renderer().fm().dacValue = 0x90;
    p.render (before.mixer);
    EXPECT_EQ (before.coverage (5).rows, range (21, 22)) << "DAC off: channel 6 is silent";

    // DAC byte 0x90 is (0x90 << 8) - 32768 = 4096, an eighth of full scale:
    // a band from the centre up to 21.5 - 0.25 * 20.5 = 16.4.
    p.player.renderer().updateSynth (0, 0x2B, 0x80);
    p.render (after.mixer);
    EXPECT_EQ (after.coverage (5).rows, range (16, 21));
    EXPECT_EQ (after.coverage (4).rows, range (21, 22)) << "the other channels are unchanged";
}

// Records the drags a scope starts instead of handing them to the desktop.
struct DragRecordingScope : AudioScopeComponent
{
    void startExternalFileDrag (const juce::String& path) override { dragged.add (path); }
    juce::StringArray dragged;
};

void dragOnce (AudioScopeComponent& scope)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent drag (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &scope, &scope, now, at, now, 1, true);
    scope.mouseDrag (drag);
}

// What a visualiser hands paintChannel when it paints: its ring and the
// index of the newest entry.
struct DrawnRing
{
    std::vector<juce::Range<float>> levels;
    int newest = -1;
};

struct RecordingScope : AudioScopeComponent
{
    void paintChannel (juce::Graphics&, juce::Rectangle<float>, const juce::Range<float>* levels, int numLevels, int nextSample) override
    {
        drawn = { { levels, levels + numLevels }, nextSample };
    }
    DrawnRing drawn;
};

struct RecordingVisualiser : juce::AudioVisualiserComponent
{
    RecordingVisualiser() : juce::AudioVisualiserComponent (1) { setBufferSize (AudioScopeComponent::ringEntries); }
    void paintChannel (juce::Graphics&, juce::Rectangle<float>, const juce::Range<float>* levels, int numLevels, int nextSample) override
    {
        drawn = { { levels, levels + numLevels }, nextSample };
    }
    DrawnRing drawn;
};

template <typename Visualiser>
DrawnRing drawnRing (Visualiser& v)
{
    juce::Image image (juce::Image::ARGB, 66, 45, true);
    juce::Graphics g (image);
    v.paintEntireComponent (g, false);
    return v.drawn;
}

// The scope keeps its ring itself, for a cheaper push: it must hand
// paintChannel what the framework's visualiser would, entry for entry, for
// one sample per entry (as on the panel) and for several, whatever the
// blocks' sizes, and after a clear.
TEST (ScopeRing, HoldsWhatTheFrameworksVisualiserHolds)
{
    REQUIRE_DISPLAY();
    struct Case
    {
        const char* what;
        int samplesPerEntry;
        std::vector<int> blocks; // sizes pushed in turn; 0 clears the ring
    };
    const Case cases[] = {
        { "one sample per entry, a sample at a time", 1, { 1, 1, 1, 5, 1 } },
        { "one sample per entry, device-sized blocks", 1, { 481, 480, 481, 480, 481 } },
        { "one sample per entry, past the ring in one block", 1, { 2500, 3, 1030 } },
        { "three samples per entry", 3, { 1, 2, 700, 1, 2600, 4 } },
        { "a clear between blocks", 1, { 700, 0, 10, 1200, 0, 1 } },
        { "a clear with an entry half gathered", 4, { 6, 0, 3, 900 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingScope scope;
        RecordingVisualiser reference;
        for (juce::Component* v : { (juce::Component*) &scope, (juce::Component*) &reference })
            v->setSize (66, 45);
        scope.setSamplesPerBlock (c.samplesPerEntry);
        reference.setSamplesPerBlock (c.samplesPerEntry);

        int t = 0;
        for (const int size : c.blocks)
        {
            if (size == 0)
            {
                scope.clear();
                reference.clear();
                continue;
            }
            // A tone whose loudness changes, so that every entry differs.
            std::vector<float> block ((size_t) size);
            for (auto& v : block)
            {
                v = 0.6f * std::sin ((float) t * 0.37f) * (float) (t % 97) / 97.0f;
                ++t;
            }
            scope.pushSamples (block.data(), size);
            reference.pushBuffer (std::vector<const float*> { block.data() }.data(), 1, size);

            const auto shown = drawnRing (scope), expected = drawnRing (reference);
            ASSERT_EQ (shown.newest, expected.newest) << "after " << t << " samples";
            ASSERT_EQ (shown.levels, expected.levels) << "after " << t << " samples";
        }
    }
}

// The waveform as a plain path fill draws it: from (0, 0) a line to
// (i, -2 × sample) for every entry of the ring from the newest on, back to
// the centre line at the last one, filled through the transform that puts
// ±0.5 on the edges of the area inset by 3 pixels (1 at the top).
juce::Image plainPathFill (const juce::Image& background, const std::vector<float>& drawnOrder)
{
    juce::Image image (juce::Image::ARGB, background.getWidth(), background.getHeight(), true);
    juce::Graphics g (image);
    g.drawImageAt (background, 0, 0);
    juce::Path path;
    path.startNewSubPath (0.0f, 0.0f);
    const int n = (int) drawnOrder.size();
    for (int i = 0; i < n; ++i)
        path.lineTo ((float) i, -2.0f * drawnOrder[(size_t) i]);
    path.lineTo ((float) (n - 1), 0.0f);
    path.closeSubPath();
    const auto area = image.getBounds().toFloat();
    g.setColour (waveformColour);
    g.fillPath (path, juce::AffineTransform::fromTargetPoints (0.0f, -1.0f, 3.0f, 1.0f,
                                                               0.0f, 1.0f, 3.0f, area.getBottom() - 3.0f,
                                                               (float) n, -1.0f, area.getRight() - 3.0f, 1.0f));
    return image;
}

// The scope leaves the inside points of a run of equal samples out of its
// path; every signal must still come out pixel for pixel as the plain fill
// of the whole ring, on an FM scope and on a PSG one.
TEST (ScopePainting, EveryPixelAsThePlainPathFillOfTheWholeRing)
{
    REQUIRE_DISPLAY();
    const int n = AudioScopeComponent::ringEntries;
    struct Signal
    {
        const char* what;
        std::function<float (int)> sample;
    };
    const Signal signals[] = {
        { "a PSG square wave", [] (int i) { return (i / 37) % 2 == 0 ? 0.5f : -0.5f; } },
        { "a sine (no runs)", [] (int i) { return 0.45f * std::sin ((float) i * 0.21f); } },
        { "runs of one, two and three samples", [] (int i) { return 0.1f * (float) ((i / (1 + i % 3)) % 7) - 0.3f; } },
        { "a held level with one-sample spikes", [] (int i) { return i % 97 == 0 ? 0.6f : 0.25f; } },
        { "silence, then a step past the scope's edge", [] (int i) { return i < 600 ? 0.0f : 0.8f; } },
        { "values a hair apart", [] (int i) { return 0.3f + (float) (i % 5 == 0) * 1.0e-7f; } },
        { "a noise channel between 0 and 1", [] (int i) { return (i * 7919 % 23) % 2 == 0 ? 1.0f : 0.0f; } },
    };
    for (const int height : { 45, 22 })
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (juce::String (signal.what) + ", " + juce::String (height) + " pixels high");
            AudioScopeComponent scope;
            scope.setSize (66, height);
            scope.setColours (juce::Colour (0x00000000), waveformColour);
            scope.setSamplesPerBlock (1);
            scope.backgroundImage = patternedBackground (66, height);

            // ring + 1 samples fill the ring with the first `ring` of them;
            // it is drawn from the newest, then the oldest on.
            std::vector<float> pushed ((size_t) n + 1);
            for (int i = 0; i <= n; ++i)
                pushed[(size_t) i] = signal.sample (i);
            scope.pushSamples (pushed.data(), n + 1);
            std::vector<float> drawnOrder { pushed[(size_t) n - 1] };
            drawnOrder.insert (drawnOrder.end(), pushed.begin(), pushed.begin() + n - 1);

            const auto painted = paintScope (scope);
            const auto expected = plainPathFill (scope.backgroundImage, drawnOrder);
            int differing = 0, covered = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 66; ++x)
                {
                    differing += painted.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                    covered += expected.getPixelAt (x, y) != scope.backgroundImage.getPixelAt (x, y) ? 1 : 0;
                }
            EXPECT_EQ (differing, 0);
            EXPECT_GT (covered, 60) << "the waveform is there to compare";
        }
}

// A scope whose picture covers it with opaque pixels tells the framework
// that it hides what is behind it, so that its repaints (ten scopes, 25 a
// second) do not also repaint the panel behind each one. Any picture that
// leaves a pixel to see through keeps the framework painting behind.
TEST (ScopePainting, APictureThatCoversTheScopeHidesWhatIsBehindIt)
{
    REQUIRE_DISPLAY();
    struct Behind : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::red);
        }
    };
    const auto covering = patternedBackground (66, 45);
    auto holed = covering.createCopy();
    holed.setPixelAt (40, 30, juce::Colour (0xFE102030));
    struct Case
    {
        const char* what;
        juce::Image picture;
        bool hides;
    };
    const Case cases[] = {
        { "an opaque picture of the scope's size", covering, true },
        { "an opaque picture larger than the scope", patternedBackground (67, 46), true },
        { "one pixel not quite opaque", holed, false },
        { "a column short", patternedBackground (65, 45), false },
        { "a row short", patternedBackground (66, 44), false },
        { "no picture", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Behind behind;
        behind.setBounds (0, 0, 80, 60);
        AudioScopeComponent scope;
        scope.backgroundImage = c.picture;
        behind.addAndMakeVisible (scope);
        scope.setBounds (5, 7, 66, 45);
        EXPECT_EQ (scope.isOpaque(), c.hides);

        // What a repaint of the scope alone paints.
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        {
            juce::Graphics g (image);
            g.reduceClipRegion (scope.getBounds());
            behind.paintEntireComponent (g, false);
        }
        EXPECT_EQ (behind.paints, c.hides ? 0 : 1);
        if (! c.hides)
            continue;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 66; ++x)
                ASSERT_EQ (image.getPixelAt (5 + x, 7 + y), c.picture.getPixelAt (x, y)) << x << ", " << y;
    }
}

// The mixer with its own pictures and a moving waveform looks the same,
// pixel for pixel, whether the framework paints behind its scopes or not: at
// one, one and a half (the scopes' edges between device pixels) and two
// device pixels per panel pixel.
TEST (ScopePainting, TheMixerLooksTheSameWhetherItsScopesHideWhatIsBehind)
{
    REQUIRE_DISPLAY();
    Engine player;
    AppController bus;
    Exporter patches { bus };
    Mixer mixer { player.control(), patches };
    mixer.setBounds (0, 0, 431, 105);
    std::vector<float> fm (1500);
    std::vector<int16_t> psg (1500);
    for (size_t i = 0; i < fm.size(); ++i)
    {
        fm[i] = 0.4f * std::sin ((float) i * 0.05f);
        psg[i] = (int16_t) ((i / 50) % 2 == 0 ? 6000 : -6000);
    }
    const float* fmChannels[6];
    const int16_t* psgChannels[4];
    for (auto& c : fmChannels)
        c = fm.data();
    for (auto& c : psgChannels)
        c = psg.data();
    mixer.scopeBlock (fmChannels, psgChannels, (int) fm.size());
    for (auto& strip : mixer.strips)
        ASSERT_TRUE (strip->scope.isOpaque()) << "the skin's scope pictures are opaque";

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto hiding = mixer.createComponentSnapshot (mixer.getLocalBounds(), true, scale);
        for (auto& strip : mixer.strips)
            strip->scope.setOpaque (false);
        const auto showing = mixer.createComponentSnapshot (mixer.getLocalBounds(), true, scale);
        for (auto& strip : mixer.strips)
            strip->scope.updateOpacity();
        ASSERT_EQ (hiding.getBounds(), showing.getBounds());
        EXPECT_EQ (differingPixels (hiding, showing), 0);
    }
}

TEST (PatchDrag, NothingBeforeTheFirstPauseThenTheFileOfTheChosenFormat)
{
    REQUIRE_DISPLAY();
    AppController bus;
    Exporter exporter { bus };

    DragRecordingScope scope;
    scope.setBounds (0, 0, 66, 45);
    scope.patchFiles = &exporter;
    for (int format : { 0, 1 })
    {
        exporter.format = format;
        dragOnce (scope);
    }
    EXPECT_TRUE (scope.dragged.isEmpty()) << "no pause yet: nothing to offer";

    // What a pause hands the scope of FM channel 3.
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tune - YM3").getFullPathName();
    scope.patchBaseName = base;

    exporter.format = Exporter::dmpFormat;
    dragOnce (scope);
    exporter.format = Exporter::repatchFormat;
    dragOnce (scope);
    exporter.format = 2;
    dragOnce (scope);

    EXPECT_EQ (scope.dragged, juce::StringArray (base + ".dmp", base + ".repatch"));
}
} // namespace

// A scope asks to be repainted only while what its ring shows can change: a
// silent or steady channel costs nothing once the ring has settled.
TEST (ScopeRepaints, OnlyWhileTheRingChanges)
{
    REQUIRE_DISPLAY();
    AudioScopeComponent scope;
    scope.setSamplesPerBlock (1);
    const int ring = AudioScopeComponent::ringEntries;

    enum Signal { silence, tone, steady };
    struct Step
    {
        const char* what;
        Signal signal;
        int samples;
        bool repaints;
    };
    // The ring holds the samples before the newest one: after a tone it is
    // flat only once ring + 1 equal samples have come.
    const Step steps[] = {
        { "silence on a new (silent) ring", silence, 512, false },
        { "a tone starts", tone, 300, true },
        { "the tone goes on", tone, 300, true },
        { "silence, one sample short of flushing the tone", silence, ring, true },
        { "the sample that flushes it", silence, 1, true },
        { "silence on the flat ring", silence, 700, false },
        { "a steady level (a held DAC value)", steady, ring + 1, true },
        { "the same level again", steady, 40, false },
        { "silence after the level", silence, 3 * ring, true },
        { "and silence once more", silence, 10, false },
    };
    int phase = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        std::vector<float> block ((size_t) step.samples);
        for (auto& v : block)
            v = step.signal == tone ? (phase++ % 20 < 10 ? 0.4f : -0.4f) : step.signal == steady ? 0.25f : 0.0f;
        scope.pushSamples (block.data(), (int) block.size());
        EXPECT_EQ (scope.repaintIfChanged(), step.repaints);
        EXPECT_FALSE (scope.repaintIfChanged()) << "a change is repainted once";
    }
}

// Each block repaints the scopes of the channels that moved, and no other.
TEST (ScopeRepaints, OnlyTheScopesOfChannelsThatMove)
{
    REQUIRE_DISPLAY();
    const int cycles = 2 * AudioScopeComponent::ringEntries;
    std::vector<float> fmTone ((size_t) cycles);
    std::vector<int16_t> psgTone ((size_t) cycles);
    for (int i = 0; i < cycles; ++i)
    {
        fmTone[(size_t) i] = i % 16 < 8 ? 0.3f : -0.3f;
        psgTone[(size_t) i] = (int16_t) (i % 16 < 8 ? 2000 : -2000);
    }
    for (const int channel : { 0, 2, 5, 6, 9 })
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        ScopedMixer s;
        s.push (cycles, channel, fmTone, psgTone);
        for (int c = 0; c < Mixer::numChannels; ++c)
            EXPECT_EQ (s.mixer.strips[(size_t) c]->scope.repaintIfChanged(), c == channel) << "scope " << c;

        s.push (cycles, channel, fmTone, psgTone);
        EXPECT_EQ (s.mixer.repaintChangedScopes(), 1);
        // Silence everywhere: the moving scope is repainted until its ring
        // is flat, then nothing is.
        s.push (cycles, -1, fmTone, psgTone);
        EXPECT_EQ (s.mixer.repaintChangedScopes(), 1);
        s.push (cycles, -1, fmTone, psgTone);
        EXPECT_EQ (s.mixer.repaintChangedScopes(), 0);
    }
}

// Draws the pictures of the player's panel and writes them as PNG files.
// Usage: corvane-make-art ASSETS_DIR
//        corvane-make-art --icons ICONS_DIR   (the application icon, 16-512 px)
//
// Everything the window shows besides text is drawn here from code: the panel
// background, the knob and transport-key film strips, the channel strips'
// scope backgrounds and mute/solo buttons, and the LCD start-up animation.
// The panel's pictures are drawn three times, for screens with one, two and
// three device pixels per panel pixel (NAME.png, NAME@2x.png, NAME@3x.png):
// each into an image k times larger through a context scaled by k, so edges,
// gradients and lettering are drawn at the finer resolution instead of being
// enlarged, while the per-pixel textures (brushed metal, screen noise) work
// on the finer pixels. The start-up animation is a grid of square LCD dots on
// whole pixels: drawn at k times its size it would be exactly its 1x picture
// enlarged pixel by pixel, so it is drawn at 1x only and the display enlarges
// it without smoothing.
// The panel lettering and the dot-matrix animation use a small pixel font
// kept with this tool (Tools/Fonts); the logo uses the title font from
// ASSETS_DIR. Textures come from fixed-seed random numbers, so every run
// writes the same files.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;

constexpr float pi = juce::MathConstants<float>::pi;

// Where the window's 431 x 241 panel sits inside the larger panel picture.
constexpr int panelX = 161;
constexpr int panelY = 17;
constexpr int panelW = 431;
constexpr int panelH = 241;

// Panel colours: dark anodised aluminium with light grey lettering.
const Colour metal { 0xff2c3038 };
const Colour lettering { 0xffb4bcc8 };
const Colour letteringDim { 0xff778190 };
const Colour recess { 0xff101216 };

// The LCD: a blue backlit glass; white is the lit foreground.
const Colour lcdTop { 0xff3a6dd0 };
const Colour lcdBottom { 0xff2955b4 };

// Light on the transport keys when they are held or latched.
const Colour ledWhite { 0xffd8ecff };
const Colour ledRed { 0xffff4b3e };
const Colour ledGreen { 0xff63f28b };
const Colour ledAmber { 0xffffb43c };

//==============================================================================
// The fonts come from files in the source tree, never from the system, so
// the output does not depend on what the machine has installed.
struct Fonts
{
    juce::Typeface::Ptr pixel; // panel lettering and the start-up animation
    juce::Typeface::Ptr title; // the logo

    // The pixel font is a 5-dot-high capital design whose dots are exactly
    // 1/10.24 of the font height; at multiples of that height every dot lands
    // on whole pixels and the lettering stays sharp.
    static constexpr float heightPerDot = 10.24f;

    juce::Font pixelFont (int dotSize) const { return juce::Font (pixel).withHeight (heightPerDot * (float) dotSize); }
};

//==============================================================================
// Drawing at k device pixels per panel pixel

// An empty picture of w x h panel pixels at k device pixels per panel pixel.
Image makePicture (int w, int h, int k)
{
    return Image (Image::ARGB, w * k, h * k, true);
}

// Lets g draw in panel pixels on a picture made by makePicture.
void usePanelPixels (Graphics& g, int k)
{
    if (k != 1)
        g.addTransform (juce::AffineTransform::scale ((float) k));
}

// Runs draw with g drawing in the picture's own device pixels, for work that
// must stay one device pixel fine (textures, copies of pixel columns).
template <typename Draw>
void inDevicePixels (Graphics& g, int k, Draw&& draw)
{
    Graphics::ScopedSaveState state (g);
    if (k != 1)
        g.addTransform (juce::AffineTransform::scale (1.0f / (float) k));
    draw();
}

// A blurred shadow of a path given in panel pixels. The framework blurs in
// the context's own units, so at k > 1 the path, the blur radius and the
// offset are taken to device pixels first and the shadow is as smooth as the
// rest of the picture.
void drawShadowForPath (Graphics& g, const juce::DropShadow& shadow, const Path& path, int k)
{
    if (k == 1)
    {
        shadow.drawForPath (g, path);
        return;
    }
    inDevicePixels (g, k, [&]
    {
        Path devicePath (path);
        devicePath.applyTransform (juce::AffineTransform::scale ((float) k));
        juce::DropShadow (shadow.colour, shadow.radius * k, shadow.offset * k).drawForPath (g, devicePath);
    });
}

juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

enum class Align
{
    left,
    centre,
    right
};

// Draws one line of pixel lettering on the given baseline, placed left of,
// centred on or right of x. The start is rounded to a whole pixel so that the
// glyph dots stay on the pixel grid.
void drawPixelText (Graphics& g, const Fonts& fonts, const juce::String& text, float x, int baseline, Align align, int dotSize = 1)
{
    const auto font = fonts.pixelFont (dotSize);
    // Each glyph's advance includes one dot of spacing after it; drop the
    // trailing one so that centring uses the inked width.
    const float width = font.getStringWidthFloat (text) - (float) dotSize;
    float left = x;
    if (align == Align::centre)
        left = x - width * 0.5f;
    else if (align == Align::right)
        left = x - width;
    g.setFont (font);
    g.drawSingleLineText (text, juce::roundToInt (left), baseline);
}

//==============================================================================
// Finishes

// Two passes of a running mean: a soft, cheap low-pass for the streak noise.
void smoothRow (std::vector<float>& values, int radius)
{
    const int n = (int) values.size();
    std::vector<float> out (values.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                sum += values[(size_t) juce::jlimit (0, n - 1, i + k)];
            out[(size_t) i] = sum / (float) (2 * radius + 1);
        }
        values.swap (out);
    }
}

// Fills an area (in the image's own pixels) with brushed metal: long
// horizontal streaks, a slight shade per row and a fine grain. depth is the
// relative brightness swing. At k device pixels per panel pixel the streaks
// keep their length in panel pixels while rows and grain stay one device
// pixel fine, as on a finer photograph of the same metal.
void brushMetal (Image& image, Rectangle<int> area, Colour base, int seed, float depth, int k = 1)
{
    juce::Random random (seed);
    Image::BitmapData pixels (image, Image::BitmapData::readWrite);
    std::vector<float> streaks ((size_t) area.getWidth());
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const float rowShade = random.nextFloat() - 0.5f;
        for (auto& s : streaks)
            s = random.nextFloat() - 0.5f;
        smoothRow (streaks, 10 * k);
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float grain = random.nextFloat() - 0.5f;
            const float shade = 1.0f + depth * (0.5f * rowShade + 12.0f * streaks[(size_t) (x - area.getX())] + 0.5f * grain);
            pixels.setPixelColour (x, y, Colour::fromFloatRGBA (base.getFloatRed() * shade, base.getFloatGreen() * shade, base.getFloatBlue() * shade, base.getFloatAlpha()));
        }
    }
}

// A bevelled edge: light along the top and left, shadow along the bottom and
// right, as if lit from above.
void drawBevel (Graphics& g, Rectangle<float> r, float light, float dark)
{
    g.setColour (juce::Colours::white.withAlpha (light));
    g.fillRect (r.withHeight (1.0f));
    g.fillRect (r.withWidth (1.0f));
    g.setColour (juce::Colours::black.withAlpha (dark));
    g.fillRect (r.withTop (r.getBottom() - 1.0f));
    g.fillRect (r.withLeft (r.getRight() - 1.0f));
}

// A sunken well: dark inside, shadowed at the top, catching light at the
// bottom edge.
void drawRecess (Graphics& g, Rectangle<float> r, float corner, Colour fill)
{
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.fillRoundedRectangle (r, corner);
    g.setColour (fill);
    g.fillRoundedRectangle (r.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), 0.0f, r.getY() + 1.0f, juce::Colours::transparentBlack, 0.0f, r.getY() + 5.0f, false));
    g.fillRoundedRectangle (r.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f));
}

// A cross-head screw sunk into the panel.
void drawScrew (Graphics& g, Point<float> c, float radius, float slotAngle)
{
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (Rectangle<float> (2.0f * radius + 1.6f, 2.0f * radius + 1.6f).withCentre (c));
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawEllipse (Rectangle<float> (2.0f * radius + 2.2f, 2.0f * radius + 2.2f).withCentre (c.translated (0.0f, 0.4f)), 0.6f);

    const auto head = Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (c);
    g.setGradientFill (juce::ColourGradient (Colour (0xffd0d5dc), c.x - radius * 0.5f, c.y - radius * 0.7f, Colour (0xff4a4f57), c.x + radius * 0.6f, c.y + radius, true));
    g.fillEllipse (head);

    Path slot;
    const float len = radius * 0.72f;
    const float half = radius * 0.16f;
    slot.addRectangle (-len, -half, 2.0f * len, 2.0f * half);
    slot.addRectangle (-half, -len, 2.0f * half, 2.0f * len);
    slot.setUsingNonZeroWinding (true);
    const auto place = juce::AffineTransform::rotation (slotAngle).translated (c);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (slot, place.translated (0.0f, 0.5f));
    g.setColour (Colour (0xff1b1d21));
    g.fillPath (slot, place);
}

// The point at a distance from centre in a direction measured clockwise from
// straight up.
Point<float> polar (Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// Knob travel: 270 degrees, from down-left (minimum) to down-right (maximum).
constexpr float knobStart = -0.75f * pi;
constexpr float knobEnd = 0.75f * pi;

// Scale marks printed on the panel around a knob.
void drawKnobScale (Graphics& g, Point<float> centre, float inner, float outer, int marks)
{
    for (int i = 0; i < marks; ++i)
    {
        const float angle = knobStart + (knobEnd - knobStart) * (float) i / (float) (marks - 1);
        const bool major = i == 0 || i == marks - 1 || i * 2 == marks - 1;
        const float r0 = major ? inner - 0.5f : inner + 0.5f;
        g.setColour (major ? lettering : letteringDim);
        g.drawLine (juce::Line<float> (polar (centre, r0, angle), polar (centre, outer, angle)), major ? 1.3f : 1.0f);
    }
}

//==============================================================================
// Panel

Image drawPanel (const Fonts& fonts, int k)
{
    Image image = makePicture (754, 276, k);
    const Rectangle<int> panelArea (panelX, panelY, panelW, panelH);
    {
        Graphics g (image);
        usePanelPixels (g, k);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 16, { 0, 6 }).drawForRectangle (g, panelArea);
    }
    brushMetal (image, panelArea * k, metal, 6502, 0.08f, k);

    Graphics g (image);
    usePanelPixels (g, k);
    g.setOrigin (panelX, panelY);
    g.reduceClipRegion (0, 0, panelW, panelH);
    const auto bounds = Rectangle<float> (0.0f, 0.0f, (float) panelW, (float) panelH);

    // Broad light from above, falling off towards the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.16f), 0.0f, (float) panelH, false));
    g.fillRect (bounds);
    drawBevel (g, bounds, 0.22f, 0.7f);
    drawBevel (g, bounds.reduced (1.0f), 0.06f, 0.25f);

    // Mixer: each FM strip has its name left of its mute and solo buttons and
    // its scope below; the PSG strips sit under FM 2 to 5 with their name and
    // buttons under the scope.
    const std::array<int, 6> fmX { 11, 80, 148, 217, 286, 355 };
    for (int c = 0; c < 6; ++c)
    {
        const float x = (float) fmX[(size_t) c];
        drawRecess (g, { x - 1.0f, 24.0f, 68.0f, 46.0f }, 2.0f, recess);
        g.setColour (lettering);
        drawPixelText (g, fonts, "FM" + juce::String (c + 1), x + 1.0f, 21, Align::left);
    }
    const std::array<const char*, 4> psgNames { "PSG1", "PSG2", "PSG3", "NOISE" };
    for (int c = 0; c < 4; ++c)
    {
        const float x = (float) fmX[(size_t) c + 1];
        drawRecess (g, { x - 1.0f, 71.0f, 68.0f, 24.0f }, 2.0f, recess);
        g.setColour (lettering);
        drawPixelText (g, fonts, psgNames[(size_t) c], x + 1.0f, 103, Align::left);
    }

    // Name plates of the two chips, in the free corners of the mixer.
    auto plate = [&] (float x, const char* chip, const char* role) {
        const auto r = Rectangle<float> (x + 2.5f, 74.5f, 62.0f, 28.0f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawRoundedRectangle (r.translated (0.0f, 1.0f), 3.0f, 1.0f);
        g.setColour (letteringDim);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (lettering);
        drawPixelText (g, fonts, chip, r.getCentreX(), 86, Align::centre);
        g.setColour (letteringDim);
        drawPixelText (g, fonts, role, r.getCentreX(), 97, Align::centre);
    };
    plate (11.0f, "YM2612", "6 X FM");
    plate (355.0f, "SN76489", "3+1 PSG");

    // A groove between the mixer and the display.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (4, 110, panelW - 8, 1);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.fillRect (4, 111, panelW - 8, 1);

    // LCD window: a black bezel around the blue glass the display draws on.
    const auto glass = Rectangle<float> (5.0f, 120.0f, 421.0f, 65.0f);
    drawRecess (g, glass.expanded (3.0f), 3.0f, Colour (0xff07090c));
    g.setGradientFill (juce::ColourGradient (lcdTop, 0.0f, glass.getY(), lcdBottom, 0.0f, glass.getBottom(), false));
    g.fillRect (glass);
    // Backlight: brighter in the middle, dimmer at the ends.
    juce::ColourGradient backlight (juce::Colours::white.withAlpha (0.07f), glass.getCentreX(), glass.getCentreY(), juce::Colours::black.withAlpha (0.12f), glass.getX(), glass.getY(), true);
    g.setGradientFill (backlight);
    g.fillRect (glass);
    // Depth: the bezel shades the top of the glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, glass.getY(), juce::Colours::transparentBlack, 0.0f, glass.getY() + 4.0f, false));
    g.fillRect (glass);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRect (glass.withWidth (1.0f));
    g.fillRect (glass.withLeft (glass.getRight() - 1.0f));

    // The transport keys sit in one long slot.
    drawRecess (g, { 76.0f, 189.0f, 203.0f, 49.0f }, 3.0f, recess);

    // Speed knob: marks around it and its name above.
    const Point<float> speedCentre (296.0f, 214.0f);
    drawKnobScale (g, speedCentre, 13.5f, 15.5f, 5);
    g.setColour (lettering);
    drawPixelText (g, fonts, "SPEED", speedCentre.x, 197, Align::centre);

    // Volume knob: marks around it, its name to the right.
    const Point<float> volumeCentre (331.5f, 214.0f);
    drawKnobScale (g, volumeCentre, 17.5f, 19.5f, 11);
    g.setColour (lettering);
    drawPixelText (g, fonts, "VOLUME", 356.0f, 197, Align::left);

    // Logo and model line in the free corner left of the keys.
    g.setColour (lettering);
    // The logo is drawn twice, half a pixel apart, to give it some weight.
    g.setFont (juce::Font (fonts.title).withHeight (17.0f));
    g.drawText ("CORVANE", 4, 195, 70, 17, juce::Justification::centred, false);
    g.drawText ("CORVANE", Rectangle<float> (4.5f, 195.0f, 70.0f, 17.0f), juce::Justification::centred, false);
    g.setColour (letteringDim);
    drawPixelText (g, fonts, "VGM PLAYER", 39.0f, 222, Align::centre);

    // Power lamp, lit while the program runs.
    const Point<float> lamp (411.0f, 222.0f);
    g.setColour (letteringDim);
    drawPixelText (g, fonts, "POWER", 356.0f, 225, Align::left);
    g.setColour (ledGreen.withAlpha (0.25f));
    g.fillEllipse (Rectangle<float> (9.0f, 9.0f).withCentre (lamp));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillEllipse (Rectangle<float> (6.0f, 6.0f).withCentre (lamp));
    g.setGradientFill (juce::ColourGradient (ledGreen.brighter (0.6f), lamp.x - 1.0f, lamp.y - 1.0f, ledGreen.darker (0.6f), lamp.x + 2.0f, lamp.y + 2.0f, true));
    g.fillEllipse (Rectangle<float> (4.4f, 4.4f).withCentre (lamp));

    drawScrew (g, { 5.5f, 5.5f }, 3.2f, 0.3f);
    drawScrew (g, { 425.5f, 5.5f }, 3.2f, 1.1f);
    drawScrew (g, { 5.5f, 235.5f }, 3.2f, 0.7f);
    drawScrew (g, { 425.5f, 235.5f }, 3.2f, 0.1f);
    return image;
}

//==============================================================================
// Knobs: a ridged black skirt with a spun-aluminium cap and a white pointer.
// Frame i points at knobStart + i / 126 of the travel, so frame 63 points
// straight up and frame 126 at the maximum.

constexpr int knobFrames = 127;

struct KnobStyle
{
    int frameWidth;
    int frameHeight;
    Point<float> centre;
    float radius; // outer radius of the skirt
    float capRadius;
    int ridges;
};

void drawKnob (Graphics& g, const KnobStyle& k, float angle, int scale)
{
    const auto c = k.centre;
    auto disc = [c] (float r) { return Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c); };

    Path body;
    body.addEllipse (disc (k.radius));
    drawShadowForPath (g, juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (k.radius * 0.4f), { 0, juce::roundToInt (k.radius * 0.2f) }), body, scale);

    // Skirt with grip ridges that turn with the knob.
    g.setGradientFill (juce::ColourGradient (Colour (0xff3b3f46), c.x, c.y - k.radius, Colour (0xff121315), c.x, c.y + k.radius, false));
    g.fillPath (body);
    for (int i = 0; i < k.ridges; ++i)
    {
        const float a = angle + 2.0f * pi * (float) i / (float) k.ridges;
        // Ridges facing the light from above catch more of it.
        const float lit = 0.5f + 0.5f * std::cos (a);
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.16f * lit));
        g.drawLine (juce::Line<float> (polar (c, k.capRadius + 0.8f, a), polar (c, k.radius - 0.4f, a)), 0.9f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawLine (juce::Line<float> (polar (c, k.capRadius + 0.8f, a + 0.06f), polar (c, k.radius - 0.4f, a + 0.06f)), 0.7f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (disc (k.radius - 0.3f), 0.8f);

    // Cap: spun metal lit from the upper left. Its rings and highlights do not
    // depend on the angle, as on a real turned cap.
    const auto cap = disc (k.capRadius);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (cap.expanded (0.9f).translated (0.0f, 0.6f));
    g.setGradientFill (juce::ColourGradient (Colour (0xffe2e6eb), c.x - k.capRadius, c.y - k.capRadius, Colour (0xff6f747c), c.x + k.capRadius, c.y + k.capRadius, false));
    g.fillEllipse (cap);
    constexpr int sectors = 72;
    for (int i = 0; i < sectors; ++i)
    {
        const float a0 = 2.0f * pi * (float) i / (float) sectors;
        // Two bright reflections on opposite sides, as spun metal shows them.
        const float sheen = std::pow (std::abs (std::cos (a0 + 0.25f * pi)), 6.0f);
        Path wedge;
        wedge.addPieSegment (cap, a0, a0 + 2.0f * pi / (float) sectors + 0.01f, 0.0f);
        g.setColour (juce::Colours::white.withAlpha (0.32f * sheen));
        g.fillPath (wedge);
    }
    // Fine turning rings, alternately catching and losing the light.
    for (int ring = 0; 1.5f + 1.1f * (float) ring < k.capRadius; ++ring)
    {
        g.setColour (ring % 2 == 0 ? juce::Colours::white.withAlpha (0.05f) : juce::Colours::black.withAlpha (0.05f));
        g.drawEllipse (disc (1.5f + 1.1f * (float) ring), 0.5f);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.8f), c.x, c.y - k.capRadius, juce::Colours::black.withAlpha (0.4f), c.x, c.y + k.capRadius, false));
    g.drawEllipse (cap.reduced (0.4f), 0.8f);

    // Pointer: an engraved line on the cap that runs out onto the skirt.
    const auto inner = polar (c, k.capRadius * 0.35f, angle);
    const auto outer = polar (c, k.radius - 1.2f, angle);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawLine (juce::Line<float> (inner.translated (0.0f, 0.6f), outer.translated (0.0f, 0.6f)), 2.4f);
    g.setColour (Colour (0xfff4f6f8));
    g.drawLine (juce::Line<float> (inner, outer), 1.6f);
}

Image drawKnobStrip (const KnobStyle& style, int k)
{
    Image strip = makePicture (style.frameWidth, style.frameHeight * knobFrames, k);
    Graphics g (strip);
    usePanelPixels (g, k);
    for (int frame = 0; frame < knobFrames; ++frame)
    {
        Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * style.frameHeight);
        g.reduceClipRegion (0, 0, style.frameWidth, style.frameHeight);
        drawKnob (g, style, knobStart + (knobEnd - knobStart) * (float) frame / (float) (knobFrames - 1), k);
    }
    return strip;
}

//==============================================================================
// Transport keys: a row of piano-style keys. Frame 0 is the key at rest,
// frame 1 the key pressed down with its symbol lit.

Path ejectSymbol (Point<float> c)
{
    Path p;
    p.addTriangle (c.x - 6.0f, c.y + 1.0f, c.x + 6.0f, c.y + 1.0f, c.x, c.y - 6.0f);
    p.addRectangle (c.x - 6.0f, c.y + 3.0f, 12.0f, 2.5f);
    return p;
}

Path playSymbol (Point<float> c)
{
    Path p;
    p.addTriangle (c.x - 4.0f, c.y - 5.5f, c.x - 4.0f, c.y + 5.5f, c.x + 6.0f, c.y);
    return p;
}

Path pauseSymbol (Point<float> c)
{
    Path p;
    p.addRectangle (c.x - 5.0f, c.y - 5.5f, 3.5f, 11.0f);
    p.addRectangle (c.x + 1.5f, c.y - 5.5f, 3.5f, 11.0f);
    return p;
}

Path stopSymbol (Point<float> c)
{
    Path p;
    p.addRectangle (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f);
    return p;
}

Path recordSymbol (Point<float> c)
{
    Path p;
    p.addEllipse (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f);
    return p;
}

void drawKey (Graphics& g, int width, bool pressed, const Path& symbolAtOrigin, Colour light, int seed, int k)
{
    const float travel = pressed ? 2.0f : 0.0f;
    const float top = 1.0f + travel;
    const float faceBottom = 36.0f + travel;
    const float lipBottom = 43.0f;
    const auto outline = Rectangle<float> (1.0f, top, (float) width - 2.0f, lipBottom - top);

    // The front lip of the key; a pressed key shows less of it.
    g.setGradientFill (juce::ColourGradient (Colour (0xff2a2d33), 0.0f, faceBottom, Colour (0xff15171a), 0.0f, lipBottom, false));
    g.fillRoundedRectangle (outline, 3.0f);

    // The key's top face, brushed like the panel.
    const auto face = Rectangle<float> (1.0f, top, (float) width - 2.0f, faceBottom - top);
    Image brushed = makePicture (width, 45, k);
    brushMetal (brushed, brushed.getBounds(), pressed ? Colour (0xff3e434b) : Colour (0xff4a4f58), seed, 0.05f, k);
    {
        Graphics::ScopedSaveState state (g);
        Path facePath;
        facePath.addRoundedRectangle (face, 3.0f);
        g.reduceClipRegion (facePath);
        inDevicePixels (g, k, [&] { g.drawImageAt (brushed, 0, 0); });
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0.0f, face.getY(), juce::Colours::black.withAlpha (0.18f), 0.0f, face.getBottom(), false));
        g.fillRect (face);
    }
    g.setColour (juce::Colours::white.withAlpha (pressed ? 0.10f : 0.28f));
    g.fillRect (face.getX() + 2.0f, face.getY(), face.getWidth() - 4.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (face.getX() + 1.0f, face.getBottom() - 1.0f, face.getWidth() - 2.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (outline.reduced (0.25f), 3.0f, 0.7f);

    const Point<float> centre ((float) width * 0.5f, face.getCentreY());
    const auto symbol = symbolAtOrigin.createPathWithRoundedCorners (0.8f);
    const auto place = juce::AffineTransform::translation (centre);
    if (pressed)
    {
        // A lit symbol glows onto the key face around it.
        Path glow (symbol);
        glow.applyTransform (place);
        drawShadowForPath (g, juce::DropShadow (light.withAlpha (0.9f), 7, {}), glow, k);
        g.setColour (light.interpolatedWith (juce::Colours::white, 0.35f));
        g.fillPath (symbol, place);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillPath (symbol, place.translated (0.0f, 1.0f));
        g.setColour (light.interpolatedWith (Colour (0xff9aa2ad), 0.8f));
        g.fillPath (symbol, place);
    }
}

// keyWidth may be narrower than the picture: the pause key's picture is one
// column wider than the part the button uses.
Image drawKeyStrip (int pictureWidth, int keyWidth, const Path& symbol, Colour light, int seed, int k)
{
    Image strip = makePicture (pictureWidth, 90, k);
    Graphics g (strip);
    usePanelPixels (g, k);
    for (int frame = 0; frame < 2; ++frame)
    {
        Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * 45);
        g.reduceClipRegion (0, 0, keyWidth, 45);
        drawKey (g, keyWidth, frame == 1, symbol, light, seed, k);
    }
    return strip;
}

//==============================================================================
// Channel strips

// Scope screen: a dark recessed glass with a faint graticule. The scope
// component has the picture's height; visibleWidth and visibleHeight are the
// part its strip shows, and the rest of the picture repeats the edge.
Image drawScope (int width, int height, int visibleWidth, int visibleHeight, int seed, int k)
{
    Image image = makePicture (width, height, k);
    Graphics g (image);
    usePanelPixels (g, k);
    const auto screen = Rectangle<float> (0.0f, 0.0f, (float) visibleWidth, (float) visibleHeight);
    g.setColour (Colour (0xff05080d));
    g.fillAll();
    const auto glass = screen.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff182a44), glass.getCentreX(), glass.getCentreY(), Colour (0xff0a1220), glass.getX(), glass.getY(), true));
    g.fillRect (glass);

    // Graticule: dotted lines on the divisions and a brighter centre line,
    // where the trace rests at silence. The trace area is the component
    // inset by 3 pixels left and right, 1 at the top and 3 at the bottom.
    const float left = 3.0f;
    const float right = (float) visibleWidth - 3.0f;
    const float topY = 1.0f;
    const float bottomY = (float) height - 3.0f;
    const int centreRow = (int) std::floor ((topY + bottomY) * 0.5f);
    for (int x = (int) left; x < (int) right; x += 2)
    {
        g.setColour (Colour (0xff5d7fa8).withAlpha (0.45f));
        g.fillRect (x, centreRow, 1, 1);
        for (int q = 1; q <= 3; q += 2)
        {
            const int row = juce::roundToInt (topY + (bottomY - topY) * (float) q / 4.0f);
            if (row != centreRow && height > 30)
            {
                g.setColour (Colour (0xff5d7fa8).withAlpha (0.18f));
                g.fillRect (x, row, 1, 1);
            }
        }
    }
    const int columns = 6;
    for (int i = 1; i < columns; ++i)
    {
        const int x = juce::roundToInt (left + (right - left) * (float) i / (float) columns);
        for (int y = (int) topY + 1; y < (int) bottomY; y += 2)
        {
            g.setColour (Colour (0xff5d7fa8).withAlpha (0.18f));
            g.fillRect (x, y, 1, 1);
        }
    }

    // A faint sheen on the upper half of the glass, and fine noise so the
    // screen does not look flat.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 0.0f, glass.getY(), juce::Colours::transparentWhite, 0.0f, glass.getCentreY(), false));
    g.fillRect (glass);
    inDevicePixels (g, k, [&]
    {
        juce::Random random (seed);
        for (int y = k; y < (visibleHeight - 1) * k; ++y)
            for (int x = k; x < (visibleWidth - 1) * k; ++x)
                if (random.nextInt (9) == 0)
                {
                    g.setColour (juce::Colours::white.withAlpha (0.025f));
                    g.fillRect (x, y, 1, 1);
                }
    });

    // Recessed edge: the top and left are in shadow.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (glass.withHeight (1.0f));
    g.fillRect (glass.withWidth (1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (glass.withTop (glass.getBottom() - 1.0f));
    g.fillRect (glass.withLeft (glass.getRight() - 1.0f));

    // Columns and rows that the strip cuts off repeat the edge: the last
    // device pixel column or row that it shows.
    inDevicePixels (g, k, [&]
    {
        const int w = width * k, h = height * k, shownW = visibleWidth * k, shownH = visibleHeight * k;
        if (w > shownW)
        {
            const auto column = image.getClippedImage ({ shownW - 1, 0, 1, h }).createCopy();
            g.drawImage (column, shownW, 0, w - shownW, h, 0, 0, 1, h);
        }
        if (h > shownH)
        {
            const auto row = image.getClippedImage ({ 0, shownH - 1, w, 1 }).createCopy();
            g.drawImage (row, 0, shownH, w, h - shownH, 0, 0, w, 1);
        }
    });
    return image;
}

// A small mute or solo button: frame 0 dark, frame 1 lit.
Image drawChannelButton (const Fonts& fonts, int width, const char* letter, Colour light, int k)
{
    Image image = makePicture (width, 22, k);
    Graphics g (image);
    usePanelPixels (g, k);
    for (int frame = 0; frame < 2; ++frame)
    {
        const bool lit = frame == 1;
        const auto body = Rectangle<float> (0.5f, 11.0f * (float) frame + 0.5f, (float) width - 1.0f, 10.0f);
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillRoundedRectangle (body, 2.0f);
        const auto cap = body.reduced (1.0f);
        if (lit)
            g.setGradientFill (juce::ColourGradient (light.brighter (0.25f), 0.0f, cap.getY(), light.darker (0.35f), 0.0f, cap.getBottom(), false));
        else
            g.setGradientFill (juce::ColourGradient (Colour (0xff4a4f58), 0.0f, cap.getY(), Colour (0xff30343b), 0.0f, cap.getBottom(), false));
        g.fillRoundedRectangle (cap, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.45f : 0.18f));
        g.fillRect (cap.getX() + 1.0f, cap.getY(), cap.getWidth() - 2.0f, 1.0f);

        g.setColour (lit ? light.darker (2.5f) : lettering);
        drawPixelText (g, fonts, letter, (float) width * 0.5f, 11 * frame + 8, Align::centre);
    }
    return image;
}

//==============================================================================
// Start-up animation: the LCD's dot matrix powers up, tests its dots, draws a
// wave across, wipes in the name and types the subtitle under it.

constexpr int splashFrames = 61;
constexpr int splashWidth = 420;
constexpr int splashHeight = 66;
constexpr int dotPitch = 3;
constexpr int dotsAcross = splashWidth / dotPitch; // 140
constexpr int dotsDown = 21;                       // rows the display shows (63 of the 66 pixels)

using DotField = std::vector<float>; // brightness 0..1 per dot, row by row

// Renders text with the pixel font into dots: one font dot per LCD dot.
DotField textDots (const Fonts& fonts, const juce::String& text, int dotSize, int baselineRow, int visibleChars = -1)
{
    Image mask (Image::SingleChannel, dotsAcross, dotsDown, true);
    {
        Graphics g (mask);
        g.setColour (juce::Colours::white);
        const auto shown = visibleChars < 0 ? text : text.substring (0, visibleChars);
        const auto font = fonts.pixelFont (dotSize);
        const float width = font.getStringWidthFloat (text) - (float) dotSize;
        g.setFont (font);
        g.drawSingleLineText (shown, juce::roundToInt (((float) dotsAcross - width) * 0.5f), baselineRow);
    }
    DotField dots ((size_t) (dotsAcross * dotsDown));
    for (int y = 0; y < dotsDown; ++y)
        for (int x = 0; x < dotsAcross; ++x)
            dots[(size_t) (y * dotsAcross + x)] = mask.getPixelAt (x, y).getAlpha() > 127 ? 1.0f : 0.0f;
    return dots;
}

// The column just right of the last character typed so far.
int typedColumn (const Fonts& fonts, const juce::String& text, int chars)
{
    const auto font = fonts.pixelFont (1);
    const float width = font.getStringWidthFloat (text) - 1.0f;
    const int start = juce::roundToInt (((float) dotsAcross - width) * 0.5f);
    return start + juce::roundToInt (font.getStringWidthFloat (text.substring (0, chars)));
}

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

Image drawSplash (const Fonts& fonts)
{
    const juce::String name ("CORVANE");
    const juce::String subtitle ("VGM PLAYER");
    const auto logo = textDots (fonts, name, 2, 12);
    const auto subtitleFull = textDots (fonts, subtitle, 1, 19);
    int logoLeft = dotsAcross;
    int logoRight = 0;
    for (int y = 0; y < dotsDown; ++y)
        for (int x = 0; x < dotsAcross; ++x)
            if (logo[(size_t) (y * dotsAcross + x)] > 0.0f)
            {
                logoLeft = juce::jmin (logoLeft, x);
                logoRight = juce::jmax (logoRight, x);
            }

    Image strip (Image::ARGB, splashWidth, splashHeight * splashFrames, true);
    Graphics g (strip);
    for (int f = 0; f < splashFrames; ++f)
    {
        DotField dots ((size_t) (dotsAcross * dotsDown), 0.0f);
        auto at = [&dots] (int x, int y) -> float& { return dots[(size_t) (y * dotsAcross + x)]; };

        // Frames 3 to 5: every dot on, as a display tests itself, then off.
        if (f >= 3 && f <= 5)
            std::fill (dots.begin(), dots.end(), f == 5 ? 0.5f : 1.0f);

        // Frames 6 to 23: a decaying wave is traced from left to right like a
        // scope beam, then fades out.
        if (f >= 6 && f <= 23)
        {
            const float head = (float) dotsAcross * clamp01 ((float) (f - 6) / 12.0f);
            const float fade = 1.0f - clamp01 ((float) (f - 18) / 5.0f);
            int previous = -1;
            for (int x = 0; x < (int) head; ++x)
            {
                const float t = (float) x / (float) dotsAcross;
                const float wave = std::sin (2.0f * pi * 4.0f * t) * std::exp (-2.2f * t);
                const int y = juce::roundToInt (10.0f - 8.0f * wave);
                // Brightest at the head, dimmer along the tail.
                const float glow = fade * (0.4f + 0.6f * clamp01 (1.0f - (head - (float) x) / 50.0f));
                const int from = previous < 0 ? y : juce::jmin (previous, y);
                const int to = previous < 0 ? y : juce::jmax (previous, y);
                for (int yy = from; yy <= to; ++yy)
                    at (x, yy) = juce::jmax (at (x, yy), glow);
                previous = y;
            }
        }

        // Frames 22 to 35: a scan bar wipes the name in from the left.
        if (f >= 22)
        {
            const float progress = clamp01 ((float) (f - 22) / 13.0f);
            const int edge = logoLeft + juce::roundToInt ((float) (logoRight + 2 - logoLeft) * progress);
            for (int y = 0; y < dotsDown; ++y)
                for (int x = 0; x < edge; ++x)
                    at (x, y) = juce::jmax (at (x, y), logo[(size_t) (y * dotsAcross + x)]);
            if (progress < 1.0f && edge < dotsAcross)
                for (int y = 1; y <= 12; ++y)
                    at (edge, y) = juce::jmax (at (edge, y), 0.6f);
        }

        // Frames 38 to 47: the subtitle is typed, then a cursor blinks.
        if (f >= 38)
        {
            const int chars = juce::jmin (subtitle.length(), f - 37);
            const auto typed = chars == subtitle.length() ? subtitleFull : textDots (fonts, subtitle, 1, 19, chars);
            for (size_t i = 0; i < dots.size(); ++i)
                dots[i] = juce::jmax (dots[i], typed[i]);
            const bool cursorOn = chars < subtitle.length() || (f / 4) % 2 == 0;
            if (cursorOn)
            {
                const int x0 = typedColumn (fonts, subtitle, chars) + (chars < subtitle.length() ? 0 : 1);
                for (int y = 14; y <= 18; ++y)
                    for (int x = x0; x < x0 + 4 && x < dotsAcross; ++x)
                        at (x, y) = 1.0f;
            }
        }

        Graphics::ScopedSaveState state (g);
        g.setOrigin (0, f * splashHeight);
        g.reduceClipRegion (0, 0, splashWidth, splashHeight);

        // Frames 0 to 2: the backlight warms up.
        if (f < 3)
        {
            g.setColour (juce::Colours::black.withAlpha (0.8f - 0.25f * (float) f));
            g.fillAll();
        }
        for (int y = 0; y < dotsDown; ++y)
            for (int x = 0; x < dotsAcross; ++x)
            {
                // Unlit dots stay faintly visible, as on a real dot matrix.
                const float level = 0.07f + 0.93f * at (x, y);
                g.setColour (juce::Colours::white.withAlpha (f < 3 ? 0.03f : level));
                g.fillRect (x * dotPitch, y * dotPitch, dotPitch - 1, dotPitch - 1);
            }
    }
    return strip;
}

//==============================================================================

// The application icon at `size` pixels square: a dark aluminium tile with a
// blue LCD window showing one period of an FM waveform, and a knob below it.
// Everything scales with the size; below 32 pixels the knob is left out so
// the waveform stays readable.
Image drawIcon (int size)
{
    Image image (Image::ARGB, size, size, true);
    Graphics g (image);
    const float s = (float) size;
    const auto tile = Rectangle<float> (0, 0, s, s).reduced (s * 0.04f);
    const float corner = s * 0.18f;

    g.setGradientFill (juce::ColourGradient (metal.brighter (0.35f), tile.getX(), tile.getY(), metal.darker (0.45f),
                                             tile.getX(), tile.getBottom(), false));
    g.fillRoundedRectangle (tile, corner);
    g.setColour (lettering.withAlpha (0.55f));
    g.drawRoundedRectangle (tile.reduced (s * 0.01f), corner, juce::jmax (1.0f, s * 0.015f));

    const bool withKnob = size >= 32;
    auto lcd = tile.reduced (s * 0.12f);
    if (withKnob)
        lcd = lcd.withHeight (lcd.getHeight() * 0.56f);
    g.setColour (recess);
    g.fillRoundedRectangle (lcd.expanded (s * 0.02f), s * 0.05f);
    g.setGradientFill (juce::ColourGradient (lcdTop, lcd.getX(), lcd.getY(), lcdBottom, lcd.getX(), lcd.getBottom(), false));
    g.fillRoundedRectangle (lcd, s * 0.04f);

    // An operator with feedback: a sine bent by its own output.
    Path wave;
    const int points = juce::jmax (24, size);
    for (int i = 0; i <= points; ++i)
    {
        const float t = (float) i / (float) points;
        const float phase = 2.0f * pi * t;
        const float y = std::sin (phase + 0.9f * std::sin (phase));
        const Point<float> p (lcd.getX() + lcd.getWidth() * (0.08f + 0.84f * t), lcd.getCentreY() - y * lcd.getHeight() * 0.32f);
        if (i == 0)
            wave.startNewSubPath (p);
        else
            wave.lineTo (p);
    }
    g.setColour (juce::Colours::white);
    g.strokePath (wave, juce::PathStrokeType (juce::jmax (1.0f, s * 0.045f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    if (withKnob)
    {
        const Point<float> centre (tile.getCentreX(), tile.getY() + tile.getHeight() * 0.79f);
        const float radius = s * 0.12f;
        g.setGradientFill (juce::ColourGradient (metal.brighter (0.8f), centre.x, centre.y - radius, metal.darker (0.6f),
                                                 centre.x, centre.y + radius, false));
        g.fillEllipse (Rectangle<float> (radius * 2, radius * 2).withCentre (centre));
        g.setColour (ledAmber);
        g.drawLine (juce::Line<float> (centre, polar (centre, radius * 0.8f, -0.75f * pi)), juce::jmax (1.0f, s * 0.025f));
    }
    return image;
}

bool writePng (const Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

} // namespace

// Writes the icon at the sizes the desktop's hicolor theme uses, as
// ICONS_DIR/<size>.png.
int writeIcons (const juce::File& dir)
{
    dir.createDirectory();
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 })
    {
        const auto file = dir.getChildFile (juce::String (size) + ".png");
        if (! writePng (drawIcon (size), file))
        {
            std::fprintf (stderr, "corvane-make-art: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}

int main (int argc, char* argv[])
{
    if (argc == 3 && juce::String (argv[1]) == "--icons")
        return writeIcons (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (argc != 2)
    {
        std::fputs ("usage: corvane-make-art ASSETS_DIR\n", stderr);
        return 2;
    }
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File letteringFile (CORVANE_LETTERING_FONT);
    const auto titleFile = dir.getChildFile ("IBM3270-Regular.ttf");
    Fonts fonts;
    fonts.pixel = loadTypeface (letteringFile);
    fonts.title = loadTypeface (titleFile);
    for (const auto& [typeface, file] : { std::make_pair (fonts.pixel, letteringFile), std::make_pair (fonts.title, titleFile) })
        if (typeface == nullptr)
        {
            std::fprintf (stderr, "corvane-make-art: cannot read the font %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

    std::vector<std::pair<juce::String, Image>> pictures;
    for (int k = 1; k <= 3; ++k)
    {
        // NAME.png, NAME@2x.png, NAME@3x.png
        const juce::String suffix = k == 1 ? juce::String (".png") : "@" + juce::String (k) + "x.png";
        pictures.emplace_back ("panel" + suffix, drawPanel (fonts, k));
        pictures.emplace_back ("volume_knob" + suffix, drawKnobStrip ({ 41, 51, { 20.5f, 23.0f }, 16.0f, 11.5f, 30 }, k));
        pictures.emplace_back ("speed_knob" + suffix, drawKnobStrip ({ 32, 36, { 16.0f, 14.0f }, 12.0f, 8.5f, 24 }, k));
        pictures.emplace_back ("open_button" + suffix, drawKeyStrip (42, 42, ejectSymbol ({}), ledWhite, 11, k));
        pictures.emplace_back ("export_button" + suffix, drawKeyStrip (31, 31, recordSymbol ({}), ledRed, 12, k));
        pictures.emplace_back ("play_button" + suffix, drawKeyStrip (41, 41, playSymbol ({}), ledGreen, 13, k));
        pictures.emplace_back ("pause_button" + suffix, drawKeyStrip (42, 41, pauseSymbol ({}), ledAmber, 14, k));
        pictures.emplace_back ("stop_button" + suffix, drawKeyStrip (41, 41, stopSymbol ({}), ledWhite, 15, k));

        // Per channel, in channel order: name, scope width, mute and solo widths.
        struct StripPictures
        {
            const char* name;
            bool fm;
            int scopeWidth;
            int muteWidth;
            int soloWidth;
        };
        const std::array<StripPictures, 10> strips { {
            { "fm1", true, 66, 16, 16 },
            { "fm2", true, 66, 17, 16 },
            { "fm3", true, 67, 17, 15 },
            { "fm4", true, 67, 16, 16 },
            { "fm5", true, 66, 16, 16 },
            { "fm6", true, 66, 17, 16 },
            { "psg1", false, 66, 17, 16 },
            { "psg2", false, 67, 17, 15 },
            { "psg3", false, 67, 16, 16 },
            { "noise", false, 66, 16, 16 },
        } };
        int seed = 100;
        for (const auto& s : strips)
        {
            const juce::String name (s.name);
            // The strips show 66 columns; an FM strip also cuts off the scope's last row.
            const int height = s.fm ? 45 : 22;
            pictures.emplace_back ("scope_" + name + suffix, drawScope (s.scopeWidth, height, 66, s.fm ? 44 : 22, seed++, k));
            pictures.emplace_back ("mute_" + name + suffix, drawChannelButton (fonts, s.muteWidth, "M", ledRed, k));
            pictures.emplace_back ("solo_" + name + suffix, drawChannelButton (fonts, s.soloWidth, "S", ledAmber, k));
        }
    }
    pictures.emplace_back ("splash.png", drawSplash (fonts));

    for (const auto& [fileName, image] : pictures)
    {
        const auto file = dir.getChildFile (fileName);
        if (! writePng (image, file))
        {
            std::fprintf (stderr, "corvane-make-art: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%-24s %4d x %-5d %8lld bytes\n", fileName.toRawUTF8(), image.getWidth(), image.getHeight(), (long long) file.getSize());
    }
    return 0;
}

#include "GUI/PlaybackSettingsPage.h"

#include "GUI/LCDStyle.h"

#include <cmath>

namespace
{
constexpr int top = 2;
constexpr int columnLeft[] = { 6, 176 };
constexpr int columnWidth = 164;
// The name takes the first 84 pixels of a line; the down arrow starts right after it and the up
// arrow ends at the line's right edge.
constexpr int nameWidth = 84;
constexpr int arrowWidth = 14;

// Fade and pause move in half seconds. A value between two steps (written
// into the settings file by hand) goes to the next step in that direction.
double halfSecondStep (double value, int direction, double low, double high)
{
    // Works in half seconds, so 1.5 s becomes 3 halves.
    const double halves = value * 2.0;
    // The 1e-9 keeps a value already on a step from rounding onto itself: 3 halves steps up to 4
    // and down to 2, while 1.3 s (2.6 halves) steps up to floor 2.6 + 1 = 3 (1.5 s) and down to
    // ceil 2.6 - 1 = 2 (1.0 s).
    const double next = direction > 0 ? std::floor (halves + 1e-9) + 1.0 : std::ceil (halves - 1e-9) - 1.0;
    // Clamped after stepping, so a step past either end gives the end itself.
    return juce::jlimit (low, high, next / 2.0);
}

// The next of `count` words, round the end.
int around (int index, int direction, int count)
{
    // Adding count before the second modulo keeps a step down from the first word in range: with
    // count 3, (0 - 1) % 3 is -1 in C++, and (-1 + 3) % 3 is 2.
    return ((index + direction) % count + count) % count;
}
} // namespace

PlaybackSettingsPage::PlaybackSettingsPage() : font (LCDStyle::lcdFont())
{
    backButton.addListener (this);
    addAndMakeVisible (backButton);
}

void PlaybackSettingsPage::show (const PlaybackSettings& settings)
{
    // Clamped so that out-of-range values from the settings file are shown and stepped from a
    // legal value.
    values = settings.clamped();
    repaint();
}

void PlaybackSettingsPage::step (int line, int direction)
{
    // The change is made on a copy so that the whole result can be compared with the shown values
    // below.
    auto next = values;
    switch (line)
    {
        case loops:
            next.loops = juce::jlimit (PlaybackSettings::minLoops, PlaybackSettings::maxLoops, values.loops + direction);
            break;
        case fade:
            next.fadeSeconds = halfSecondStep (values.fadeSeconds, direction, PlaybackSettings::minFadeSeconds,
                                               PlaybackSettings::maxFadeSeconds);
            break;
        case pause:
            next.pauseSeconds = halfSecondStep (values.pauseSeconds, direction, PlaybackSettings::minPauseSeconds,
                                                PlaybackSettings::maxPauseSeconds);
            break;
        case repeat:
            next.repeat = (Repeat) around ((int) values.repeat, direction, 3);
            break;
        case shuffle:
            // Either direction flips shuffle.
            next.shuffle = ! values.shuffle;
            break;
        case loudness:
            next.loudness = (LoudnessMode) around ((int) values.loudness, direction, 3);
            break;
        // An unknown line changes neither the selection nor the values.
        default:
            return;
    }
    // The line is lit even when its value is already at an end and nothing else changes.
    select (line);
    // Stepping LOOPS up at maxLoops gives the same settings, so nothing is repainted or reported.
    if (next == values)
        return;
    values = next;
    repaint();
    if (onChange != nullptr)
        onChange (values);
}

void PlaybackSettingsPage::select (int line)
{
    // Lines out of range are ignored, and choosing the lit line again skips the repaint.
    if (line < 0 || line >= lineCount || line == selected)
        return;
    selected = line;
    repaint();
}

juce::String PlaybackSettingsPage::nameOf (int line)
{
    static const char* const names[] = { "LOOPS", "FADE", "PAUSE", "REPEAT", "SHUFFLE", "LOUDNESS" };
    // Any line outside the table gives an empty name.
    return line >= 0 && line < lineCount ? names[line] : "";
}

juce::String PlaybackSettingsPage::valueText (int line) const
{
    static const char* const repeatWords[] = { "OFF", "LIST", "TRACK" };
    static const char* const loudnessWords[] = { "OFF", "TRACK", "ALBUM" };
    switch (line)
    {
        case loops: return juce::String (values.loops);
        // One decimal, so a half-second step shows as "2.5 S".
        case fade: return juce::String (values.fadeSeconds, 1) + " S";
        case pause: return juce::String (values.pauseSeconds, 1) + " S";
        // The enum's integer value picks the word, so the word tables follow the order of the
        // enums.
        case repeat: return repeatWords[(int) values.repeat];
        case shuffle: return values.shuffle ? "ON" : "OFF";
        case loudness: return loudnessWords[(int) values.loudness];
        default: return {};
    }
}

bool PlaybackSettingsPage::handleKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto c = key.getTextCharacter();
    // Up and Down stop at the first and last line instead of going round; select then ignores the
    // unchanged line.
    if (code == juce::KeyPress::upKey)
        select (juce::jmax (0, selected - 1));
    else if (code == juce::KeyPress::downKey)
        select (juce::jmin ((int) lineCount - 1, selected + 1));
    else if (code == juce::KeyPress::leftKey || c == '-')
        step (selected, -1);
    else if (code == juce::KeyPress::rightKey || c == '+' || c == '=')
        step (selected, +1);
    else
        return false;
    return true;
}

juce::Rectangle<int> PlaybackSettingsPage::lineBounds (int line) const
{
    return { columnLeft[line / linesPerColumn], top + (line % linesPerColumn) * lineHeight, columnWidth, lineHeight };
}

juce::Rectangle<int> PlaybackSettingsPage::downBounds (int line) const
{
    const auto r = lineBounds (line);
    return { r.getX() + nameWidth, r.getY(), arrowWidth, r.getHeight() };
}

juce::Rectangle<int> PlaybackSettingsPage::upBounds (int line) const
{
    const auto r = lineBounds (line);
    return { r.getRight() - arrowWidth, r.getY(), arrowWidth, r.getHeight() };
}

void PlaybackSettingsPage::paint (juce::Graphics& g)
{
    g.setFont (font);
    for (int line = 0; line < lineCount; ++line)
    {
        const auto r = lineBounds (line);
        LCDStyle::beginLine (g, r, line == selected);
        const auto down = downBounds (line), up = upBounds (line);
        g.drawText (nameOf (line), r.withRight (down.getX()).reduced (2, 0).translated (0, -1),
                    juce::Justification::centredLeft, true);
        g.drawText ("<", down.translated (0, -1), juce::Justification::centred, false);
        // The value fills the space between the arrows: 164 - 84 - 2 * 14 = 52 pixels.
        g.drawText (valueText (line), juce::Rectangle<int> (down.getRight(), r.getY(), up.getX() - down.getRight(), r.getHeight()).translated (0, -1),
                    juce::Justification::centred, true);
        g.drawText (">", up.translated (0, -1), juce::Justification::centred, false);
    }

    // The page's name, where the list page says which lines it shows.
    g.setColour (LCDStyle::foreground);
    // Fixed to the right of the two columns, from x 348 to four pixels short of the page's right
    // edge.
    g.drawText ("SETTINGS", juce::Rectangle<int> (348, top, getWidth() - 352, lineHeight), juce::Justification::centredTop, true);
}

void PlaybackSettingsPage::resized()
{
    backButton.setBounds (351, 46, 62, 13);
}

void PlaybackSettingsPage::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends over the page does not count as a click.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto p = e.getPosition();
    for (int line = 0; line < lineCount; ++line)
    {
        if (! lineBounds (line).contains (p))
            continue;
        // Left of the down arrow lies the name, which only lights the line; the down arrow steps
        // down, and everything else on the line, the value or the up arrow, steps up.
        if (p.getX() < downBounds (line).getX())
            select (line);
        else
            step (line, downBounds (line).contains (p) ? -1 : +1);
        // The first line hit ends the search; a click between lines or columns does nothing.
        return;
    }
}

void PlaybackSettingsPage::buttonClicked (juce::Button* button)
{
    if (button == &backButton && onBack != nullptr)
        onBack();
}

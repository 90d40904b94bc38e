/*
 * Shows up to four rows of a track list, starting at row `first`, with a "first-last OF count"
 * readout to the right, and turns clicks and wheel notches into choose and scroll actions.
 * setTracks replaces the list and scrolls the current track into view. scrollBy keeps `first`
 * clamped so the last page is as full as the list allows. Names come from the callback only for
 * the rows being painted.
 */
#include "GUI/TrackListPage.h"

#include "GUI/LCDStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int listLeft = 6;
constexpr int listTop = 2;
// Clicks at or right of this x are in the readout and back-button column, so they choose no track.
constexpr int listRight = 344; // the back button's column starts after it
} // namespace

TrackListPage::TrackListPage() : font (LCDStyle::lcdFont())
{
    backButton.addListener (this);
    addAndMakeVisible (backButton);
}

void TrackListPage::setTracks (int trackCount, int currentTrack, std::function<juce::String (int)> names)
{
    count = std::max (trackCount, 0);
    // An out-of-range current track becomes -1, so no row is lit.
    current = currentTrack >= 0 && currentTrack < count ? currentTrack : -1;
    nameOf = std::move (names);
    // Centres a current track that is off screen, e.g. current 10 gives first 8 (rows 8 to 11);
    // the scrollBy (0) after it clamps that to the list.
    if (current >= 0 && (current < first || current >= first + visibleRows))
        first = current - visibleRows / 2;
    scrollBy (0);
    repaint();
}

void TrackListPage::scrollBy (int rows)
{
    // The highest first row that still fills the page: count 10 gives 6 (rows 6 to 9), and count 3
    // gives 0.
    const int last = std::max (count - visibleRows, 0);
    first = std::clamp (first + rows, 0, last);
    repaint();
}

juce::Rectangle<int> TrackListPage::rowBounds (int row) const
{
    return { listLeft, listTop + row * rowHeight, listRight - listLeft, rowHeight };
}

int TrackListPage::trackAt (int y) const
{
    for (int row = 0; row < visibleRows; ++row)
    {
        const auto r = rowBounds (row);
        if (y >= r.getY() && y < r.getBottom())
            return first + row < count ? first + row : -1;
    }
    return -1;
}

juce::String TrackListPage::lineText (int index) const
{
    const auto name = nameOf != nullptr ? nameOf (index) : juce::String();
    // Numbers are padded to the width of the count, at least two digits: count 150 and index 4
    // give "005".
    const int digits = std::max (2, juce::String (count).length());
    return juce::String (index + 1).paddedLeft ('0', digits) + " " + name;
}

void TrackListPage::paint (juce::Graphics& g)
{
    g.setFont (font);
    for (int row = 0; row < visibleRows && first + row < count; ++row)
    {
        const int index = first + row;
        const auto r = rowBounds (row);
        LCDStyle::beginLine (g, r, index == current);
        g.drawText (lineText (index), r.reduced (2, 0).translated (0, -1), juce::Justification::centredLeft, true);
    }

    // Where the lines shown lie in the list, above the back button.
    if (count > 0)
    {
        g.setColour (LCDStyle::foreground);
        // E.g. first 6 and count 8 show "7-8 OF 8"; the upper figure stops at the count.
        const auto shown = juce::String (first + 1) + "-" + juce::String (std::min (first + visibleRows, count)) + " OF "
                           + juce::String (count);
        g.drawText (shown, juce::Rectangle<int> (listRight + 4, listTop, getWidth() - listRight - 8, rowHeight),
                    juce::Justification::centredTop, true);
    }
}

void TrackListPage::resized()
{
    backButton.setBounds (351, 46, 62, 13);
}

void TrackListPage::mouseUp (const juce::MouseEvent& e)
{
    // A press that ended in a drag chooses nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const int index = trackAt (e.getPosition().getY());
    if (index >= 0 && e.getPosition().getX() < listRight && onChoose != nullptr)
        onChoose (index);
}

void TrackListPage::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One line per wheel notch (the framework reports a notch as 50/256 on
    // X11); a smooth wheel's small steps add up.
    wheelCarry -= wheel.deltaY * 256.0f / 50.0f;
    // Truncation toward zero keeps the fractional remainder in wheelCarry. One notch down (deltaY
    // -50/256) adds +1 and scrolls one row down the list.
    const auto rows = (int) std::trunc (wheelCarry);
    if (rows != 0)
    {
        wheelCarry -= (float) rows;
        scrollBy (rows);
    }
}

void TrackListPage::buttonClicked (juce::Button* button)
{
    if (button == &backButton && onBack != nullptr)
        onBack();
}

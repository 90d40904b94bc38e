#include "GUI/TimeBar.h"

#include "Engine/PlayerControl.h"
#include "GUI/LCDStyle.h"

void TimeBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (LCDStyle::foreground);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    drawnMarker = markerPosition();
    const float x = w * drawnMarker;
    const float r = h / 2.0f;
    juce::Path diamond;
    diamond.startNewSubPath (x, 0.0f);
    diamond.lineTo (x + r, r);
    diamond.lineTo (x, 2.0f * r);
    diamond.lineTo (x - r, r);
    diamond.closeSubPath();
    g.fillPath (diamond);
}

float TimeBar::markerPosition() const
{
    return (dragging || seekPending) ? seekPosition : playPosition;
}

bool TimeBar::repaintIfMoved()
{
    const float at = markerPosition();
    if (at == drawnMarker)
        return false;
    drawnMarker = at;
    repaint();
    return true;
}

float TimeBar::fractionAt (const juce::MouseEvent& e) const
{
    return e.position.x / (float) getWidth();
}

void TimeBar::mouseDown (const juce::MouseEvent&)
{
    // Only a press that begins while a song is loaded starts a gesture. The
    // press itself leaves the marker where it is: the requested position
    // starts at the marker's, so the marker does not jump to an old request
    // before the first drag.
    if (player.song() == nullptr)
        return;
    seekPosition = markerPosition();
    dragging = true;
}

void TimeBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    seekPosition = juce::jlimit (0.0f, 1.0f, fractionAt (e));
    repaint();
}

void TimeBar::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Not limited: a release past the right end asks for more than the whole
    // song (the song's end), past the left end for a negative time (the song
    // restarts).
    seekPosition = fractionAt (e);
    sendActionMessage ("seek");
    dragging = false;
    seekPending = true;
    repaint();
}

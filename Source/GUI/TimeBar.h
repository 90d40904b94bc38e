#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PlayerControl;

#include <limits>

// The song-position bar: an outline with a diamond marker. Dragging it asks
// for a seek: on release the bar broadcasts "seek" and its listener reads
// `seekPosition`. The marker shows the requested position from the first drag
// until the owner sees the stream arrive there and clears `seekPending`.
// Gestures do nothing while the player has no song.
class TimeBar : public juce::Component,
                public juce::ActionBroadcaster
{
public:
    explicit TimeBar (const PlayerControl& engine) : player (engine) {}

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Where the marker is drawn, as a fraction of the song.
    float markerPosition() const;

    // Repaints the bar when the marker is to be drawn elsewhere than it was
    // last drawn (or asked to be); says whether it did.
    bool repaintIfMoved();

    bool dragging = false;
    bool seekPending = false;
    float seekPosition = 0.0f; // 0..1 while dragging; outside after a release beyond an end
    float playPosition = 0.0f; // written by the owner

private:
    // Gestures do nothing while this engine has no song.
    const PlayerControl& player;

    float fractionAt (const juce::MouseEvent& e) const;

    // Where the marker was last drawn, or a repaint asked to draw it; none yet.
    float drawnMarker = std::numeric_limits<float>::quiet_NaN();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeBar)
};

#pragma once

#include "GUI/LCDButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The LCD's list page: the tracks of the list, four lines at a time, the
// current one shown as a lit line, and a "back" button to the track page. A
// click on a line chooses that track; the mouse wheel scrolls the lines.
// Track names are asked for only for the lines on show, so a long list costs
// nothing until it is scrolled. Message thread only.
class TrackListPage : public juce::Component,
                      public juce::Button::Listener
{
public:
    static constexpr int visibleRows = 4;
    static constexpr int rowHeight = 13;

    TrackListPage();

    // The list: `count` tracks, `current` lit (-1: none), each line's name
    // from `nameOf`. Scrolls so that the current track shows.
    void setTracks (int count, int current, std::function<juce::String (int)> nameOf);

    // The track a click chose, by its place in the list.
    std::function<void (int)> onChoose;
    // The back button was clicked.
    std::function<void()> onBack;

    // The track on the line at `y`, or -1 when no track is there.
    int trackAt (int y) const;
    // "03 Harbour Lights": the line shown for a track.
    juce::String lineText (int index) const;
    // Moves the first line shown by `rows` (clamped to the list).
    void scrollBy (int rows);

    int trackCount() const { return count; }
    int firstShown() const { return first; }
    int currentTrack() const { return current; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void buttonClicked (juce::Button* button) override;

    juce::Font font;
    LCDButton backButton { "back" };

private:
    juce::Rectangle<int> rowBounds (int row) const;

    int count = 0;
    int current = -1;
    int first = 0;
    float wheelCarry = 0;
    std::function<juce::String (int)> nameOf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackListPage)
};

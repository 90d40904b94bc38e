#pragma once

#include "GUI/LCDButton.h"
#include "Library/PlaybackSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The LCD's settings page: how a list of tracks is played. Six lines in two
// columns (loops, fade and pause; repeat, shuffle and loudness), each a name
// and a value between a "<" and a ">", and a "back" button to the track page,
// as on the list page. A click on "<" or ">" (or on the value, which steps it
// up) changes the value; a click on the name lights the line. The keys work
// on the lit line: Up and Down choose the line, Left and Right (or - and +)
// change its value. Numbers stop at their ends; words go round. Message
// thread only.
class PlaybackSettingsPage : public juce::Component,
                             public juce::Button::Listener
{
public:
    enum Line
    {
        loops,
        fade,
        pause,
        repeat,
        shuffle,
        loudness,
        lineCount
    };
    static constexpr int linesPerColumn = 3;
    static constexpr int lineHeight = 13;

    PlaybackSettingsPage();

    // The values shown; nothing is reported.
    void show (const PlaybackSettings& settings);
    const PlaybackSettings& shown() const { return values; }

    // Moves `line`'s value one step up (+1) or down (-1), shows it and
    // reports the new settings.
    void step (int line, int direction);

    void select (int line);
    int selectedLine() const { return selected; }

    // "LOOPS", "FADE"...; "2", "2.0 S", "OFF"...
    static juce::String nameOf (int line);
    juce::String valueText (int line) const;

    // The keys of the page (see the class comment); false for any other key.
    bool handleKey (const juce::KeyPress& key);

    // A value changed, with all the settings as they now are.
    std::function<void (const PlaybackSettings&)> onChange;
    // The back button was clicked.
    std::function<void()> onBack;

    // Where each part of a line lies, in the page's coordinates.
    juce::Rectangle<int> lineBounds (int line) const;
    juce::Rectangle<int> downBounds (int line) const;
    juce::Rectangle<int> upBounds (int line) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button* button) override;

    juce::Font font;
    LCDButton backButton { "back" };

private:
    PlaybackSettings values;
    int selected = loops;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackSettingsPage)
};

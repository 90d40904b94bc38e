#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// Puts on screen what the player's windows were asked to repaint, at times
// the player chooses, instead of the framework's own refresh timer.
//
// On Linux the framework gives each window a timer at the screen's refresh
// rate (100 Hz when the screen gives none, as under Xvfb) that wakes the
// player for as long as the window exists, to paint whatever was asked since
// the last tick. An idle player then spends about a percent of a core on
// waking up to find nothing to paint. While a pump exists, windows made
// from then on get no such timer (the screens' refresh rates read as below
// zero to the framework, for which it leaves the timer stopped), and the
// pump paints instead:
//   - at the screen's rate while the user works with a window (a mouse
//     event or a key within the last second) or while another of the
//     player's windows (a dialog, a menu) is showing;
//   - a few times a second otherwise, so that what other causes ask (a
//     window uncovered, the media controls turning the volume) still shows
//     soon;
//   - at once when asked (paintNow), as the panel does after each of its
//     refreshes while a song plays.
// Painting the pending area earlier or later changes when pixels appear,
// never which. When the framework learns the screens anew (a change of
// screen or of scale), a window moved afterwards gets its timer back: it is
// then painted by both, as without a pump.
class RepaintPump : private juce::Timer,
                    private juce::MouseListener,
                    private juce::KeyListener
{
public:
    // Make it before the windows it is to paint, delete it after them.
    RepaintPump();
    ~RepaintPump() override;

    // Follows the mouse and the keys in this window and everything in it,
    // for as long as both exist.
    void watch (juce::Component& window);

    // Paints what every window of the player was asked to repaint, now.
    static void paintNow();

    // What the pump's timer runs at now, in ticks a second (for tests).
    int ticksPerSecond() const { return rate; }

    static constexpr int quietTicksPerSecond = 5;
    static constexpr int busyMs = 1000;

private:
    void timerCallback() override;
    void inputSeen();
    bool busy() const;
    void runAt (int ticks);

    void mouseMove (const juce::MouseEvent&) override { inputSeen(); }
    void mouseEnter (const juce::MouseEvent&) override { inputSeen(); }
    void mouseExit (const juce::MouseEvent&) override { inputSeen(); }
    void mouseDown (const juce::MouseEvent&) override { inputSeen(); }
    void mouseDrag (const juce::MouseEvent&) override { inputSeen(); }
    void mouseUp (const juce::MouseEvent&) override { inputSeen(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { inputSeen(); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { inputSeen(); return false; }
    bool keyStateChanged (bool, juce::Component*) override { inputSeen(); return false; }

    // The screens' refresh rates as the framework had them, restored when
    // the pump goes.
    std::vector<std::optional<double>> screenRates;
    int busyTicksPerSecond = 60;
    int rate = 0;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    // Set at the start to a second before it: no input yet.
    juce::uint32 lastInputMs = 0;

    JUCE_DECLARE_NON_COPYABLE (RepaintPump)
};

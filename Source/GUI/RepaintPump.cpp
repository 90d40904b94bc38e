// The window system's own calls, to take in the notices that earlier
// paints reached the screen, as the framework does before it paints.
// (The framework reads this on Linux and BSD only.)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "GUI/RepaintPump.h"

#include <algorithm>
#include <cmath>

namespace
{
// The framework reads a screen's refresh rate when it makes or moves a
// window; it starts the window's timer at that rate, at 100 Hz where there is
// none, and leaves it stopped for a rate that rounds below zero.
constexpr double noWindowTimer = -1.0;

juce::Array<juce::Displays::Display>& screens()
{
    // The framework hands its list of screens out read-only but keeps it as a
    // plain value of its own; the pump changes only the refresh rates in it,
    // which nothing else of the framework reads.
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
}
} // namespace

RepaintPump::RepaintPump()
{
    int fastest = 0;
    for (auto& screen : screens())
    {
        screenRates.push_back (screen.verticalFrequencyHz);
        if (screen.verticalFrequencyHz.has_value() && std::isfinite (*screen.verticalFrequencyHz))
            fastest = std::max (fastest, (int) std::lround (*screen.verticalFrequencyHz));
        screen.verticalFrequencyHz = noWindowTimer;
    }
    // A screen that gives no rate (or an odd one) is painted at a usual one.
    busyTicksPerSecond = fastest >= 30 && fastest <= 240 ? fastest : 60;
    lastInputMs = juce::Time::getMillisecondCounter() - (juce::uint32) busyMs;
    runAt (quietTicksPerSecond);
}

RepaintPump::~RepaintPump()
{
    stopTimer();
    for (auto& window : watched)
        if (window != nullptr)
        {
            window->removeMouseListener (this);
            window->removeKeyListener (this);
        }
    // Windows made from now on get the framework's timer again.
    auto& list = screens();
    if ((size_t) list.size() == screenRates.size())
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).verticalFrequencyHz == std::optional<double> (noWindowTimer))
                list.getReference (i).verticalFrequencyHz = screenRates[(size_t) i];
}

void RepaintPump::watch (juce::Component& window)
{
    window.addMouseListener (this, true);
    window.addKeyListener (this);
    watched.emplace_back (&window);
}

void RepaintPump::paintNow()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
        {
#if JUCE_LINUX || JUCE_BSD
            juce::XWindowSystem::getInstance()->processPendingPaintsForWindow ((::Window) peer->getNativeHandle());
#endif
            peer->performAnyPendingRepaintsNow();
        }
}

void RepaintPump::inputSeen()
{
    lastInputMs = juce::Time::getMillisecondCounter();
    runAt (busyTicksPerSecond);
}

bool RepaintPump::busy() const
{
    if (juce::Time::getMillisecondCounter() - lastInputMs < (juce::uint32) busyMs)
        return true;
    // A dialog or a menu of the player's is showing: it follows the mouse and
    // the keys itself, unseen by the pump.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
        {
            auto& c = peer->getComponent();
            const bool isWatched = std::any_of (watched.begin(), watched.end(),
                                                [&] (const auto& w) { return w.getComponent() == &c; });
            if (! isWatched && c.isVisible())
                return true;
        }
    return false;
}

void RepaintPump::timerCallback()
{
    paintNow();
    runAt (busy() ? busyTicksPerSecond : quietTicksPerSecond);
}

void RepaintPump::runAt (int ticks)
{
    if (rate == ticks)
        return;
    rate = ticks;
    startTimerHz (ticks);
}

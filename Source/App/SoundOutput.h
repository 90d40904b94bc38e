#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

// The player's hold on its audio output device.
//
// Until start() it keeps nothing (a panel built by a test renders by hand).
// From then on it opens the device, on the message thread, whenever it is
// asked to and the device is not open, and it notices a device that fails
// while open. A failing device may not say so: ALSA's device ends its thread
// on a write error without a word, so the sign of a failure is that the
// audio callback stops coming. The audio thread counts its blocks, and a
// watch on the message thread closes the device once the count has stood
// still for stallMs. Released while nothing plays, the device is closed and
// nothing is watched until it is opened again.
class SoundOutput
{
public:
    SoundOutput();

    // Open the device, returning nothing or the cause of the failure in the
    // sound system's words; close it. Message thread.
    std::function<juce::String()> openDevice;
    std::function<void()> closeDevice;
    // Milliseconds on a steady clock.
    std::function<uint32_t()> clock;

    // How long the callback may stay away before the device counts as failed.
    // Longer than any wait of a working device, short enough that a failure
    // is seen while the user still wonders about it.
    static constexpr uint32_t stallMs = 3000;
    // Looks further apart than this (the process was stopped, the machine
    // slept, the message thread was busy) start the stall's count again:
    // the device's thread gets the whole stall to come back too.
    static constexpr uint32_t longestLookGapMs = 1000;

    bool isStarted() const { return state != State::unused; }
    bool isOpen() const { return state == State::open; }

    // Keeps the device from now on and opens it; returns what open() does.
    juce::String start();
    // Opens the device unless it is open or not kept at all. Empty when the
    // device is open (or not kept) afterwards, otherwise the cause.
    juce::String open();
    // The owner closed the device for good (shut-down): nothing is watched.
    void stop();
    // Nothing plays for now: closes an open device without counting a
    // failure (an idle device still wakes its thread for every block of
    // silence it writes). The next open() opens it again.
    void release();

    // Audio thread, once per block: nothing else happens there.
    void blockRendered() noexcept { blocks.fetch_add (1, std::memory_order_relaxed); }

    // The watch, a few times a second on the message thread. True when the
    // open device has not called back for stallMs; it has been closed then,
    // and the next open() tries it again.
    bool checkStalled();

private:
    enum class State
    {
        unused,
        open,
        closed
    };

    void restartWatch();

    State state = State::unused;
    std::atomic<uint64_t> blocks { 0 };
    uint64_t blocksSeen = 0;
    uint32_t lastProgressMs = 0, lastLookMs = 0;
};

/*
 * Keeps the output device in one of three states: unused until start(), then open or closed, with
 * open() calling openDevice and release() or a detected stall calling closeDevice. The audio
 * thread only bumps an atomic block count. checkStalled, on the message thread, compares that
 * count with the one it saw last and closes the device once the count has stood still for stallMs.
 */
#include "App/SoundOutput.h"

SoundOutput::SoundOutput()
    : clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

juce::String SoundOutput::start()
{
    if (state == State::unused)
        state = State::closed;
    return open();
}

juce::String SoundOutput::open()
{
    if (state != State::closed)
        return {};
    const auto error = openDevice != nullptr ? openDevice() : juce::String ("nothing to open");
    if (error.isNotEmpty())
        return error;
    state = State::open;
    restartWatch();
    return {};
}

void SoundOutput::stop()
{
    state = State::unused;
}

void SoundOutput::release()
{
    if (state != State::open)
        return;
    state = State::closed;
    if (closeDevice != nullptr)
        closeDevice();
}

bool SoundOutput::checkStalled()
{
    if (state != State::open)
        return false;
    const auto now = clock();
    const auto count = blocks.load (std::memory_order_relaxed);
    // A long gap between looks counts as progress: looks at 0 and 5000 ms reset lastProgressMs to
    // 5000, so closing needs a still count until 8000.
    const bool lookedLately = now - lastLookMs <= longestLookGapMs;
    lastLookMs = now;
    if (count != blocksSeen || ! lookedLately)
    {
        blocksSeen = count;
        lastProgressMs = now;
        return false;
    }
    if (now - lastProgressMs < stallMs)
        return false;
    state = State::closed;
    if (closeDevice != nullptr)
        closeDevice();
    return true;
}

void SoundOutput::restartWatch()
{
    blocksSeen = blocks.load (std::memory_order_relaxed);
    lastProgressMs = lastLookMs = clock();
}

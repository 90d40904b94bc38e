#pragma once

#include <cstdint>

// The automatic end of a song that would otherwise loop for ever: once the
// song has looped back `loopsToRender` times, a linear fade to silence over
// `fadeDuration` seconds of chip time; a song without a loop ends at its
// last command. The audio export renders every song to this end, and album
// playback ends each track by it before the next one starts.
struct SongEnd
{
    uint32_t loopsToRender = 2;
    double fadeStep = 1.0; // gain lost per chip cycle while fading

    // The rule for a fade of `fadeDuration` seconds at `chipRate` cycles a
    // second; without a fade the gain drops at once.
    static SongEnd rule (uint32_t loopsToRender, double chipRate, double fadeDuration)
    {
        return { loopsToRender, fadeDuration > 0 ? 1.0 / (chipRate * fadeDuration) : 1.0 };
    }

    // After each chip cycle, given the song's loop count and end flag: the
    // loop limit starts the fade, the fade runs down to silence, and the end
    // of a song without loop silences it at once. `done` is set when the
    // song has ended; `gain` is what the next cycle's samples are scaled by.
    void afterCycle (uint32_t loopCount, bool finished, double& gain, bool& fading, bool& done) const
    {
        if (loopCount >= loopsToRender)
            fading = true;
        if (fading)
        {
            gain -= fadeStep;
            if (gain <= 0)
            {
                gain = 0;
                fading = false;
                done = true;
            }
        }
        if (finished)
        {
            gain = 0;
            fading = false;
            done = true;
        }
    }
};

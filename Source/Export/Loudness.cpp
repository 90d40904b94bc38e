#include "Export/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
};

namespace
{
// Integrated loudness, loudness range, and both peaks. The block energies
// are kept in a list (not the histogram), so the integrated figure is exact;
// a song of ten minutes keeps about 6000 of them per measure.
constexpr int measures = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

double orSilence (double lufs)
{
    return std::isfinite (lufs) ? std::max (lufs, -70.0) : -70.0;
}
} // namespace

LoudnessMeter::LoudnessMeter (uint32_t sampleRate)
{
    if (auto* meter = ebur128_init (2, sampleRate, measures))
        state = new State { meter };
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state->meter);
    delete state;
}

void LoudnessMeter::addFrames (const float* left, const float* right, int numFrames)
{
    if (state == nullptr || numFrames <= 0)
        return;
    interleaved.resize ((size_t) numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        interleaved[2 * (size_t) i] = left[i];
        interleaved[2 * (size_t) i + 1] = right[i];
    }
    ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) numFrames);
}

LoudnessResult LoudnessMeter::result() const
{
    return combined ({ this });
}

LoudnessResult LoudnessMeter::combined (const std::vector<const LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    LoudnessResult r;
    for (const auto* m : meters)
    {
        if (m == nullptr || m->state == nullptr)
            continue;
        states.push_back (m->state->meter);
        for (unsigned int channel = 0; channel < 2; ++channel)
        {
            double peak = 0;
            if (ebur128_true_peak (m->state->meter, channel, &peak) == EBUR128_SUCCESS)
                r.truePeak = std::max (r.truePeak, peak);
            if (ebur128_sample_peak (m->state->meter, channel, &peak) == EBUR128_SUCCESS)
                r.samplePeak = std::max (r.samplePeak, peak);
        }
    }
    if (states.empty())
        return r;

    double lufs = -HUGE_VAL, range = 0;
    if (ebur128_loudness_global_multiple (states.data(), states.size(), &lufs) == EBUR128_SUCCESS)
        r.integratedLufs = orSilence (lufs);
    if (ebur128_loudness_range_multiple (states.data(), states.size(), &range) == EBUR128_SUCCESS && std::isfinite (range))
        r.rangeLu = range;
    return r;
}

namespace LoudnessTags
{
std::string replayGain (const LoudnessResult& r)
{
    char text[32];
    std::snprintf (text, sizeof text, "%+.2f dB", replayGainReference - r.integratedLufs);
    return text;
}

std::string replayGainPeak (const LoudnessResult& r)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.6f", std::max (r.truePeak, r.samplePeak));
    return text;
}

int r128Gain (const LoudnessResult& r)
{
    const double steps = std::round ((r128Reference - r.integratedLufs) * 256.0);
    return (int) std::clamp (steps, -32768.0, 32767.0);
}
} // namespace LoudnessTags

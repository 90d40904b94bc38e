#include "Export/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

struct LoudnessMeter::State
{
    ebur128_state* blocks = nullptr; // integrated loudness only: kept for the album
    ebur128_state* track = nullptr;  // range and peaks: freed by finish()
};

namespace
{
// The block energies are kept in a list (not the histogram), so the
// integrated figure is exact; a song of ten minutes keeps about 6000 of them.
constexpr int blockMeasures = EBUR128_MODE_I;
constexpr int trackMeasures = EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

double orSilence (double lufs)
{
    return std::isfinite (lufs) ? std::max (lufs, -70.0) : -70.0;
}
} // namespace

LoudnessMeter::LoudnessMeter (uint32_t sampleRate)
{
    auto* blocks = ebur128_init (2, sampleRate, blockMeasures);
    auto* track = blocks != nullptr ? ebur128_init (2, sampleRate, trackMeasures) : nullptr;
    if (track != nullptr)
        state = new State { blocks, track };
    else if (blocks != nullptr)
        ebur128_destroy (&blocks);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state == nullptr)
        return;
    ebur128_destroy (&state->blocks);
    if (state->track != nullptr)
        ebur128_destroy (&state->track);
    delete state;
}

void LoudnessMeter::addFrames (const float* left, const float* right, int numFrames)
{
    if (state == nullptr || state->track == nullptr || numFrames <= 0)
        return;
    interleaved.resize ((size_t) numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        interleaved[2 * (size_t) i] = left[i];
        interleaved[2 * (size_t) i + 1] = right[i];
    }
    ebur128_add_frames_float (state->blocks, interleaved.data(), (size_t) numFrames);
    ebur128_add_frames_float (state->track, interleaved.data(), (size_t) numFrames);
}

void LoudnessMeter::finish()
{
    if (state == nullptr || state->track == nullptr)
        return;
    for (unsigned int channel = 0; channel < 2; ++channel)
    {
        double peak = 0;
        if (ebur128_true_peak (state->track, channel, &peak) == EBUR128_SUCCESS)
            track.truePeak = std::max (track.truePeak, peak);
        if (ebur128_sample_peak (state->track, channel, &peak) == EBUR128_SUCCESS)
            track.samplePeak = std::max (track.samplePeak, peak);
    }
    double range = 0;
    if (ebur128_loudness_range (state->track, &range) == EBUR128_SUCCESS && std::isfinite (range))
        track.rangeLu = range;
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global (state->blocks, &lufs) == EBUR128_SUCCESS)
        track.integratedLufs = orSilence (lufs);
    ebur128_destroy (&state->track);
    state->track = nullptr;
    interleaved = {};
}

LoudnessResult LoudnessMeter::result()
{
    finish();
    return track;
}

LoudnessResult LoudnessMeter::combined (const std::vector<LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    LoudnessResult r;
    for (auto* m : meters)
    {
        if (m == nullptr || m->state == nullptr)
            continue;
        const auto t = m->result();
        r.truePeak = std::max (r.truePeak, t.truePeak);
        r.samplePeak = std::max (r.samplePeak, t.samplePeak);
        states.push_back (m->state->blocks);
    }
    double lufs = -HUGE_VAL;
    if (! states.empty() && ebur128_loudness_global_multiple (states.data(), states.size(), &lufs) == EBUR128_SUCCESS)
        r.integratedLufs = orSilence (lufs);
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

namespace LoudnessGain
{
double decibels (const LoudnessResult& r)
{
    if (r.silent())
        return 0.0;
    double gain = target - r.integratedLufs;
    const double peak = std::max (r.truePeak, r.samplePeak);
    if (peak > 0.0)
        gain = std::min (gain, ceiling - 20.0 * std::log10 (peak));
    return gain;
}

double factor (const LoudnessResult& r)
{
    return std::pow (10.0, decibels (r) / 20.0);
}
} // namespace LoudnessGain

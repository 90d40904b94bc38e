#include "Export/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

namespace
{
// The peak of the signal between its samples: each channel is interpolated
// at three points between every two samples (four times the rate) with a
// Kaiser-windowed sinc; the samples themselves are the fourth point, which
// the sample peak covers. Kept here rather than in libebur128, whose own
// interpolation cost more than the whole K-weighting and gating.
class TruePeak
{
public:
    static constexpr int taps = 12; // input samples each interpolated point reads
    static constexpr int points = 3; // between two samples
    static constexpr int chunk = 64;

    TruePeak()
    {
        // Point k sits k/4 of a sample after input taps/2 - 1 of its window.
        const double halfSpan = taps / 2.0;
        const double beta = 5.0;
        for (int k = 0; k < points; ++k)
        {
            double sum = 0;
            for (int j = 0; j < taps; ++j)
            {
                const double t = j - (taps / 2 - 1) - (k + 1) / 4.0;
                const double sinc = std::sin (M_PI * t) / (M_PI * t);
                const double x = t / halfSpan;
                const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) / besselI0 (beta);
                coefficients[k][j] = sinc * window;
                sum += coefficients[k][j];
            }
            // A constant signal reads as itself at every point.
            double magnitudes = 0;
            for (int j = 0; j < taps; ++j)
            {
                coefficients[k][j] /= sum;
                magnitudes += std::abs ((double) coefficients[k][j]);
            }
            reach = std::max (reach, magnitudes);
        }
        for (auto& h : history)
            std::fill (std::begin (h), std::end (h), 0.0f);
    }

    void add (int channel, const float* samples, int numFrames)
    {
        for (int start = 0; start < numFrames; start += chunk)
            addChunk (channel, samples + start, std::min (chunk, numFrames - start));
    }

    double peak() const { return highest; }

private:
    static double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    void addChunk (int channel, const float* samples, int n)
    {
        // The window: the last taps - 1 samples before this chunk, then it.
        float window[taps - 1 + chunk];
        std::copy (history[channel], history[channel] + taps - 1, window);
        std::copy (samples, samples + n, window + taps - 1);
        std::copy (window + n, window + n + taps - 1, history[channel]);

        // No point between these samples can pass the sum of the taps'
        // magnitudes times the largest sample they read: a chunk whose bound
        // stays under the highest point found so far cannot raise it, so it
        // is skipped (with a margin for the rounding of the float sums).
        float largest = 0;
        for (int i = 0; i < n + taps - 1; ++i)
            largest = std::max (largest, std::abs (window[i]));
        if ((double) largest * reach * 1.0001 < highest)
            return;

        // Summed across the chunk tap by tap, so that the sums vectorize.
        float highestHere = 0;
        for (int k = 0; k < points; ++k)
        {
            float sums[chunk] = {};
            for (int j = 0; j < taps; ++j)
            {
                const float h = coefficients[k][j];
                for (int i = 0; i < n; ++i)
                    sums[i] += h * window[i + j];
            }
            for (int i = 0; i < n; ++i)
                highestHere = std::max (highestHere, std::abs (sums[i]));
        }
        highest = std::max (highest, (double) highestHere);
    }

    float coefficients[points][taps];
    float history[2][taps - 1];
    double reach = 0; // the largest sum of the taps' magnitudes of any point
    double highest = 0;
};
} // namespace

struct LoudnessMeter::State
{
    // One pass of the K-weighting serves every figure. After finish() only
    // the block energies (for the album's figure) and the range's short-term
    // list stay; the audio window is shrunk to the library's smallest.
    ebur128_state* r128 = nullptr;
    std::unique_ptr<TruePeak> truePeak; // freed by finish()
    bool finished = false;
};

namespace
{
// The block energies are kept in a list (not the histogram), so the
// integrated figure is exact; a song of ten minutes keeps about 6000 of them.
constexpr int measures = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK;

// The lowest rate the library accepts; a finished meter's window is resized
// to it.
constexpr unsigned long minimumRate = 16;

double orSilence (double lufs)
{
    return std::isfinite (lufs) ? std::max (lufs, -70.0) : -70.0;
}
} // namespace

LoudnessMeter::LoudnessMeter (uint32_t sampleRate)
{
    if (auto* r128 = ebur128_init (2, sampleRate, measures))
        state = new State { r128, std::make_unique<TruePeak>() };
}

LoudnessMeter::~LoudnessMeter()
{
    if (state == nullptr)
        return;
    ebur128_destroy (&state->r128);
    delete state;
}

void LoudnessMeter::addFrames (const float* left, const float* right, int numFrames)
{
    if (state == nullptr || state->finished || numFrames <= 0)
        return;
    interleaved.resize ((size_t) numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        interleaved[2 * (size_t) i] = left[i];
        interleaved[2 * (size_t) i + 1] = right[i];
    }
    ebur128_add_frames_float (state->r128, interleaved.data(), (size_t) numFrames);
    state->truePeak->add (0, left, numFrames);
    state->truePeak->add (1, right, numFrames);
}

void LoudnessMeter::finish()
{
    if (state == nullptr || state->finished)
        return;
    state->finished = true;
    for (unsigned int channel = 0; channel < 2; ++channel)
    {
        double peak = 0;
        if (ebur128_sample_peak (state->r128, channel, &peak) == EBUR128_SUCCESS)
            track.samplePeak = std::max (track.samplePeak, peak);
    }
    track.truePeak = std::max (state->truePeak->peak(), track.samplePeak);
    state->truePeak.reset();
    double range = 0;
    if (ebur128_loudness_range (state->r128, &range) == EBUR128_SUCCESS && std::isfinite (range))
        track.rangeLu = range;
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global (state->r128, &lufs) == EBUR128_SUCCESS)
        track.integratedLufs = orSilence (lufs);
    interleaved = {};
    // Only the finished blocks are kept for the album: the audio window
    // (a third of a megabyte at 48 kHz) shrinks to the library's smallest, so
    // a long list keeps a few bytes a block per track, not a window each.
    ebur128_change_parameters (state->r128, 1, minimumRate);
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
        states.push_back (m->state->r128);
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

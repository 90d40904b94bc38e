#include "Engine/ResamplerKernel.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Every sum here must be formed exactly as written, one rounding per
// operation: this file is compiled without floating-point contraction (see
// CMakeLists.txt), so no multiply-add is fused.

namespace ResamplerKernel
{
namespace
{
// The value of pi the reference converter builds its table with. It differs
// from pi in the 16th digit and is a few units of the last place below the
// double nearest pi; at the zero crossings the sine is tiny and this
// difference shows: the entry at ten crossings comes out near 9.3e-17 instead
// of 1.2e-17, and a unit impulse converted at factor 1 brings that entry out
// unchanged.
constexpr double tablePi = 3.14159265358979232846;

// Cutoff of the prototype low-pass as a fraction of the input rate: 90 % of
// the band up to half the rate. Kaiser window shape parameter.
constexpr double cutoff = 0.5 * 0.90;
constexpr double kaiserBeta = 6.0;

// Modified Bessel function of the first kind, order 0, by its power series
// summed until a term falls below 1e-21 of the sum.
double BesselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    int n = 1;
    do
    {
        double ratio = half / static_cast<double> (n);
        n += 1;
        ratio *= ratio;
        term *= ratio;
        sum += term;
    } while (term >= 1e-21 * sum);
    return sum;
}

// The wing in double precision, rounded once to single precision at the end.
std::unique_ptr<float[]> BuildWing()
{
    auto exact = std::make_unique<double[]> (wingLength);
    exact[0] = 2.0 * cutoff;
    for (int i = 1; i < wingLength; ++i)
    {
        const double x = tablePi * static_cast<double> (i) / static_cast<double> (pointsPerCrossing);
        exact[i] = std::sin (2.0 * x * cutoff) / x;
    }

    const double windowScale = 1.0 / BesselI0 (kaiserBeta);
    const double step = 1.0 / static_cast<double> (wingLength - 1);
    for (int i = 1; i < wingLength; ++i)
    {
        const double position = static_cast<double> (i) * step;
        const double inside = std::max (0.0, 1.0 - position * position);
        exact[i] *= BesselI0 (kaiserBeta * std::sqrt (inside)) * windowScale;
    }

    auto wing = std::make_unique<float[]> (wingLength);
    for (int i = 0; i < wingLength; ++i)
        wing[i] = static_cast<float> (exact[i]);
    return wing;
}

// Table positions of one output sample's taps, wing by wing, nearest first.
struct Taps
{
    int left[maxWingTaps];
    int right[maxWingTaps];
    int leftCount = 0;
    int rightCount = 0;
};

// At a factor of 1 or more the taps are one crossing apart, starting at the
// output position's distance from the input samples on each side, truncated
// to the table's resolution. The right wing drops the last entry; a right
// phase of exactly 0 would mean its first tap is the left wing's first.
void FindTapsUp (double leftPhase, double rightPhase, Taps& taps)
{
    int n = 0;
    for (int i = static_cast<int> (leftPhase * pointsPerCrossing); i < wingLength; i += pointsPerCrossing)
        taps.left[n++] = i;
    taps.leftCount = n;

    const double right = rightPhase * pointsPerCrossing;
    int first = static_cast<int> (right);
    if (right == 0)
        first += pointsPerCrossing;
    n = 0;
    for (int i = first; i < wingLength - 1; i += pointsPerCrossing)
        taps.right[n++] = i;
    taps.rightCount = n;
}

// Below a factor of 1 the response is stretched by the factor, so taps are
// `spacing` entries apart; the position is carried as a running sum, exactly
// as the reference does, and truncated per tap.
void FindTapsDown (double leftPhase, double rightPhase, double spacing, Taps& taps)
{
    int n = 0;
    for (double h = leftPhase * spacing; static_cast<int> (h) < wingLength; h += spacing)
        taps.left[n++] = static_cast<int> (h);
    taps.leftCount = n;

    double h = rightPhase * spacing;
    if (rightPhase == 0)
        h += spacing;
    n = 0;
    for (; static_cast<int> (h) < wingLength - 1; h += spacing)
        taps.right[n++] = static_cast<int> (h);
    taps.rightCount = n;
}

// Sums both wings for C channels at once. Each channel's left sum runs over
// its taps nearest first, as does its right sum, and the two are added at the
// end: the order of every channel's additions is the reference's. Running the
// 2 * C sums side by side only lets their additions overlap in time.
template <int C>
void SumWings (const float* wing,
               const Taps& taps,
               const float* const* inputs,
               int centre,
               float gain,
               float* const* outputs,
               int produced)
{
    float left[C] = {}, right[C] = {};
    const int both = std::min (taps.leftCount, taps.rightCount);

    int k = 0;
    for (; k < both; ++k)
    {
        const float leftCoefficient = wing[taps.left[k]];
        const float rightCoefficient = wing[taps.right[k]];
        for (int c = 0; c < C; ++c)
        {
            const float l = leftCoefficient * inputs[c][centre - k];
            const float r = rightCoefficient * inputs[c][centre + 1 + k];
            left[c] += l;
            right[c] += r;
        }
    }
    for (int j = k; j < taps.leftCount; ++j)
    {
        const float coefficient = wing[taps.left[j]];
        for (int c = 0; c < C; ++c)
        {
            const float l = coefficient * inputs[c][centre - j];
            left[c] += l;
        }
    }
    for (int j = k; j < taps.rightCount; ++j)
    {
        const float coefficient = wing[taps.right[j]];
        for (int c = 0; c < C; ++c)
        {
            const float r = coefficient * inputs[c][centre + 1 + j];
            right[c] += r;
        }
    }

    for (int c = 0; c < C; ++c)
    {
        float v = left[c];
        v += right[c];
        v *= gain;
        outputs[c][produced] = v;
    }
}
} // namespace

const float* Wing()
{
    static const std::unique_ptr<float[]> wing = BuildWing();
    return wing.get();
}

int Convert (double factor,
             double& time,
             int inputCount,
             const float* const* inputs,
             float* const* outputs,
             int channels)
{
    const float* wing = Wing();
    const bool up = factor >= 1.0;
    // Below unity the stretched filter gains 1 / factor; the reference scales
    // by the factor rounded to single precision.
    const float gain = up ? 1.0f : static_cast<float> (factor);
    const double step = 1.0 / factor;
    const double spacing = std::min (static_cast<double> (pointsPerCrossing), factor * pointsPerCrossing);

    double position = time;
    const double end = position + inputCount;
    int produced = 0;
    Taps taps;

    while (position < end)
    {
        const double leftPhase = position - std::floor (position);
        const double rightPhase = 1.0 - leftPhase;
        if (up)
            FindTapsUp (leftPhase, rightPhase, taps);
        else
            FindTapsDown (leftPhase, rightPhase, spacing, taps);

        const int centre = static_cast<int> (position);
        int c = 0;
        for (; c + 4 <= channels; c += 4)
            SumWings<4> (wing, taps, inputs + c, centre, gain, outputs + c, produced);
        if (c + 2 <= channels)
        {
            SumWings<2> (wing, taps, inputs + c, centre, gain, outputs + c, produced);
            c += 2;
        }
        if (c < channels)
            SumWings<1> (wing, taps, inputs + c, centre, gain, outputs + c, produced);

        ++produced;
        position += step;
    }

    time = position;
    return produced;
}
} // namespace ResamplerKernel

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

// How many taps, counted from the first, certainly lie inside both wings:
// the left position below the table's end and the right one below the entry
// before it. With whole-number positions the count is exact.
int CertainTaps (int left, int right, int step)
{
    const int leftTaps = (wingLength - left + step - 1) / step;
    const int rightTaps = (wingLength - 1 - right + step - 1) / step;
    return std::max (0, std::min (leftTaps, rightTaps));
}

// With running double sums the count is worked out from the ideal positions
// first + k * step and keeps one whole entry to spare. The sums drift from
// the ideal positions by far less than a millionth of an entry over the few
// hundred taps a wing has, and the estimate itself is off by about as
// little, so no tap counted here can reach a limit; the taps after them are
// checked one by one.
int CertainTaps (double left, double right, double inverseStep)
{
    const double taps = std::min ((wingLength - 1 - left) * inverseStep, (wingLength - 2 - right) * inverseStep);
    return taps < 0 ? 0 : static_cast<int> (taps) + 1;
}

// Sums both wings of one output sample for C channels at once and stores
// (left + right) * gain per channel.
//
// A wing's taps start at the output position's distance from the nearest
// input sample on its side, in table entries, and step outward by `step`
// entries, truncated to a whole entry per tap. At a factor of 1 or more the
// step is one crossing and the positions are whole numbers (Position = int);
// below 1 the response is stretched by the factor and the position is carried
// as a running double sum, exactly as the reference carries it. The right
// wing stops one entry short of the table's end.
//
// Each channel's left sum runs over its taps nearest first, as does its right
// sum, and the two are added at the end: the order of every channel's
// additions is the reference's. Running the 2 * C sums side by side, with the
// tap positions found in the same loop, only lets independent additions
// overlap in time. The first `certain` taps are known to be inside both wings
// and go without a check.
template <int C, typename Position>
void SumWings (const float* wing,
               Position left,
               Position right,
               Position step,
               int certain,
               const float* const* inputs,
               int centre,
               float gain,
               float* const* outputs,
               int produced)
{
    float leftSum[C] = {}, rightSum[C] = {};
    const float* in[C];
    for (int c = 0; c < C; ++c)
        in[c] = inputs[c] + centre;

    int k = 0;
    for (; k < certain; ++k)
    {
        const float leftCoefficient = wing[static_cast<int> (left)];
        const float rightCoefficient = wing[static_cast<int> (right)];
        for (int c = 0; c < C; ++c)
        {
            const float l = leftCoefficient * in[c][-k];
            const float r = rightCoefficient * in[c][1 + k];
            leftSum[c] += l;
            rightSum[c] += r;
        }
        left += step;
        right += step;
    }
    for (; static_cast<int> (left) < wingLength && static_cast<int> (right) < wingLength - 1; ++k)
    {
        const float leftCoefficient = wing[static_cast<int> (left)];
        const float rightCoefficient = wing[static_cast<int> (right)];
        for (int c = 0; c < C; ++c)
        {
            const float l = leftCoefficient * in[c][-k];
            const float r = rightCoefficient * in[c][1 + k];
            leftSum[c] += l;
            rightSum[c] += r;
        }
        left += step;
        right += step;
    }
    for (int j = k; static_cast<int> (left) < wingLength; ++j)
    {
        const float coefficient = wing[static_cast<int> (left)];
        for (int c = 0; c < C; ++c)
        {
            const float l = coefficient * in[c][-j];
            leftSum[c] += l;
        }
        left += step;
    }
    for (int j = k; static_cast<int> (right) < wingLength - 1; ++j)
    {
        const float coefficient = wing[static_cast<int> (right)];
        for (int c = 0; c < C; ++c)
        {
            const float r = coefficient * in[c][1 + j];
            rightSum[c] += r;
        }
        right += step;
    }

    for (int c = 0; c < C; ++c)
    {
        float v = leftSum[c];
        v += rightSum[c];
        v *= gain;
        outputs[c][produced] = v;
    }
}

// One output sample for every channel, four channels per sweep of the taps.
template <typename Position>
void SumAllChannels (const float* wing,
                     Position left,
                     Position right,
                     Position step,
                     int certain,
                     const float* const* inputs,
                     int centre,
                     float gain,
                     float* const* outputs,
                     int produced,
                     int channels)
{
    int c = 0;
    for (; c + 4 <= channels; c += 4)
        SumWings<4> (wing, left, right, step, certain, inputs + c, centre, gain, outputs + c, produced);
    if (c + 2 <= channels)
    {
        SumWings<2> (wing, left, right, step, certain, inputs + c, centre, gain, outputs + c, produced);
        c += 2;
    }
    if (c < channels)
        SumWings<1> (wing, left, right, step, certain, inputs + c, centre, gain, outputs + c, produced);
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
    const double inverseSpacing = 1.0 / spacing;

    double position = time;
    const double end = position + inputCount;
    int produced = 0;

    while (position < end)
    {
        const double leftPhase = position - std::floor (position);
        const double rightPhase = 1.0 - leftPhase;
        const int centre = static_cast<int> (position);

        if (up)
        {
            // A right phase of exactly 0 would put the right wing's first
            // tap on the left wing's first; it starts a crossing later.
            const double rightEntry = rightPhase * pointsPerCrossing;
            const int left = static_cast<int> (leftPhase * pointsPerCrossing);
            const int right = static_cast<int> (rightEntry) + (rightEntry == 0 ? pointsPerCrossing : 0);
            SumAllChannels<int> (wing, left, right, pointsPerCrossing,
                                 CertainTaps (left, right, pointsPerCrossing),
                                 inputs, centre, gain, outputs, produced, channels);
        }
        else
        {
            double right = rightPhase * spacing;
            if (rightPhase == 0)
                right += spacing;
            const double left = leftPhase * spacing;
            SumAllChannels<double> (wing, left, right, spacing, CertainTaps (left, right, inverseSpacing),
                                    inputs, centre, gain, outputs, produced, channels);
        }

        ++produced;
        position += step;
    }

    time = position;
    return produced;
}
} // namespace ResamplerKernel

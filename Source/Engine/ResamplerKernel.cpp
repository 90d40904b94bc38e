#include "Engine/ResamplerKernel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where the taps of one output sample start.
//
// A wing's taps start at the output position's distance from the nearest
// input sample on its side, in table entries, and step outward by one step,
// truncated to a whole entry per tap. At a factor of 1 or more the step is one
// crossing and the positions are whole numbers (Position = int); below 1 the
// response is stretched by the factor and the position is carried as a
// running double sum, exactly as the reference carries it. The left wing
// runs to the table's end, the right wing stops one entry short of it.
template <typename Position>
struct Start
{
    Position left;  // table position of the left wing's first tap
    Position right; // table position of the right wing's first tap
    int centre;     // the input sample at or just before the output position
    int certain;    // leading taps that certainly lie inside both wings
};

// The table entry at a position: positions are never negative and stay far
// below the range of int, where truncating to a 64-bit integer gives the same
// entry as truncating to int (and spares the sign extension of an index).
inline std::ptrdiff_t Entry (int position) { return position; }
inline std::ptrdiff_t Entry (double position) { return static_cast<std::int64_t> (position); }

inline bool InLeftWing (std::ptrdiff_t entry) { return entry < wingLength; }
inline bool InRightWing (std::ptrdiff_t entry) { return entry < wingLength - 1; }

// How many taps, counted from the first, certainly lie inside both wings.
// With whole-number positions the count is exact.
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

// The step between taps, in table entries.
double Spacing (double factor)
{
    return std::min (static_cast<double> (pointsPerCrossing), factor * pointsPerCrossing);
}

// Walks the output positions of one pass, time, time + 1 / factor, ... while
// below time + inputCount, and hands `visit` where each one's taps start,
// with the number of the output sample. Advances `time` past the last
// output position and returns the number of outputs.
//
// Positions are never negative (the caller keeps history before them), so
// the whole part of a position is its truncation.
template <typename Position, typename Visit>
int Walk (double factor, double& time, int inputCount, Visit&& visit)
{
    const double step = 1.0 / factor;
    const double spacing = Spacing (factor);
    const double inverseSpacing = 1.0 / spacing;

    double position = time;
    const double end = position + inputCount;
    int produced = 0;

    while (position < end)
    {
        Start<Position> start;
        start.centre = static_cast<int> (position);
        const double leftPhase = position - static_cast<double> (start.centre);
        const double rightPhase = 1.0 - leftPhase;

        if constexpr (std::is_same_v<Position, int>)
        {
            // A right phase of exactly 0 would put the right wing's first
            // tap on the left wing's first; it starts a crossing later.
            const double right = rightPhase * pointsPerCrossing;
            start.left = static_cast<int> (leftPhase * pointsPerCrossing);
            start.right = static_cast<int> (right) + (right == 0 ? pointsPerCrossing : 0);
            start.certain = CertainTaps (start.left, start.right, pointsPerCrossing);
        }
        else
        {
            double right = rightPhase * spacing;
            if (rightPhase == 0)
                right += spacing;
            start.left = leftPhase * spacing;
            start.right = right;
            start.certain = CertainTaps (start.left, start.right, inverseSpacing);
        }

        visit (start, produced);
        ++produced;
        position += step;
    }

    time = position;
    return produced;
}

template <typename Position>
Position TapStep (double factor)
{
    if constexpr (std::is_same_v<Position, int>)
        return pointsPerCrossing;
    else
        return Spacing (factor);
}

// Sums both wings of one output sample for C channels at once, reading the
// inputs where they are, and stores (left + right) * gain per channel.
//
// Each channel's left sum runs over its taps nearest first, as does its right
// sum, and the two are added at the end: the order of every channel's
// additions is the reference's. Running the 2 * C sums side by side, with the
// tap positions found in the same loop, only lets independent additions
// overlap in time. The taps known to lie inside both wings go without a
// check; then each wing goes on to its end on its own, each tap checked.
template <int C, typename Position>
void SumWings (const float* wing,
               const Start<Position>& start,
               Position step,
               const float* const* inputs,
               float gain,
               float* const* outputs,
               int produced)
{
    float leftSum[C] = {}, rightSum[C] = {};
    const float* in[C];
    for (int c = 0; c < C; ++c)
        in[c] = inputs[c] + start.centre;

    Position left = start.left, right = start.right;
    int k = 0;
    for (; k < start.certain; ++k)
    {
        const float leftCoefficient = wing[Entry (left)];
        const float rightCoefficient = wing[Entry (right)];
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
    for (int j = k; InLeftWing (Entry (left)); ++j)
    {
        const float coefficient = wing[Entry (left)];
        for (int c = 0; c < C; ++c)
        {
            const float l = coefficient * in[c][-j];
            leftSum[c] += l;
        }
        left += step;
    }
    for (int j = k; InRightWing (Entry (right)); ++j)
    {
        const float coefficient = wing[Entry (right)];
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

// A pass that reads every channel where it is, four channels per sweep of
// the taps.
template <typename Position>
int PassInPlace (double factor,
                 double& time,
                 int inputCount,
                 const float* const* inputs,
                 float* const* outputs,
                 int channels,
                 float gain)
{
    const float* wing = Wing();
    const Position step = TapStep<Position> (factor);
    return Walk<Position> (factor, time, inputCount,
                           [&] (const Start<Position>& start, int produced)
                           {
                               int c = 0;
                               for (; c + 4 <= channels; c += 4)
                                   SumWings<4> (wing, start, step, inputs + c, gain, outputs + c, produced);
                               if (c + 2 <= channels)
                               {
                                   SumWings<2> (wing, start, step, inputs + c, gain, outputs + c, produced);
                                   c += 2;
                               }
                               if (c < channels)
                                   SumWings<1> (wing, start, step, inputs + c, gain, outputs + c, produced);
                           });
}

#if defined(__SSE2__)
// With SSE2 the channels of a group are summed in the lanes of vector
// registers. Every lane does the very operations a scalar sum would, one
// rounding each, so each channel's result is unchanged.
//
// The lanes are fed from a window of the inputs interleaved by sample, so
// that one load brings a tap's samples of several channels. The window is
// kept twice, forward and backward, so that the left wing, which walks the
// inputs downward from the centre, and the right wing, which walks them
// upward, both step forward through memory by the same index. It lives on
// the stack and is refilled as the pass moves along: each fill serves the
// output positions of a stretch of centres, holding every sample their
// taps may reach, cut to the `length` samples the inputs hold.

// Most taps a wing can have at a spacing, with one to spare for the drift of
// the running sums; and at the smallest factor.
int MostTaps (double spacing)
{
    return static_cast<int> (wingLength / spacing) + 2;
}
constexpr int mostTaps = static_cast<int> (wingLength / (minFactor * pointsPerCrossing)) + 2;

// Floats of the window, both directions together.
constexpr int windowFloats = 8192;
// Groups of four channels summed in one sweep at most: two accumulators per
// group and two coefficients fit the sixteen vector registers.
constexpr int groupsPerSweep = 5;

// Each direction of the window holds a stretch of at least one centre with
// the taps of a wing around it.
static_assert (windowFloats / 2 / (4 * groupsPerSweep) > mostTaps, "the window serves at least one output");

// Where the samples a tap reads lie in the two directions of the window.
// Tap k of the left wing reads the `width` floats at below + k * width, tap k
// of the right wing those at above + k * width.
struct Taps
{
    const float* below; // the centre sample, in the backward window
    const float* above; // the sample after the centre, in the forward window
};

// Runs a pass through the window: refills it whenever an output position's
// centre is past the stretch it serves and has `sum` add up each output
// position. `fill (window, from, to, backward)` writes the positions `from`
// to `to` (inclusive) with `width` floats each, from `from` upward, or from
// `to` downward.
template <typename Position, int width, typename Fill, typename Sum>
int PassThroughWindow (double factor, double& time, int inputCount, int length, Fill&& fill, Sum&& sum)
{
    // One array for both directions, so that a tap's two addresses can be
    // told apart by one distance.
    alignas (16) float window[windowFloats];
    float* const forward = window;
    float* const backward = window + windowFloats / 2;
    constexpr int positions = windowFloats / 2 / width;
    const int reach = MostTaps (Spacing (factor));

    // No centre of the pass lies past this one, nor any sample it reads
    // past `length`.
    const int lastCentre = std::min (static_cast<int> (time + inputCount), length - 1);
    int last = INT_MIN;    // last centre the window serves
    int backwardTop = 0;   // position at the start of the backward window
    int forwardBottom = 0; // position at the start of the forward window

    return Walk<Position> (factor, time, inputCount,
                           [&] (const Start<Position>& start, int produced)
                           {
                               if (start.centre > last)
                               {
                                   // Left taps reach down to centre - (reach - 1), right
                                   // taps up to centre + reach.
                                   last = start.centre + positions - reach - 1;
                                   backwardTop = std::min (last, lastCentre);
                                   forwardBottom = start.centre + 1;
                                   fill (backward, std::max (0, start.centre - reach), backwardTop, true);
                                   fill (forward, forwardBottom, std::min (length - 1, backwardTop + reach), false);
                               }
                               const Taps taps { backward + (backwardTop - start.centre) * width,
                                                 forward + (start.centre + 1 - forwardBottom) * width };
                               sum (start, taps, produced);
                           });
}

// One tap of both wings for two channels:
// [left 0, left 1, right 0, right 1] += [l, l, r, r] * [below, above].
inline __m128 PairTap (__m128 sums, const float* wing, std::ptrdiff_t left, std::ptrdiff_t right, const float* below, const float* above)
{
    __m128 l = _mm_load_ss (wing + left);
    __m128 r = _mm_load_ss (wing + right);
#if defined(__GNUC__) && ! defined(__clang__)
    // GCC knows that the upper lanes are 0 and spells the shuffle below as
    // three instructions; an empty statement that may change a register
    // makes it keep the one.
    __asm__ ("" : "+x"(r));
#endif
    const __m128 coefficients = _mm_shuffle_ps (l, r, _MM_SHUFFLE (0, 0, 0, 0));
    __m128 x = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (below)));
    x = _mm_loadh_pi (x, reinterpret_cast<const __m64*> (above));
    return _mm_add_ps (sums, _mm_mul_ps (coefficients, x));
}

// A tap of the left wing alone, which leaves the right sums as they are.
inline __m128 PairLeftTap (__m128 sums, float coefficient, const float* below)
{
    const __m128 x = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (below)));
    const __m128 added = _mm_add_ps (sums, _mm_mul_ps (_mm_set1_ps (coefficient), x));
    return _mm_castpd_ps (_mm_move_sd (_mm_castps_pd (sums), _mm_castps_pd (added)));
}

// A tap of the right wing alone, which leaves the left sums as they are.
inline __m128 PairRightTap (__m128 sums, float coefficient, const float* above)
{
    const __m128 x = _mm_loadh_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (above));
    const __m128 added = _mm_add_ps (sums, _mm_mul_ps (_mm_set1_ps (coefficient), x));
    return _mm_castpd_ps (_mm_move_sd (_mm_castps_pd (added), _mm_castps_pd (sums)));
}

// The sums of one output sample for two channels, stored as
// (left + right) * gain.
template <typename Position>
void SumPair (const float* wing, const Start<Position>& start, Position step, Taps taps, float gain, float* first, float* second)
{
    Position left = start.left, right = start.right;
    const int certain = start.certain;
    __m128 sums = _mm_setzero_ps();
    // One pointer walks both directions of the window, two taps per round,
    // one after the other.
    const float* below = taps.below;
    const std::ptrdiff_t apart = taps.above - taps.below;
    const float* const pairsEnd = below + 2 * (certain & ~1);
    for (; below != pairsEnd; below += 4)
    {
        sums = PairTap (sums, wing, Entry (left), Entry (right), below, below + apart);
        left += step;
        right += step;
        sums = PairTap (sums, wing, Entry (left), Entry (right), below + 2, below + 2 + apart);
        left += step;
        right += step;
    }
    if (certain & 1)
    {
        sums = PairTap (sums, wing, Entry (left), Entry (right), below, below + apart);
        below += 2;
        left += step;
        right += step;
    }

    const float* above = below + apart;
    for (; InLeftWing (Entry (left)); below += 2)
    {
        sums = PairLeftTap (sums, wing[Entry (left)], below);
        left += step;
    }
    for (; InRightWing (Entry (right)); above += 2)
    {
        sums = PairRightTap (sums, wing[Entry (right)], above);
        right += step;
    }

    // [left 0 + right 0, left 1 + right 1, -, -] * gain
    const __m128 v = _mm_mul_ps (_mm_add_ps (sums, _mm_movehl_ps (sums, sums)), _mm_set1_ps (gain));
    _mm_store_ss (first, v);
    _mm_store_ss (second, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}

// Two channels: the window holds sample pairs (channel 0, channel 1) and one
// register holds the four sums.
template <typename Position>
int PassPair (double factor,
              double& time,
              int inputCount,
              int length,
              const float* const* inputs,
              float* const* outputs,
              float gain)
{
    const float* wing = Wing();
    const Position step = TapStep<Position> (factor);
    const float* a = inputs[0];
    const float* b = inputs[1];
    float* first = outputs[0];
    float* second = outputs[1];

    const auto fill = [a, b] (float* window, int from, int to, bool backward)
    {
        int p = from;
        if (backward)
        {
            float* pair = window + 2 * (to - from + 1);
            for (; p + 4 <= to + 1; p += 4, pair -= 8)
            {
                const __m128 x = _mm_loadu_ps (a + p);
                const __m128 y = _mm_loadu_ps (b + p);
                // Pairs p + 1, p, then p + 3, p + 2.
                const __m128 low = _mm_unpacklo_ps (x, y);
                const __m128 high = _mm_unpackhi_ps (x, y);
                _mm_storeu_ps (pair - 4, _mm_shuffle_ps (low, low, _MM_SHUFFLE (1, 0, 3, 2)));
                _mm_storeu_ps (pair - 8, _mm_shuffle_ps (high, high, _MM_SHUFFLE (1, 0, 3, 2)));
            }
            for (; p <= to; ++p, pair -= 2)
            {
                pair[-2] = a[p];
                pair[-1] = b[p];
            }
        }
        else
        {
            float* pair = window;
            for (; p + 4 <= to + 1; p += 4, pair += 8)
            {
                const __m128 x = _mm_loadu_ps (a + p);
                const __m128 y = _mm_loadu_ps (b + p);
                _mm_storeu_ps (pair, _mm_unpacklo_ps (x, y));
                _mm_storeu_ps (pair + 4, _mm_unpackhi_ps (x, y));
            }
            for (; p <= to; ++p, pair += 2)
            {
                pair[0] = a[p];
                pair[1] = b[p];
            }
        }
    };

    const auto sum = [wing, step, gain, first, second] (const Start<Position>& start, Taps taps, int produced)
    { SumPair (wing, start, step, taps, gain, first + produced, second + produced); };

    return PassThroughWindow<Position, 2> (factor, time, inputCount, length, fill, sum);
}

// The sums of one output sample for G groups of four channels; writes
// (left + right) * gain of every lane to `values`.
template <int G, typename Position>
void SumGroups (const float* wing, const Start<Position>& start, Position step, Taps taps, float gain, float* values)
{
    constexpr int width = 4 * G;
    Position left = start.left, right = start.right;
    __m128 leftSums[G], rightSums[G];
    for (int g = 0; g < G; ++g)
        leftSums[g] = rightSums[g] = _mm_setzero_ps();

    int k = 0;
    for (; k < start.certain; ++k)
    {
        const __m128 l = _mm_set1_ps (wing[Entry (left)]);
        const __m128 r = _mm_set1_ps (wing[Entry (right)]);
        const float* below = taps.below + width * k;
        const float* above = taps.above + width * k;
        for (int g = 0; g < G; ++g)
        {
            leftSums[g] = _mm_add_ps (leftSums[g], _mm_mul_ps (l, _mm_load_ps (below + 4 * g)));
            rightSums[g] = _mm_add_ps (rightSums[g], _mm_mul_ps (r, _mm_load_ps (above + 4 * g)));
        }
        left += step;
        right += step;
    }
    for (int j = k; InLeftWing (Entry (left)); ++j)
    {
        const __m128 l = _mm_set1_ps (wing[Entry (left)]);
        for (int g = 0; g < G; ++g)
            leftSums[g] = _mm_add_ps (leftSums[g], _mm_mul_ps (l, _mm_load_ps (taps.below + width * j + 4 * g)));
        left += step;
    }
    for (int j = k; InRightWing (Entry (right)); ++j)
    {
        const __m128 r = _mm_set1_ps (wing[Entry (right)]);
        for (int g = 0; g < G; ++g)
            rightSums[g] = _mm_add_ps (rightSums[g], _mm_mul_ps (r, _mm_load_ps (taps.above + width * j + 4 * g)));
        right += step;
    }

    const __m128 gains = _mm_set1_ps (gain);
    for (int g = 0; g < G; ++g)
        _mm_store_ps (values + 4 * g, _mm_mul_ps (_mm_add_ps (leftSums[g], rightSums[g]), gains));
}

// G groups of four channels: the window holds, per sample, four floats per
// group (channels that do not exist read 0), and two registers per group
// hold its left and right sums; a tap multiplies each group's four samples
// below the centre by l and those above by r.
//
// Samples go between the channels' own arrays and the interleaved layout
// four by four, with a 4 x 4 transpose per group: into the window, and out
// through a block of outputs collected interleaved.
template <int G, typename Position>
int PassGroups (double factor,
                double& time,
                int inputCount,
                int length,
                const float* const* inputs,
                float* const* outputs,
                int channels,
                float gain)
{
    constexpr int width = 4 * G;
    const float* wing = Wing();
    const Position step = TapStep<Position> (factor);

    const auto fill = [inputs, channels] (float* window, int from, int to, bool backward)
    {
        const std::ptrdiff_t next = backward ? -width : width;
        float* sample = backward ? window + width * (to - from) : window;
        int p = from;
        for (; p + 4 <= to + 1; p += 4, sample += 4 * next)
            for (int g = 0; g < G; ++g)
            {
                __m128 rows[4];
                for (int i = 0; i < 4; ++i)
                    rows[i] = 4 * g + i < channels ? _mm_loadu_ps (inputs[4 * g + i] + p) : _mm_setzero_ps();
                _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
                for (int i = 0; i < 4; ++i)
                    _mm_store_ps (sample + i * next + 4 * g, rows[i]);
            }
        for (; p <= to; ++p, sample += next)
            for (int c = 0; c < width; ++c)
                sample[c] = c < channels ? inputs[c][p] : 0.0f;
    };

    // Outputs collected interleaved, `collected` of them, the first being
    // output number `first`.
    constexpr int blockLength = 16;
    alignas (16) float block[blockLength * width];
    int collected = 0;
    const auto emit = [&] (int first)
    {
        int i = 0;
        for (; i + 4 <= collected; i += 4)
            for (int g = 0; g < G; ++g)
            {
                __m128 rows[4];
                for (int j = 0; j < 4; ++j)
                    rows[j] = _mm_load_ps (block + (i + j) * width + 4 * g);
                _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
                for (int j = 0; j < 4 && 4 * g + j < channels; ++j)
                    _mm_storeu_ps (outputs[4 * g + j] + first + i, rows[j]);
            }
        for (; i < collected; ++i)
            for (int c = 0; c < channels; ++c)
                outputs[c][first + i] = block[i * width + c];
        collected = 0;
    };

    const auto sum = [&] (const Start<Position>& start, Taps taps, int produced)
    {
        SumGroups<G> (wing, start, step, taps, gain, block + collected * width);
        if (++collected == blockLength)
            emit (produced + 1 - blockLength);
    };

    const int produced = PassThroughWindow<Position, width> (factor, time, inputCount, length, fill, sum);
    emit (produced - collected);
    return produced;
}

template <typename Position>
int PassInterleaved (double factor,
                     double& time,
                     int inputCount,
                     int length,
                     const float* const* inputs,
                     float* const* outputs,
                     int channels,
                     float gain)
{
    if (channels == 2)
        return PassPair<Position> (factor, time, inputCount, length, inputs, outputs, gain);

    // Sweeps of up to groupsPerSweep groups; every sweep walks the same
    // positions from the same time.
    const double begin = time;
    int produced = 0;
    for (int c = 0; c < channels; c += 4 * groupsPerSweep)
    {
        time = begin;
        const int n = std::min (channels - c, 4 * groupsPerSweep);
        const float* const* in = inputs + c;
        float* const* out = outputs + c;
        switch ((n + 3) / 4)
        {
            case 1: produced = PassGroups<1, Position> (factor, time, inputCount, length, in, out, n, gain); break;
            case 2: produced = PassGroups<2, Position> (factor, time, inputCount, length, in, out, n, gain); break;
            case 3: produced = PassGroups<3, Position> (factor, time, inputCount, length, in, out, n, gain); break;
            case 4: produced = PassGroups<4, Position> (factor, time, inputCount, length, in, out, n, gain); break;
            default: produced = PassGroups<5, Position> (factor, time, inputCount, length, in, out, n, gain); break;
        }
    }
    return produced;
}
#endif

// Below unity the stretched filter gains 1 / factor; the reference scales by
// the factor rounded to single precision.
float Gain (double factor)
{
    return factor >= 1.0 ? 1.0f : static_cast<float> (factor);
}
} // namespace

const float* Wing()
{
    static const std::unique_ptr<float[]> wing = BuildWing();
    return wing.get();
}

int ConvertInPlace (double factor,
                    double& time,
                    int inputCount,
                    const float* const* inputs,
                    float* const* outputs,
                    int channels)
{
    const float gain = Gain (factor);
    if (factor >= 1.0)
        return PassInPlace<int> (factor, time, inputCount, inputs, outputs, channels, gain);
    return PassInPlace<double> (factor, time, inputCount, inputs, outputs, channels, gain);
}

int Convert (double factor,
             double& time,
             int inputCount,
             int length,
             const float* const* inputs,
             float* const* outputs,
             int channels)
{
#if defined(__SSE2__)
    // The window holds the taps of one output position for factors from
    // minFactor up; a smaller factor is not accepted, and converted in place
    // should it come.
    if (channels >= 2 && MostTaps (Spacing (factor)) <= mostTaps)
    {
        const float gain = Gain (factor);
        if (factor >= 1.0)
            return PassInterleaved<int> (factor, time, inputCount, length, inputs, outputs, channels, gain);
        return PassInterleaved<double> (factor, time, inputCount, length, inputs, outputs, channels, gain);
    }
#else
    (void) length;
#endif
    return ConvertInPlace (factor, time, inputCount, inputs, outputs, channels);
}
} // namespace ResamplerKernel

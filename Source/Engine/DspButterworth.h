#pragma once

#include "Engine/DspCascade.h"
#include "Engine/DspFilter.h"

#include <array>
#include <complex>

namespace Dsp
{
// Entries of Params read by the Butterworth designs.
constexpr int sampleRateParam = 0;
constexpr int orderParam = 1;
constexpr int cutoffParam = 2;

// Poles and zeros of a filter, as conjugate pairs first and a single real
// pole last. A zero at infinity is stored with an infinite real part.
struct PoleZeroLayout
{
    std::array<PoleZeroPair, Cascade::maxSections> entries {};
    int numEntries = 0;
};

namespace Butterworth
{
// Butterworth low-pass design: the analog prototype's poles, mapped to the
// digital domain by the bilinear transform with prewarping, realised as a
// cascade of second-order sections with unit gain at 0 Hz.
class LowPassBase
{
public:
    static constexpr int maxOrder = 2 * Cascade::maxSections;

    // Highest cutoff used, as a fraction of the sample rate. The bilinear
    // transform sends half the sample rate to z = -1; a cutoff there or
    // above would put a pole on or beyond the unit circle, so cutoffs are
    // held just below it.
    static constexpr double maxCutoffRatio = 0.499;

    // Designs the filter for `order` (1 to maxOrder), `sampleRate` and
    // `cutoffFrequency` (both in Hz). Returns false, leaving the previous
    // design in place, for an order outside the range or for a sample rate
    // or cutoff that is not a positive finite number. A cutoff above
    // maxCutoffRatio × sampleRate is designed at that limit.
    bool setup (int order, double sampleRate, double cutoffFrequency);

    // The same from a parameter set; the order entry is truncated.
    bool setup (const Params& parameters);

    // The checks of setup applied to a parameter set: false if it would be
    // refused, otherwise true with the cutoff moved below the limit.
    static bool acceptParams (Params& parameters, int highestOrder);

    const Cascade& getCascade() const { return cascade; }
    const PoleZeroLayout& getDigitalLayout() const { return digital; }

private:
    void designAnalogPrototype (int order);

    int prototypeOrder = 0;
    PoleZeroLayout analog;
    PoleZeroLayout digital;
    Cascade cascade;
};

namespace Design
{
// The Butterworth low-pass for orders 1 to MaxOrder, with its descriptive
// queries (kind, name, parameters).
template <int MaxOrder>
class LowPass : public LowPassBase
{
public:
    static_assert (MaxOrder >= 1 && MaxOrder <= LowPassBase::maxOrder,
                   "the cascade holds at most three sections");

    static Kind getKind() { return Kind::lowPass; }
    static const char* getName() { return "Butterworth Low Pass"; }
    static int getNumParams() { return 3; }

    static ParamInfo getParamInfo (int index)
    {
        switch (index)
        {
            case sampleRateParam: return { "Sample Rate", "Hz" };
            case orderParam:      return { "Order", "" };
            case cutoffParam:     return { "Cutoff Frequency", "Hz" };
            default:              return { "", "" };
        }
    }

    static bool acceptParams (Params& parameters)
    {
        return LowPassBase::acceptParams (parameters, MaxOrder);
    }
};
} // namespace Design
} // namespace Butterworth
} // namespace Dsp

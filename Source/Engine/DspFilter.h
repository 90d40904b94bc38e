#pragma once

#include <array>
#include <complex>
#include <vector>

// A small filter-design library of our own: analog prototypes mapped to the
// digital domain, realised as cascades of second-order sections.
namespace Dsp
{
constexpr int maxParameters = 8;

// Design parameters. Their meaning depends on the design; the Butterworth
// low-pass reads entry 0 (sample rate, Hz), 1 (order) and 2 (cutoff, Hz).
using Params = std::array<double, maxParameters>;

enum class Kind
{
    lowPass
};

struct ParamInfo
{
    const char* name;
    const char* units;
};

// One pole and one zero, or, when `conjugatePair` is set, the pole and zero
// together with their complex conjugates.
struct PoleZeroPair
{
    std::complex<double> pole;
    std::complex<double> zero;
    bool conjugatePair = false;
};

// Interface of every filter: descriptive queries, multi-channel processing in place
// and the parameter setter.
class Filter
{
public:
    virtual ~Filter() = default;

    virtual Kind getKind() const = 0;
    virtual const char* getName() const = 0;
    virtual int getNumParams() const = 0;
    virtual ParamInfo getParamInfo (int index) const = 0;
    virtual std::vector<PoleZeroPair> getPoleZeros() const = 0;

    // Complex response at `normalisedFrequency` = frequency / sample rate
    // (0 to 0.5).
    virtual std::complex<double> response (double normalisedFrequency) const = 0;

    virtual int getNumChannels() const = 0;
    virtual void reset() = 0;

    // Filters `numSamples` samples of every channel in place.
    virtual void process (int numSamples, float* const* channels) = 0;
    virtual void process (int numSamples, double* const* channels) = 0;

    // Stores the parameters as the current ones and re-designs the filter.
    // A set the design cannot use (see acceptParams) is ignored as a whole:
    // the previous parameters and design stay.
    void setParams (const Params& parameters)
    {
        Params accepted = parameters;
        if (! acceptParams (accepted))
            return;
        params = accepted;
        doSetParams (params);
    }

    const Params& getParams() const { return params; }

protected:
    virtual void doSetParams (const Params& parameters) = 0;

    // Returns false for parameters the design refuses; may move a value into
    // the design's range (for example a cutoff above the usable band).
    virtual bool acceptParams (Params& parameters) const = 0;

private:
    Params params {};
};
} // namespace Dsp

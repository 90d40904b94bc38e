#pragma once

#include "Engine/DspCascade.h"
#include "Engine/DspFilter.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

namespace Dsp
{
// A filter built from a design class (for example
// Butterworth::Design::LowPass<6>): holds the design and answers the
// descriptive queries (kind, name, parameters, poles and zeros, response)
// from it.
template <class DesignClass>
class FilterDesignBase : public Filter
{
public:
    Kind getKind() const override { return DesignClass::getKind(); }
    const char* getName() const override { return DesignClass::getName(); }
    int getNumParams() const override { return DesignClass::getNumParams(); }
    ParamInfo getParamInfo (int index) const override { return DesignClass::getParamInfo (index); }

    std::vector<PoleZeroPair> getPoleZeros() const override
    {
        const auto& layout = design.getDigitalLayout();
        return { layout.entries.begin(), layout.entries.begin() + layout.numEntries };
    }

    std::complex<double> response (double normalisedFrequency) const override
    {
        return design.getCascade().response (normalisedFrequency);
    }

    const DesignClass& getDesign() const { return design; }

protected:
    void doSetParams (const Params& parameters) override
    {
        design.setup (parameters);
    }

    bool acceptParams (Params& parameters) const override
    {
        return DesignClass::acceptParams (parameters);
    }

    DesignClass design;
};

// Adds one state per channel for `Channels` channels; every channel runs
// through the same design with its own state.
template <class DesignClass, int Channels, class StateType>
class FilterDesign : public FilterDesignBase<DesignClass>
{
public:
    int getNumChannels() const override { return Channels; }

    void reset() override
    {
        for (auto& state : states)
            state.reset();
    }

    void process (int numSamples, float* const* channels) override
    {
        processRange (0, numSamples, channels, this->design.getCascade());
    }

    void process (int numSamples, double* const* channels) override
    {
        processRange (0, numSamples, channels, this->design.getCascade());
    }

protected:
    // The channels are independent; running them side by side, sample by
    // sample, lets their recursions overlap in the processor.
    template <class Sample>
    void processRange (int begin, int end, Sample* const* channels, const Cascade& cascade)
    {
        if constexpr (Channels == 2 && std::is_same_v<StateType, DirectFormII>)
        {
            processPair (states[0], states[1], cascade, channels[0], channels[1], begin, end);
            return;
        }
        for (int i = begin; i < end; ++i)
            for (size_t c = 0; c < Channels; ++c)
                channels[c][i] = static_cast<Sample> (states[c].process (channels[c][i], cascade));
    }

    std::array<StateType, Channels> states {};
};

// Adds smoothing: after the first setting, a parameter change glides
// linearly over `transitionSamples` samples instead of jumping. During the
// glide a second design, the transition filter, is re-designed for every
// sample from the gliding parameters; it shares the channel states with the
// main design, so the output stays continuous. A change in the middle of a
// glide starts a new full-length glide from wherever the parameters are.
template <class DesignClass, int Channels, class StateType>
class SmoothedFilterDesign : public FilterDesign<DesignClass, Channels, StateType>
{
public:
    explicit SmoothedFilterDesign (int transitionSamplesToUse)
        : transitionSamples (std::max (0, transitionSamplesToUse))
    {
    }

    void process (int numSamples, float* const* channels) override
    {
        processSmoothed (numSamples, channels);
    }

    void process (int numSamples, double* const* channels) override
    {
        processSmoothed (numSamples, channels);
    }

    const Params& getTransitionParams() const { return transitionParams; }
    int getTransitionSamples() const { return transitionSamples; }

    // Samples left in the current glide; 0 outside a glide and -1 before the
    // first parameter setting.
    int getRemainingSamples() const { return remainingSamples; }

protected:
    void doSetParams (const Params& parameters) override
    {
        if (remainingSamples < 0)
        {
            transitionParams = parameters;
            remainingSamples = 0;
        }
        else
        {
            remainingSamples = transitionSamples;
        }
        FilterDesign<DesignClass, Channels, StateType>::doSetParams (parameters);
    }

private:
    // The gliding parameters are the first three: the Butterworth designs'
    // sample rate, order and cutoff.
    static constexpr size_t glidingParams = 3;

    template <class Sample>
    void processSmoothed (int numSamples, Sample* const* channels)
    {
        const int gliding = std::max (0, std::min (numSamples, remainingSamples));
        if (gliding > 0)
        {
            const Params& target = this->getParams();
            std::array<double, glidingParams> step {};
            for (size_t p = 0; p < glidingParams; ++p)
                step[p] = (target[p] - transitionParams[p]) / remainingSamples;

            for (int i = 0; i < gliding; ++i)
            {
                for (size_t p = 0; p < glidingParams; ++p)
                    transitionParams[p] += step[p];
                transitionFilter.setup (transitionParams);

                for (size_t c = 0; c < Channels; ++c)
                    channels[c][i] = static_cast<Sample> (this->states[c].process (channels[c][i], transitionFilter.getCascade()));
            }

            remainingSamples -= gliding;
            if (remainingSamples == 0)
                transitionParams = target;
        }

        this->processRange (gliding, numSamples, channels, this->design.getCascade());
    }

    DesignClass transitionFilter;
    Params transitionParams {};
    int transitionSamples;
    int remainingSamples = -1;
};
} // namespace Dsp

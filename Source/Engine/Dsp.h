#pragma once

// The low-pass output filter: a Butterworth design run through the smoothed
// filter layer, e.g.
//   Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII> filter (512);
//   filter.setParams ({ 53266.0, 1.0, 3835.0 });   // sample rate, order, cutoff
#include "Engine/DspButterworth.h"
#include "Engine/DspCascade.h"
#include "Engine/DspFilter.h"
#include "Engine/DspFilterDesign.h"

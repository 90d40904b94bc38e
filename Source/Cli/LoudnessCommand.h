#pragma once

#include "Options.h"

#include "Export/LoudnessScan.h"
#include "Library/SongSource.h"

#include <vector>

// Measures every source as corvane-render would export it (the options'
// rate, loops, fade and emulation settings) on `jobs` threads. Each entry is
// finished or says why not; a render that shouldCancel stops is canceled.
std::vector<SongLoudness> measureTracks (const CliOptions& options, const std::vector<SongSource>& sources,
                                         const std::function<bool()>& shouldCancel);

// The gain, as a factor, that --normalize gives each measured track: its own
// (track) or the one of every measured track heard together (album). A track
// that was not measured keeps its level.
std::vector<double> normalizingGains (CliOptions::Normalize mode, std::vector<SongLoudness>& measured);

// corvane-render --loudness: the figures of every track and of the album on
// standard output, as a table or (--json) as one JSON object. Returns the
// exit status: 1 when a track could not be measured (the others are).
int runLoudnessCommand (const CliOptions& options);

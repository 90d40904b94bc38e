#pragma once

#include "Options.h"

// --patches-at: plays each song to the given time (song time, from its
// beginning, through its loop when it has one) and writes the six FM
// channels' .dmp and .repatch files into the output folder. Returns the exit
// status: 0, or 1 when a file failed.
int runPatchCommand (const CliOptions& options);

#pragma once

#include "Options.h"

// Renders (or, with --bench, renders without writing) every file of the
// command line on `jobs` worker threads, each file on a fresh engine made
// by the GUI export's start sequence. Returns the
// exit status: 0, 1 when a file failed, 130 when interrupted.
int runRenderCommand (const CliOptions& options);

#pragma once

#include <atomic>

// Whether a GD3 block with a wrong identification writes "Warning: invalid
// GD3 ID!" to the standard error stream. The player does; the command-line
// renderer turns it off and says it itself, with the song's name, unless it
// was asked to be quiet.
extern std::atomic<bool> printsGD3Warning;

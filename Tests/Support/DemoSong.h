#pragma once

#include <cstdint>
#include <vector>

// A short tune written in code: all six FM channels, the four PSG channels,
// DAC drums from a PCM data block, a loop point and tags. The repository's
// example file, the benchmarks and the end-to-end tests play it.
// loopBars sets the length of the looped section (8 bars = 16 seconds).
std::vector<uint8_t> makeDemoSong (int loopBars = 8);

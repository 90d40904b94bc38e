#include "Engine/Engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The song's register writes that the engine reports: every write to the
// channel 3 mode register, and channel 3's key writes with their data byte,
// queued as lines in the order of the writes. The chip itself reports
// nothing.
namespace
{
struct Write
{
    std::uint8_t port, address, data;
};

std::vector<std::string> linesAfter (const std::vector<Write>& writes)
{
    Engine player;
    for (const auto& w : writes)
        player.renderer().updateSynth (w.port, w.address, w.data);
    return player.control().takeDiagnosticLines();
}

TEST (PlayerDiagnostics, SpecialModeRegisterIsReportedOnEveryWrite)
{
    const std::vector<std::string> expected { "setSpecialModeEnabled:TRUE", "setSpecialModeEnabled:TRUE",
                                              "setSpecialModeEnabled:FALSE", "setSpecialModeEnabled:TRUE",
                                              "setSpecialModeEnabled:FALSE" };
    EXPECT_EQ (linesAfter ({ { 0, 0x27, 0x40 }, { 0, 0x27, 0x40 }, { 0, 0x27, 0x15 }, { 1, 0x27, 0x80 }, { 0, 0x27, 0x3F } }),
               expected);
}

TEST (PlayerDiagnostics, ChannelThreeKeyWritesAreReportedWithTheirDataByte)
{
    const std::vector<std::string> expected { "ch:2 data:f2", "ch:2 data:02", "ch:2 data:aa",
                                              "setSpecialModeEnabled:FALSE" };
    EXPECT_EQ (linesAfter ({ { 0, 0x28, 0xF2 },
                             { 0, 0x28, 0xF0 },
                             { 1, 0x28, 0x02 },
                             { 0, 0x28, 0xF6 },
                             { 0, 0x28, 0xAA },
                             { 0, 0x27, 0x00 } }),
               expected);
}

TEST (PlayerDiagnostics, OtherWritesAndPortsAboveOneAreNotReported)
{
    EXPECT_TRUE (linesAfter ({ { 2, 0x28, 0xF2 }, { 3, 0x27, 0x40 }, { 0, 0x28, 0xF0 }, { 0, 0x40, 0x12 }, { 1, 0x22, 0x08 } })
                     .empty());
}
} // namespace
